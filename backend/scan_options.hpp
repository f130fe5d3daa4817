// The scan request as the engine reads it.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace pairwick {

// How candidates are read: Auto asks sysfs whether their disk spins (hasher/disk_order.hpp).
enum class DiskMode : std::uint8_t {
    Auto,
    Hdd,  // every block device's files read as a spinning disk's: one ordered stream per disk
    Ssd,  // every file read one stream per core
};

// "auto", "hdd" or "ssd"; none for anything else.
[[nodiscard]] inline std::optional<DiskMode> parse_disk_mode(std::string_view text) {
    if (text == "auto") return DiskMode::Auto;
    if (text == "hdd") return DiskMode::Hdd;
    if (text == "ssd") return DiskMode::Ssd;
    return std::nullopt;
}

struct ScanOptions {
    std::vector<std::string> root_paths;
    std::optional<std::uint64_t> min_file_size;
    std::optional<std::vector<std::string>> include_extensions;
    std::optional<std::vector<std::string>> exclude_extensions;
    bool follow_symlinks = false;
    // The added fields have initializers, so brace-initialized requests need not name them.
    // Files and folders left out by name or by path below a root (scanner/skip_rules.hpp).
    std::vector<std::string> skip_patterns{};
    std::optional<std::uint64_t> max_file_size{};
    bool include_hidden = true;    // names starting with "."
    bool one_file_system = false;  // never cross into another device below a root
    bool across_roots_only = false;  // drop groups whose copies all lie under one root
    // Also gather the other names of each file with several hard links, as sets of their own.
    bool list_hard_links = false;
    DiskMode disk_mode = DiskMode::Auto;
    bool use_cache = false;  // fingerprints remembered between scans (cache/fingerprint_cache.hpp)
};

}  // namespace pairwick
