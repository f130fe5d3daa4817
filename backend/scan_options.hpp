// The scan request as the engine reads it.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace pairwick {

// How candidates are read: Auto asks sysfs whether their disk spins (hasher/disk_order.hpp).
enum class DiskMode : std::uint8_t {
    Auto,
    Hdd,  // every block device's files read as a spinning disk's: one ordered stream per disk
    Ssd,  // every file read one stream per core
};

struct ScanOptions {
    std::vector<std::string> root_paths;
    std::optional<std::uint64_t> min_file_size;
    std::optional<std::vector<std::string>> include_extensions;
    std::optional<std::vector<std::string>> exclude_extensions;
    bool follow_symlinks = false;
    DiskMode disk_mode = DiskMode::Auto;
};

}  // namespace pairwick
