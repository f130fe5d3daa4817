#include "commands/current_result.hpp"

namespace pairwick {

void CurrentResult::announce(const ScanResult& result) {
    std::unordered_set<std::string> paths;
    for (const auto& group : result.duplicate_groups) {
        for (const auto& file : group.files) paths.insert(file.os_path());
    }
    {
        std::lock_guard guard(mutex_);
        paths_.swap(paths);
    }
    // The old set is freed here, outside the lock.
}

bool CurrentResult::holds(std::string_view os_path) const {
    std::lock_guard guard(mutex_);
    return paths_.contains(std::string(os_path));
}

}  // namespace pairwick
