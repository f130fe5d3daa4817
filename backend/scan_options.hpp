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
};

}  // namespace pairwick
