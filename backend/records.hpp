// The records a scan produces and the page receives, with their JSON forms.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

namespace pairwick {

using Json = nlohmann::ordered_json;

// What a listed entry is compared by. A symbolic link that the walk does not follow is a small
// file of its own: its content is its link text, never the bytes of its target.
enum class FileKind : std::uint8_t { Regular, Link };

struct FileInfo {
    std::string path;                       // display text: UTF-8, ill-formed bytes shown as U+FFFD
    std::uint64_t size = 0;
    std::optional<std::uint64_t> modified;  // whole seconds since 1970; none before 1970
    FileKind kind = FileKind::Regular;

    // The real name when it is not valid UTF-8 (none otherwise), so such a file can still be
    // opened; the page gets it as `rawPath`, in the escaped wire form. Rare, so it is held by pointer: every scan keeps a few copies of
    // this record per candidate at its peak, and a string would add 32 bytes to each.
    std::shared_ptr<const std::string> os_path_bytes;

    // The path to hand to the operating system.
    [[nodiscard]] const std::string& os_path() const { return os_path_bytes ? *os_path_bytes : path; }
};

struct ScanErrorEntry {
    std::string path;  // empty when the problem has no path
    std::string message;
};

struct DuplicateGroup {
    std::string hash;
    std::uint64_t size = 0;
    std::vector<FileInfo> files;

    [[nodiscard]] std::uint64_t wasted_space() const;
};

struct ScanResult {
    std::vector<DuplicateGroup> duplicate_groups;
    std::uint64_t total_files_scanned = 0;
    std::uint64_t total_duplicates_found = 0;
    std::uint64_t total_wasted_space = 0;
    std::vector<ScanErrorEntry> errors;
    std::uint64_t duration_ms = 0;
};

enum class ScanPhase { Counting, Grouping, Hashing, Finalizing, Complete, Cancelled };

[[nodiscard]] std::string_view wire_text(ScanPhase phase);

struct ScanProgress {
    std::uint64_t files_scanned = 0;
    std::optional<std::uint64_t> files_total;
    ScanPhase current_phase = ScanPhase::Counting;
    std::optional<std::string> message;
    // Hashing only: bytes read so far and bytes to read, so progress moves inside a large file.
    // Written as `bytesHashed` and `bytesTotal` after the other keys, and only when known.
    std::optional<std::uint64_t> bytes_hashed = std::nullopt;
    std::optional<std::uint64_t> bytes_total = std::nullopt;
};

// JSON forms: keys in declaration order, nulls where a value is absent. A file whose name is not
// valid UTF-8 also has `rawPath`, last: its escaped wire path (wire_path.hpp).
[[nodiscard]] Json to_json(const FileInfo& file);
[[nodiscard]] Json to_json(const ScanErrorEntry& entry);
[[nodiscard]] Json to_json(const DuplicateGroup& group);
[[nodiscard]] Json to_json(const ScanResult& result);
[[nodiscard]] Json to_json(const ScanProgress& progress);

// Compact text with UTF-8 left unescaped.
[[nodiscard]] std::string dump_compact(const Json& value);

// The same text as dump_compact(to_json(result)), written straight from the records: the
// document tree of a large result takes several times the memory of the result itself.
[[nodiscard]] std::string to_json_text(const ScanResult& result);

}  // namespace pairwick
