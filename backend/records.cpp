#include "records.hpp"

#include <algorithm>
#include <cstdio>

#include "wire_path.hpp"

namespace pairwick {

std::uint64_t DuplicateGroup::wasted_space() const {
    if (files.size() < 2) return 0;
    return static_cast<std::uint64_t>(files.size() - 1) * size;
}

std::string_view wire_text(ScanPhase phase) {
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
    return {};
}

Json to_json(const FileInfo& file) {
    Json j = Json::object();
    j["path"] = file.path;
    j["size"] = file.size;
    // The time travels as decimal text so a page with double-precision numbers keeps it exact.
    j["modified"] = file.modified ? Json(std::to_string(*file.modified)) : Json(nullptr);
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
    return j;
}

Json to_json(const ScanProgress& progress) {
    Json j = Json::object();
    j["filesScanned"] = progress.files_scanned;
    j["filesTotal"] = progress.files_total ? Json(*progress.files_total) : Json(nullptr);
    j["currentPhase"] = wire_text(progress.current_phase);
    j["message"] = progress.message ? Json(*progress.message) : Json(nullptr);
    if (progress.bytes_total) {
        j["bytesHashed"] = progress.bytes_hashed.value_or(0);
        j["bytesTotal"] = *progress.bytes_total;
    }
    return j;
}

namespace {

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
    StreamText(const StreamText&) = delete;
    StreamText& operator=(const StreamText&) = delete;
    ~StreamText() { flush(); }

    StreamText& operator+=(std::string_view text) {
        buffer_ += text;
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

// Printable ASCII without quote or backslash: what the serializer writes as it is, in quotes.
bool needs_no_escape(std::string_view text) {
    return std::all_of(text.begin(), text.end(), [](char c) { return c >= 0x20 && c < 0x7f && c != '"' && c != '\\'; });
}

// Other strings go through the library's own serializer, so escapes and the replacement of
// ill-formed UTF-8 are exactly those of dump_compact.
template <class Out>
void append_string(Out& out, const std::string& text) {
    if (needs_no_escape(text)) {
        out += '"';
        out += text;
        out += '"';
    } else {
        out += dump_compact(Json(text));
    }
}

template <class Out>
void append_number(Out& out, std::uint64_t value) {
    out += std::to_string(value);
}

template <class Out>
void append_file(Out& out, const FileInfo& file) {
    out += R"({"path":)";
    append_string(out, file.path);
    out += R"(,"size":)";
    append_number(out, file.size);
    out += R"(,"modified":)";
    if (file.modified) {
        out += '"';
        append_number(out, *file.modified);
        out += '"';
    } else {
        out += "null";
    }
    if (file.os_path_bytes) {
        out += R"(,"rawPath":)";
        append_string(out, to_wire_path(*file.os_path_bytes));
    }
    if (file.location != CopyLocation::Ordinary) {
        out += R"(,"location":")";
        out += wire_text(file.location);
        out += '"';
    }
    out += '}';
}

// Writes each item of a list with commas between; the brackets are the caller's.
template <class Out, class Items, class Append>
void append_each(Out& out, const Items& items, const Append& append_item) {
    for (std::size_t i = 0; i < items.size(); ++i) {
        if (i > 0) out += ',';
        append_item(items[i]);
    }
}

template <class Out>
void append_result(Out& out, const ScanResult& result) {
    out += R"({"duplicateGroups":[)";
    append_each(out, result.duplicate_groups, [&](const DuplicateGroup& group) {
        out += R"({"hash":)";
        append_string(out, group.hash);
        out += R"(,"size":)";
        append_number(out, group.size);
        out += R"(,"files":[)";
        append_each(out, group.files, [&](const FileInfo& file) { append_file(out, file); });
        out += "]}";
    });
    out += R"(],"totalFilesScanned":)";
    append_number(out, result.total_files_scanned);
    out += R"(,"totalDuplicatesFound":)";
    append_number(out, result.total_duplicates_found);
    out += R"(,"totalWastedSpace":)";
    append_number(out, result.total_wasted_space);
    out += R"(,"errors":[)";
    append_each(out, result.errors, [&](const ScanErrorEntry& entry) {
        out += R"({"path":)";
        append_string(out, entry.path);
        out += R"(,"message":)";
        append_string(out, entry.message);
        out += '}';
    });
    out += R"(],"durationMs":)";
    append_number(out, result.duration_ms);
    out += '}';
}

}  // namespace

std::string to_json_text(const ScanResult& result) {
    Length length;
    append_result(length, result);
    std::string out;
    out.reserve(length.bytes);
    append_result(out, result);
    return out;
}

void write_json_text(std::FILE* stream, const ScanResult& result) {
    StreamText out(stream);
    append_result(out, result);
}

std::string dump_compact(const Json& value) {
    // Ill-formed UTF-8 becomes U+FFFD instead of throwing: a stray byte must not lose a result.
    return value.dump(-1, ' ', false, Json::error_handler_t::replace);
}

}  // namespace pairwick
