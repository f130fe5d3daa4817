#include "duplicates/duplicates.hpp"

#include <algorithm>
#include <unordered_map>

#include "log.hpp"

namespace pairwick {

std::vector<DuplicateGroup> find_duplicates(std::vector<HashedFile> hashed) {
    // Keyed by hash alone: equal digests of different sizes cannot happen for MD5 in practice,
    // and the size is taken from the group's first file.
    std::unordered_map<std::string, std::vector<FileInfo>> by_hash;
    for (auto& [file, hash] : hashed) by_hash[std::move(hash)].push_back(std::move(file));

    std::vector<DuplicateGroup> groups;
    std::uint64_t total_files = 0;
    for (auto& [hash, files] : by_hash) {
        if (files.size() < 2) continue;
        total_files += files.size();
        const std::uint64_t size = files.front().size;
        groups.push_back({hash, size, std::move(files)});
    }
    std::stable_sort(groups.begin(), groups.end(), [](const DuplicateGroup& a, const DuplicateGroup& b) {
        return a.wasted_space() > b.wasted_space();
    });

    log::debug(log::target::duplicates, "Found {} duplicate groups with {} total files", groups.size(), total_files);
    return groups;
}

ScanResult make_scan_result(std::vector<DuplicateGroup> groups, std::uint64_t total_files_scanned,
                            std::vector<ScanErrorEntry> errors, std::uint64_t duration_ms) {
    ScanResult result;
    for (const auto& group : groups) {
        result.total_duplicates_found += group.files.size();
        result.total_wasted_space += group.wasted_space();
    }
    result.duplicate_groups = std::move(groups);
    result.total_files_scanned = total_files_scanned;
    result.errors = std::move(errors);
    result.duration_ms = duration_ms;
    return result;
}

}  // namespace pairwick
