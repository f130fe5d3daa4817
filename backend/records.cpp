/*
 * Turns scan records into JSON in two ways: to_json builds Json trees, while to_json_text and
 * write_json_text send the pieces from record_text straight to a string or a stream. The two ways
 * spell out the keys separately, so a field added to one must be added to the other. The small
 * helpers give the wire names of enums, write and parse file identities, and find the scanned root
 * a path lies under.
 */
#include "records.hpp"

#include <algorithm>
#include <charconv>
#include <cstdio>

#include "record_text.hpp"
#include "wire_path.hpp"

namespace pairwick {

// Files with other_names set are not counted, and one of the rest is taken as kept. Three files of
// 100 bytes, one of them flagged, leave 2 and give 100. The test for fewer than 2 also keeps 0 - 1
// from wrapping around in unsigned arithmetic.
std::uint64_t DuplicateGroup::wasted_space() const {
    const auto freeing = static_cast<std::uint64_t>(
        std::count_if(files.begin(), files.end(), [](const FileInfo& file) { return !file.other_names; }));
    return freeing < 2 ? 0 : (freeing - 1) * size;
}

std::string_view wire_text(ScanPhase phase) {
    // There is no default label, so a compiler that checks switches over enums can point out a
    // phase added without a text. The return below serves only values outside the enum.
    switch (phase) {
        case ScanPhase::Counting: return "counting";
        case ScanPhase::Grouping: return "grouping";
        case ScanPhase::Hashing: return "hashing";
        case ScanPhase::Finalizing: return "finalizing";
        case ScanPhase::Complete: return "complete";
        case ScanPhase::Cancelled: return "cancelled";
    }
    return "counting";
}

std::string_view wire_text(CopyLocation location) {
    switch (location) {
        case CopyLocation::Trash: return "trash";
        case CopyLocation::Snapshot: return "snapshot";
        case CopyLocation::ReadOnly: return "readOnly";
        case CopyLocation::Ordinary: break;
    }
    // Ordinary has no wire text: the writers compare with it first and leave the "location" key
    // out.
    return {};
}

std::string wire_text(FileIdentity identity) {
    return std::to_string(identity.device) + ':' + std::to_string(identity.inode);
}

// Reverses wire_text(FileIdentity): "66:1234" gives device 66 and inode 1234. Both numbers must
// fill their side of the first colon completely, so "66:", "66:12x" and "1:2:3" give none.
std::optional<FileIdentity> identity_from_wire(std::string_view text) {
    const auto number = [](std::string_view digits) -> std::optional<std::uint64_t> {
        std::uint64_t value = 0;
        const auto* end = digits.data() + digits.size();
        // from_chars takes no leading space or sign for an unsigned value, and reports a number
        // beyond 64 bits as an error instead of wrapping.
        const auto [stop, problem] = std::from_chars(digits.data(), end, value);
        if (digits.empty() || problem != std::errc() || stop != end) return std::nullopt;
        return value;
    };
    const auto colon = text.find(':');
    if (colon == std::string_view::npos) return std::nullopt;
    const auto device = number(text.substr(0, colon));
    const auto inode = number(text.substr(colon + 1));
    if (!device || !inode) return std::nullopt;
    return FileIdentity{*device, *inode};
}

// Picks the deepest root when roots are nested: with "/a" and "/a/b", the path "/a/b/c" belongs to
// "/a/b". The result points into `roots`, so it lasts only as long as that vector is unchanged; it
// is null when no root holds the path.
const ScannedRoot* root_holding(const std::vector<ScannedRoot>& roots, std::string_view os_path) {
    const ScannedRoot* best = nullptr;
    std::size_t best_length = 0;
    for (const auto& root : roots) {
        std::string_view folder = root.path;
        while (folder.size() > 1 && folder.back() == '/') folder.remove_suffix(1);
        // A matching prefix must end at a folder boundary, or "/a" would claim "/ab/x". The root
        // "/" already ends in its slash, so no further one is looked for.
        const bool holds = os_path == folder ||
                           (os_path.starts_with(folder) &&
                            (folder.back() == '/' || (os_path.size() > folder.size() && os_path[folder.size()] == '/')));
        // On equal lengths the earlier root stays.
        if (holds && (best == nullptr || folder.size() > best_length)) {
            best = &root;
            best_length = folder.size();
        }
    }
    return best;
}

Json to_json(const FileInfo& file) {
    Json j = Json::object();
    j["path"] = file.path;
    j["size"] = file.size;
    // The time travels as decimal text so a page with double-precision numbers keeps it exact.
    j["modified"] = file.modified ? Json(std::to_string(*file.modified)) : Json(nullptr);
    // An identity equal to the default one counts as unknown, and its key is left out. The keys
    // below are likewise absent, not null or false, when they have nothing to say.
    if (file.identity != FileIdentity{}) j["identity"] = wire_text(file.identity);
    if (file.other_names) j["otherNames"] = true;
    if (file.os_path_bytes) j["rawPath"] = to_wire_path(*file.os_path_bytes);
    if (file.location != CopyLocation::Ordinary) j["location"] = wire_text(file.location);
    return j;
}

Json to_json(const ScanErrorEntry& entry) {
    Json j = Json::object();
    j["path"] = entry.path;
    j["message"] = entry.message;
    return j;
}

Json to_json(const ScannedRoot& root) {
    Json j = Json::object();
    j["path"] = to_wire_path(root.path);
    j["identity"] = wire_text(root.identity);
    return j;
}

Json to_json(const DuplicateGroup& group) {
    Json files = Json::array();
    for (const auto& file : group.files) files.push_back(to_json(file));
    Json j = Json::object();
    j["hash"] = group.hash;
    j["size"] = group.size;
    j["files"] = std::move(files);
    return j;
}

Json to_json(const ScanResult& result) {
    Json groups = Json::array();
    for (const auto& group : result.duplicate_groups) groups.push_back(to_json(group));
    Json errors = Json::array();
    for (const auto& entry : result.errors) errors.push_back(to_json(entry));
    Json j = Json::object();
    j["duplicateGroups"] = std::move(groups);
    j["totalFilesScanned"] = result.total_files_scanned;
    j["totalDuplicatesFound"] = result.total_duplicates_found;
    j["totalWastedSpace"] = result.total_wasted_space;
    j["errors"] = std::move(errors);
    j["durationMs"] = result.duration_ms;
    Json roots = Json::array();
    for (const auto& root : result.roots) roots.push_back(to_json(root));
    j["roots"] = std::move(roots);
    // Unlike "roots", which is written even when empty, this key appears only when there are
    // pairs.
    if (!result.folder_copies.empty()) {
        Json copies = Json::array();
        for (const auto& pair : result.folder_copies) {
            // Each inner list is a pair starting with a string, which makes the library build an
            // object here and not an array.
            copies.push_back(Json{{"copy", to_wire_path(pair.copy)},
                                  {"original", to_wire_path(pair.original)},
                                  {"files", pair.files},
                                  {"bytes", pair.bytes}});
        }
        j["folderCopies"] = std::move(copies);
    }
    if (result.from_cache) {
        j["filesFromCache"] = result.from_cache->files;
        j["filesFingerprinted"] = result.from_cache->of;
    }
    return j;
}

Json to_json(const ScanProgress& progress) {
    Json j = Json::object();
    j["filesScanned"] = progress.files_scanned;
    j["filesTotal"] = progress.files_total ? Json(*progress.files_total) : Json(nullptr);
    j["currentPhase"] = wire_text(progress.current_phase);
    j["message"] = progress.message ? Json(*progress.message) : Json(nullptr);
    // The two byte counts travel together or not at all; a missing hashed count is sent as 0 once
    // the total is known.
    if (progress.bytes_total) {
        j["bytesHashed"] = progress.bytes_hashed.value_or(0);
        j["bytesTotal"] = *progress.bytes_total;
    }
    return j;
}

namespace {

using record_text::append_result;

// The length of the text to_json_text writes, counted by writing it here first: the text is then
// allocated once at its full length. A million files make some 80 MB of it, and a string that
// grows doubles its block as it goes, holding the old one while it copies.
struct Length {
    std::size_t bytes = 0;
    Length& operator+=(std::string_view text) {
        bytes += text.size();
        return *this;
    }
    Length& operator+=(char) {
        ++bytes;
        return *this;
    }
};

// Writes the text to a stream in blocks of 64 KiB, so it is never held whole and the stream is
// not entered for each of its many small pieces.
class StreamText {
public:
    explicit StreamText(std::FILE* stream) : stream_(stream) { buffer_.reserve(BLOCK); }
    // A copy would hold the same unwritten bytes and write them a second time when destroyed.
    StreamText(const StreamText&) = delete;
    StreamText& operator=(const StreamText&) = delete;
    ~StreamText() { flush(); }

    StreamText& operator+=(std::string_view text) {
        buffer_ += text;
        // The check comes after the append, so a long piece may take the buffer past BLOCK; it
        // then goes out whole in one write.
        if (buffer_.size() >= BLOCK) flush();
        return *this;
    }
    StreamText& operator+=(char c) {
        buffer_ += c;
        if (buffer_.size() >= BLOCK) flush();
        return *this;
    }

private:
    static constexpr std::size_t BLOCK = 64 * 1024;

    void flush() {
        std::fwrite(buffer_.data(), 1, buffer_.size(), stream_);
        buffer_.clear();
    }

    std::FILE* stream_;
    std::string buffer_;
};

}  // namespace

std::string to_json_text(const ScanResult& result) {
    Length length;
    append_result(length, result);
    // Both passes run the same append_result over an unchanged result, so the counted length is
    // the exact one. Another output type needs just the two += forms, for text and for a
    // character.
    std::string out;
    out.reserve(length.bytes);
    append_result(out, result);
    return out;
}

void write_json_text(std::FILE* stream, const ScanResult& result) {
    // The destructor of `out` writes the last partial block on return. The stream is neither
    // flushed nor closed here, so the end of the text may still be in its own buffer.
    StreamText out(stream);
    append_result(out, result);
}

std::string dump_compact(const Json& value) {
    // Ill-formed UTF-8 becomes U+FFFD instead of throwing: a stray byte must not lose a result.
    return value.dump(-1, ' ', false, Json::error_handler_t::replace);
}

}  // namespace pairwick
