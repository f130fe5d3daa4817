// The scan request as the engine reads it.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace pairwick {

struct ScanOptions {
    std::vector<std::string> root_paths;
    std::optional<std::uint64_t> min_file_size;
    std::optional<std::vector<std::string>> include_extensions;
    std::optional<std::vector<std::string>> exclude_extensions;
    bool follow_symlinks = false;
    // Also gather the other names of each file with several hard links, as sets of their own.
    bool list_hard_links = false;
};

}  // namespace pairwick
