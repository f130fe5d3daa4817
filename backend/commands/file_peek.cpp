/*
 * Classifies a file from a bounded read of its start. peek_file answers for links straight from
 * lstat; other paths are opened, checked to be regular files and read into a buffer that goes,
 * with the fstat size, to peek_bytes. There the signature table is tried first, then emptiness,
 * then the text test, and only the text branch collects lines. to_json turns the outcome into the
 * page's form.
 */
#include "commands/file_peek.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>

#include "scanner/utf8.hpp"
#include "unique_fd.hpp"

namespace pairwick {

namespace {

// A match needs `magic` at exactly `offset` bytes into the file. Formats whose marker sits behind
// a container's leading fields use 4 or 8.
struct Signature {
    std::size_t offset;
    // Must be built from an sv literal when the bytes hold a NUL, as the TIFF and icon entries do:
    // a plain char pointer would end the view at that NUL.
    std::string_view magic;
    FilePeek::Kind kind;
    std::string_view type;
};

using namespace std::string_view_literals;

// The formats people keep many copies of, by their first bytes.
constexpr std::array signatures{
    Signature{0, "\xff\xd8\xff"sv, FilePeek::Kind::Image, "JPEG image"},
    Signature{0, "\x89PNG\r\n\x1a\n"sv, FilePeek::Kind::Image, "PNG image"},
    Signature{0, "GIF87a"sv, FilePeek::Kind::Image, "GIF image"},
    Signature{0, "GIF89a"sv, FilePeek::Kind::Image, "GIF image"},
    Signature{8, "WEBP"sv, FilePeek::Kind::Image, "WebP image"},
    Signature{0, "II*\0"sv, FilePeek::Kind::Image, "TIFF image"},
    Signature{0, "MM\0*"sv, FilePeek::Kind::Image, "TIFF image"},
    Signature{0, "BM"sv, FilePeek::Kind::Image, "BMP image"},
    Signature{0, "\0\0\1\0"sv, FilePeek::Kind::Image, "Icon"},
    Signature{0, "%PDF-"sv, FilePeek::Kind::Other, "PDF document"},
    Signature{0, "PK\3\4"sv, FilePeek::Kind::Other, "ZIP archive"},
    Signature{0, "\x1f\x8b"sv, FilePeek::Kind::Other, "Gzip archive"},
    Signature{0, "7z\xbc\xaf\x27\x1c"sv, FilePeek::Kind::Other, "7-Zip archive"},
    Signature{0, "Rar!"sv, FilePeek::Kind::Other, "RAR archive"},
    Signature{0, "ID3"sv, FilePeek::Kind::Other, "MP3 audio"},
    Signature{0, "fLaC"sv, FilePeek::Kind::Other, "FLAC audio"},
    Signature{0, "OggS"sv, FilePeek::Kind::Other, "Ogg media"},
    Signature{8, "WAVE"sv, FilePeek::Kind::Other, "WAV audio"},
    Signature{8, "AVI "sv, FilePeek::Kind::Other, "AVI video"},
    Signature{4, "ftyp"sv, FilePeek::Kind::Other, "MP4 or QuickTime media"},
    Signature{0, "\x1a\x45\xdf\xa3"sv, FilePeek::Kind::Other, "Matroska or WebM video"},
    Signature{0, "\x7f" "ELF"sv, FilePeek::Kind::Other, "Program"},
};

bool looks_like_text(std::string_view head, bool whole) {
    if (head.find('\0') != std::string_view::npos) return false;
    // A cut may end inside a character.
    const auto valid = utf8_valid_prefix(head);
    // A UTF-8 character has at most four bytes, so a cut leaves up to three bytes of one. With
    // 16384 bytes read and 16382 valid, the head passes if the file goes on; the same tail in a
    // whole file fails.
    return valid == head.size() || (!whole && head.size() - valid < 4);
}

std::vector<std::string> first_lines(std::string_view text) {
    std::vector<std::string> lines;
    // Drops a character split by the end of the head, so no line ends in half of one.
    text = text.substr(0, utf8_valid_prefix(text));
    while (!text.empty() && lines.size() < PEEK_LINES) {
        const auto end = text.find('\n');
        auto line = text.substr(0, end);
        if (line.ends_with('\r')) line.remove_suffix(1);
        // Cuts by bytes, then steps back to a character boundary: if a two-byte character starts
        // at byte index 199, the line keeps 199 bytes.
        if (line.size() > PEEK_LINE_CHARS) line = line.substr(0, utf8_valid_prefix(line.substr(0, PEEK_LINE_CHARS)));
        lines.emplace_back(line);
        // The last line had no newline. Text that does end in one leaves `text` empty instead, so
        // "a\nb\n" gives two lines, not three.
        if (end == std::string_view::npos) break;
        text.remove_prefix(end + 1);
    }
    return lines;
}

}  // namespace

FilePeek peek_bytes(std::string_view head, std::uint64_t size) {
    head = head.substr(0, PEEK_BYTES);
    FilePeek peek;
    peek.size = size;
    for (const auto& signature : signatures) {
        // The length test must come first, since substr throws when the offset lies past the end.
        // A 10-byte head skips the entries at offset 8 with four-byte marks, as 12 > 10.
        if (head.size() >= signature.offset + signature.magic.size() &&
            head.substr(signature.offset, signature.magic.size()) == signature.magic) {
            peek.kind = signature.kind;
            peek.type = signature.type;
            return peek;
        }
    }
    if (size == 0) {
        peek.type = "Empty file";
    } else if (looks_like_text(head, head.size() == size)) {
        peek.kind = FilePeek::Kind::Text;
        peek.type = "Text";
        peek.lines = first_lines(head);
    } else {
        peek.type = "Data";
    }
    return peek;
}

Result<FilePeek> peek_file(const std::string& os_path) {
    // A link is listed as a small file of its own: its text, never what it points to.
    struct stat entry {};
    // A failed lstat is not reported here; the open below then gives the errno.
    if (::lstat(os_path.c_str(), &entry) == 0 && S_ISLNK(entry.st_mode)) {
        FilePeek link;
        link.type = "Link";
        link.size = static_cast<std::uint64_t>(entry.st_size);
        return link;
    }
    // O_NOFOLLOW refuses a link put in place since the lstat, and O_NONBLOCK lets a FIFO open
    // without a writer so that the fstat can turn it down.
    UniqueFd fd(::open(os_path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY));
    if (fd.get() < 0) return AppError::io(errno);
    struct stat st {};
    if (::fstat(fd.get(), &st) != 0) return AppError::io(errno);
    if (!S_ISREG(st.st_mode)) return AppError::io_text("Not a regular file");
    std::string head(PEEK_BYTES, '\0');
    std::size_t got = 0;
    // read may return less than asked, so the loop goes on until the buffer is full or the file
    // ends.
    while (got < head.size()) {
        const auto n = ::read(fd.get(), head.data() + got, head.size() - got);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return AppError::io(errno);
        if (n == 0) break;
        got += static_cast<std::size_t>(n);
    }
    // Without this the buffer's NUL padding would make a short text file look like data.
    head.resize(got);
    return peek_bytes(head, static_cast<std::uint64_t>(st.st_size));
}

Json to_json(const FilePeek& peek) {
    Json j = Json::object();
    j["kind"] = peek.kind == FilePeek::Kind::Image ? "image" : peek.kind == FilePeek::Kind::Text ? "text" : "other";
    j["type"] = peek.type;
    j["size"] = peek.size;
    if (peek.kind == FilePeek::Kind::Text) j["lines"] = peek.lines;
    return j;
}

}  // namespace pairwick
