// The records a scan produces and the page receives, with their JSON forms.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

namespace pairwick {

using Json = nlohmann::ordered_json;

struct FileInfo {
    std::string path;                       // display text: UTF-8, ill-formed bytes shown as U+FFFD
    std::uint64_t size = 0;
    std::optional<std::uint64_t> modified;  // whole seconds since 1970; none before 1970

    // Not sent to the page. The real name when it is not valid UTF-8 (empty otherwise),
    // so such a file can still be opened; and its identity on disk.
    std::string os_path_bytes;
    std::uint64_t device = 0;
    std::uint64_t inode = 0;

    // The path to hand to the operating system.
    [[nodiscard]] const std::string& os_path() const { return os_path_bytes.empty() ? path : os_path_bytes; }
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
};

// JSON forms: keys in declaration order, nulls where a value is absent.
[[nodiscard]] Json to_json(const FileInfo& file);
[[nodiscard]] Json to_json(const ScanErrorEntry& entry);
[[nodiscard]] Json to_json(const DuplicateGroup& group);
[[nodiscard]] Json to_json(const ScanResult& result);
[[nodiscard]] Json to_json(const ScanProgress& progress);

// Compact text with UTF-8 left unescaped.
[[nodiscard]] std::string dump_compact(const Json& value);

}  // namespace pairwick
