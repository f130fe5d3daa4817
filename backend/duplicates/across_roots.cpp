/*
 * Maps files to their innermost scanned root by comparing path text, then drops the groups whose
 * files all map to the same one.
 */
#include "duplicates/across_roots.hpp"

#include <algorithm>

namespace pairwick {

std::optional<std::size_t> holding_root(std::string_view os_path, const std::vector<std::string>& roots) {
    std::optional<std::size_t> best;
    std::size_t best_length = 0;
    for (std::size_t i = 0; i < roots.size(); ++i) {
        std::string_view root = roots[i];
        while (root.size() > 1 && root.back() == '/') root.remove_suffix(1);
        // A path that starts with the root but differs from it is longer, so the index is in
        // range; the slash keeps /a/b from holding /a/bc.
        const bool holds = os_path == root || (os_path.starts_with(root) && (root.back() == '/' || os_path[root.size()] == '/'));
        // Strictly longer, so with /a and /a/ both listed the first index wins.
        if (holds && (!best || root.size() > best_length)) {
            best = i;
            best_length = root.size();
        }
    }
    return best;
}

std::vector<DuplicateGroup> groups_across_roots(std::vector<DuplicateGroup> groups, const std::vector<std::string>& roots) {
    std::erase_if(groups, [&](const DuplicateGroup& group) {
        // Needs a non-empty group. No root equals no root, so a group wholly outside them goes
        // too.
        const auto first = holding_root(group.files.front().os_path(), roots);
        return std::all_of(group.files.begin(), group.files.end(),
                           [&](const FileInfo& file) { return holding_root(file.os_path(), roots) == first; });
    });
    return groups;
}

}  // namespace pairwick
