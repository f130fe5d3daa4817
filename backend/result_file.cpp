/*
 * Turns the JSON of a saved scan back into a ScanResult, or into a short text saying why it
 * cannot. Control runs from file to text to parsed value, then down through result, group and file
 * decoders, each checking the JSON type of a value before taking it. The decoders share no state:
 * a misfit at any depth throws, and decode_result turns that exception into the text alternative
 * of the return value. One bad entry therefore refuses the whole result, and no half-filled one is
 * handed out.
 */
#include "result_file.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstring>
#include <optional>

#include <fmt/format.h>

#include "app_error.hpp"
#include "unique_fd.hpp"
#include "wire_path.hpp"

namespace pairwick {

using nlohmann::json;

namespace {

// Thrown inside the decoder only, to leave it from any depth with the reason.
struct NotAResult {
    std::string why;
};

// Being noreturn lets a caller use it where a value is still owed, as location_from does after its
// loop.
[[noreturn]] void refuse(std::string why) { throw NotAResult{std::move(why)}; }

// The reference points into `object`, which must outlive it. A key holding null counts as present
// here and is left to the caller's type check.
const json& member(const json& object, std::string_view key, std::string_view where) {
    const auto found = object.find(key);
    if (found == object.end()) refuse(fmt::format("{} has no \"{}\"", where, key));
    return *found;
}

std::uint64_t whole_number(const json& value, std::string_view what) {
    // A value built in code may hold a non-negative number as a signed integer, so both integer
    // kinds pass. Fractions and exponents are stored as floating point and refused, even 3.0.
    if (!value.is_number_unsigned() && !(value.is_number_integer() && value.get<std::int64_t>() >= 0)) {
        refuse(fmt::format("{} is not a whole number", what));
    }
    return value.get<std::uint64_t>();
}

const std::string& text(const json& value, std::string_view what) {
    if (!value.is_string()) refuse(fmt::format("{} is not a text", what));
    return value.get_ref<const std::string&>();
}

// The digits must fill the whole text: "12x" stops at the x and gives none, as do "", "-5" and
// anything above 64 bits. Leading zeros are accepted, so "007" is 7.
std::optional<std::uint64_t> decimal(std::string_view digits) {
    std::uint64_t out = 0;
    const auto* end = digits.data() + digits.size();
    const auto [at, error] = std::from_chars(digits.data(), end, out);
    if (digits.empty() || error != std::errc{} || at != end) return std::nullopt;
    return out;
}

FileIdentity identity_from(const json& value, std::string_view what) {
    const auto& written = text(value, what);
    const auto colon = written.find(':');
    // "2049:77" splits at index 4 into device 2049 and inode 77. In "1:2:3" the second part is
    // "2:3", which is not all digits, so the identity is refused.
    const auto device = colon == std::string::npos ? std::nullopt : decimal(std::string_view(written).substr(0, colon));
    const auto inode = colon == std::string::npos ? std::nullopt : decimal(std::string_view(written).substr(colon + 1));
    if (!device || !inode) refuse(fmt::format("{} is not DEVICE:INODE", what));
    return FileIdentity{*device, *inode};
}

CopyLocation location_from(const json& value) {
    const auto& name = text(value, "a file's location");
    for (const auto location : {CopyLocation::Trash, CopyLocation::Snapshot, CopyLocation::ReadOnly}) {
        if (name == wire_text(location)) return location;
    }
    // An unknown word is not taken for an ordinary copy, because an ordinary copy counts as one
    // that can stay.
    refuse(fmt::format("unknown location \"{}\"", name));
}

FileInfo file_from(const json& value) {
    if (!value.is_object()) refuse("a file is not an object");
    FileInfo file;
    // The path is read first because later refusals name the file by it.
    file.path = text(member(value, "path", "a file"), "a file's path");
    file.size = whole_number(member(value, "size", "a file"), "a file's size");
    if (const auto modified = value.find("modified"); modified != value.end() && !modified->is_null()) {
        // The time is decimal text, so a JSON number is refused here. An absent or null time
        // leaves the field at none.
        const auto seconds = decimal(text(*modified, "a file's time"));
        if (!seconds) refuse(fmt::format("the time of {} is not whole seconds", file.path));
        file.modified = *seconds;
    }
    if (const auto raw = value.find("rawPath"); raw != value.end() && !raw->is_null()) {
        auto bytes = from_wire_path(text(*raw, "a file's rawPath"));
        if (!bytes) refuse(fmt::format("the rawPath of {} is malformed", file.path));
        // A plain wire path is the display text itself: nothing to keep apart.
        if (*bytes != file.path) file.os_path_bytes = RawName(std::move(*bytes));
    }
    if (const auto location = value.find("location"); location != value.end() && !location->is_null()) {
        file.location = location_from(*location);
    }
    if (const auto identity = value.find("identity"); identity != value.end() && !identity->is_null()) {
        file.identity = identity_from(*identity, "a file's identity");
    }
    return file;
}

DuplicateGroup group_from(const json& value) {
    if (!value.is_object()) refuse("a group is not an object");
    DuplicateGroup group;
    group.hash = text(member(value, "hash", "a group"), "a group's hash");
    group.size = whole_number(member(value, "size", "a group"), "a group's size");
    const auto& files = member(value, "files", "a group");
    if (!files.is_array()) refuse("a group's files are not a list");
    group.files.reserve(files.size());
    for (const auto& file : files) {
        group.files.push_back(file_from(file));
        // Every copy of a group has the group's size; a saved file that says otherwise is not one.
        if (group.files.back().size != group.size) refuse(fmt::format("{} is not the size of its group", group.files.back().path));
    }
    return group;
}

// Null is treated like a missing key and gives `counted`; any other value must be a whole number.
// The key doubles as the name in the refusal.
std::uint64_t total_or(const json& value, std::string_view key, std::uint64_t counted) {
    const auto found = value.find(key);
    return found == value.end() || found->is_null() ? counted : whole_number(*found, key);
}

ScanResult result_from(const json& value) {
    if (!value.is_object()) refuse("the text is not a JSON object");
    const auto& groups = member(value, "duplicateGroups", "the result");
    if (!groups.is_array()) refuse("\"duplicateGroups\" is not a list");
    ScanResult result;
    std::uint64_t files = 0;
    std::uint64_t wasted = 0;
    for (const auto& entry : groups) {
        auto group = group_from(entry);
        // Dropped only after decoding, so a malformed file in a one-file group still refuses the
        // result. Groups of 3, 1 and 2 files leave two groups and a count of 5.
        if (group.files.size() < 2) continue;
        files += group.files.size();
        wasted += group.wasted_space();
        result.duplicate_groups.push_back(std::move(group));
    }
    // The groups as they are now count, not totals written before some of them went.
    result.total_duplicates_found = files;
    result.total_wasted_space = wasted;
    result.total_files_scanned = total_or(value, "totalFilesScanned", files);
    result.duration_ms = total_or(value, "durationMs", 0);
    if (const auto errors = value.find("errors"); errors != value.end() && !errors->is_null()) {
        if (!errors->is_array()) refuse("\"errors\" is not a list");
        for (const auto& entry : *errors) {
            if (!entry.is_object()) refuse("a problem is not an object");
            result.errors.push_back({text(member(entry, "path", "a problem"), "a problem's path"),
                                     text(member(entry, "message", "a problem"), "a problem's message")});
        }
    }
    if (const auto roots = value.find("roots"); roots != value.end() && !roots->is_null()) {
        if (!roots->is_array()) refuse("\"roots\" is not a list");
        for (const auto& entry : *roots) {
            if (!entry.is_object()) refuse("a root is not an object");
            auto path = from_wire_path(text(member(entry, "path", "a root"), "a root's path"));
            if (!path) refuse("a root's path is malformed");
            ScannedRoot root{std::move(*path), {}};
            if (const auto identity = entry.find("identity"); identity != entry.end() && !identity->is_null()) {
                root.identity = identity_from(*identity, "a root's identity");
            }
            result.roots.push_back(std::move(root));
        }
    }
    return result;
}

}  // namespace

// Only the decoder's own refusal is caught; other exceptions, such as a failed allocation, reach
// the caller.
ResultOrProblem decode_result(const json& value) {
    try {
        return result_from(value);
    } catch (NotAResult& problem) {
        return std::move(problem.why);
    }
}

ResultOrProblem decode_result_text(std::string_view text) {
    // With exceptions turned off, a syntax error or text left over after the value yields a
    // discarded value instead of a throw.
    const auto value = json::parse(text, nullptr, false);
    if (value.is_discarded()) return std::string("the text is not JSON");
    return decode_result(value);
}

ResultOrProblem read_result_file(const std::string& path, std::uint64_t limit) {
    const UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (fd.get() < 0) return os_error_text(errno);
    struct stat st {};
    // Asking the open descriptor rather than the path ensures that the type and size checked
    // belong to the very file read below.
    if (::fstat(fd.get(), &st) != 0) return os_error_text(errno);
    if (!S_ISREG(st.st_mode)) return std::string("not a file");
    // Checked before the buffer is allocated; a file of exactly `limit` bytes passes.
    if (static_cast<std::uint64_t>(st.st_size) > limit) return std::string("too large for a saved result");
    std::string content;
    content.resize(static_cast<std::size_t>(st.st_size));
    std::size_t read_so_far = 0;
    // One read may return less than asked, so the loop continues from where it stopped. Bytes
    // appended after the size was taken are not read.
    while (read_so_far < content.size()) {
        const auto got = ::read(fd.get(), content.data() + read_so_far, content.size() - read_so_far);
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) return os_error_text(errno);
        if (got == 0) break;  // shorter than it said: what is there is what it holds
        read_so_far += static_cast<std::size_t>(got);
    }
    // Cuts the zero bytes left by the first resize when the file ended early; they would make the
    // parse fail.
    content.resize(read_so_far);
    return decode_result_text(content);
}

}  // namespace pairwick
