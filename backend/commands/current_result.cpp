/*
 * Flattens a result's duplicate groups into one path set, so a lookup needs no walk through the
 * groups.
 */
#include "commands/current_result.hpp"

namespace pairwick {

void CurrentResult::announce(const ScanResult& result, const std::vector<std::string>& os_roots) {
    std::unordered_set<std::string> paths;
    for (const auto& group : result.duplicate_groups) {
        for (const auto& file : group.files) paths.insert(file.os_path());
    }
    std::vector<std::string> roots;
    for (const auto& root : result.roots) roots.push_back(root.path);
    if (roots.empty()) roots = os_roots;
    {
        // Everything slow is done before locking; readers wait only for two swaps.
        std::lock_guard guard(mutex_);
        paths_.swap(paths);
        roots_.swap(roots);
    }
    // The old set is freed here, outside the lock.
}

std::vector<std::string> CurrentResult::roots() const {
    std::lock_guard guard(mutex_);
    // The copy is made before the guard unlocks, so a later announce cannot change it.
    return roots_;
}

bool CurrentResult::holds(std::string_view os_path) const {
    std::lock_guard guard(mutex_);
    return paths_.contains(std::string(os_path));
}

}  // namespace pairwick
