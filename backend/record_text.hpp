// The JSON text of the records, written piece by piece into any output that takes text and
// characters with +=: a string, a length counter, a stream's buffer. Shared by the writers of the
// whole result and of its parts, so both write the same bytes.
#pragma once

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <string>
#include <string_view>

#include "records.hpp"
#include "wire_path.hpp"

namespace pairwick::record_text {

// Printable ASCII without quote or backslash: what the serializer writes as it is, in quotes.
inline bool needs_no_escape(std::string_view text) {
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
    char digits[20];
    const auto end = std::to_chars(digits, digits + sizeof digits, value).ptr;
    out += std::string_view(digits, static_cast<std::size_t>(end - digits));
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
    if (file.identity != FileIdentity{}) {
        out += R"(,"identity":")";
        append_number(out, file.identity.device);
        out += ':';
        append_number(out, file.identity.inode);
        out += '"';
    }
    if (file.other_names) out += R"(,"otherNames":true)";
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
void append_group(Out& out, const DuplicateGroup& group, bool with_files = true) {
    out += R"({"hash":)";
    append_string(out, group.hash);
    out += R"(,"size":)";
    append_number(out, group.size);
    out += R"(,"files":[)";
    if (with_files) append_each(out, group.files, [&](const FileInfo& file) { append_file(out, file); });
    out += "]}";
}

template <class Out>
void append_error(Out& out, const ScanErrorEntry& entry) {
    out += R"({"path":)";
    append_string(out, entry.path);
    out += R"(,"message":)";
    append_string(out, entry.message);
    out += '}';
}

template <class Out>
void append_root(Out& out, const ScannedRoot& root) {
    out += R"({"path":)";
    append_string(out, to_wire_path(root.path));
    out += R"(,"identity":")";
    append_number(out, root.identity.device);
    out += ':';
    append_number(out, root.identity.inode);
    out += R"("})";
}

// Folders travel as wire paths, as files do in "rawPath": a name that is not UTF-8 stays whole.
template <class Out>
void append_folder_copy(Out& out, const FolderCopy& pair) {
    out += R"({"copy":)";
    append_string(out, to_wire_path(pair.copy));
    out += R"(,"original":)";
    append_string(out, to_wire_path(pair.original));
    out += R"(,"files":)";
    append_number(out, pair.files);
    out += R"(,"bytes":)";
    append_number(out, pair.bytes);
    out += '}';
}

// The whole result; with `with_items` false its two lists are written empty (their items then
// travel in parts of their own). The roots are few: they always travel here.
template <class Out>
void append_result(Out& out, const ScanResult& result, bool with_items = true) {
    out += R"({"duplicateGroups":[)";
    if (with_items) append_each(out, result.duplicate_groups, [&](const DuplicateGroup& group) { append_group(out, group); });
    out += R"(],"totalFilesScanned":)";
    append_number(out, result.total_files_scanned);
    out += R"(,"totalDuplicatesFound":)";
    append_number(out, result.total_duplicates_found);
    out += R"(,"totalWastedSpace":)";
    append_number(out, result.total_wasted_space);
    out += R"(,"errors":[)";
    if (with_items) append_each(out, result.errors, [&](const ScanErrorEntry& entry) { append_error(out, entry); });
    out += R"(],"durationMs":)";
    append_number(out, result.duration_ms);
    out += R"(,"roots":[)";
    append_each(out, result.roots, [&](const ScannedRoot& root) { append_root(out, root); });
    out += ']';
    if (!result.folder_copies.empty()) {
        out += R"(,"folderCopies":[)";
        append_each(out, result.folder_copies, [&](const FolderCopy& pair) { append_folder_copy(out, pair); });
        out += ']';
    }
    if (result.from_cache) {
        out += R"(,"filesFromCache":)";
        append_number(out, result.from_cache->files);
        out += R"(,"filesFingerprinted":)";
        append_number(out, result.from_cache->of);
    }
    out += '}';
}

}  // namespace pairwick::record_text
