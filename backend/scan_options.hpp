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
    // The added fields have initializers, so brace-initialized requests need not name them.
    // Files and folders left out by name or by path below a root (scanner/skip_rules.hpp).
    std::vector<std::string> skip_patterns{};
    std::optional<std::uint64_t> max_file_size{};
    bool include_hidden = true;    // names starting with "."
    bool one_file_system = false;  // never cross into another device below a root
    bool across_roots_only = false;  // drop groups whose copies all lie under one root
    bool use_cache = false;  // fingerprints remembered between scans (cache/fingerprint_cache.hpp)
};

}  // namespace pairwick
