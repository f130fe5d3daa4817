/*
 * Decodes wire paths back to system paths, for log text and for the protected-folder check.
 */
#include "commands/file_batch.hpp"

#include "scanner/utf8.hpp"
#include "wire_path.hpp"

namespace pairwick {

std::string loggable(const std::string& wire_path) {
    const auto os_path = from_wire_path(wire_path);
    // A path that does not decode is still logged, from its wire text.
    return os_path ? utf8_lossy(*os_path) : utf8_lossy(wire_path);
}

actions::ProtectedFolders protected_folders_of(const std::vector<std::string>& wire_paths) {
    std::vector<std::string> folders;
    for (const auto& folder : wire_paths) {
        if (auto os_folder = from_wire_path(folder)) folders.push_back(std::move(*os_folder));
    }
    return actions::ProtectedFolders(folders);
}

}  // namespace pairwick
