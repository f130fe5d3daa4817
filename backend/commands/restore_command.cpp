#include "commands/restore_command.hpp"

#include "actions/trash.hpp"
#include "commands/delete_command.hpp"
#include "log.hpp"
#include "wire_path.hpp"

namespace pairwick {

RestoreResult restore_files(RestoreRequest request) {
    log::info(log::target::commands, "Restore requested for {} files", request.file_paths.size());
    RestoreResult result;
    for (auto& path : request.file_paths) {
        const auto os_path = from_wire_path(path);
        auto failure = os_path ? actions::restore_from_trash(*os_path) : std::string(actions::NOT_IN_TRASH);
        if (!failure) {
            log::debug(log::target::commands, "Restored: {}", loggable(path));
            result.restored.push_back(std::move(path));
        } else {
            log::warn(log::target::commands, "Failed to restore {}: {}", loggable(path), *failure);
            result.failed.push_back(DeleteFailure{std::move(path), std::move(*failure)});
        }
    }
    log::info(log::target::commands, "Restore complete: {} succeeded, {} failed", result.restored.size(),
              result.failed.size());
    return result;
}

}  // namespace pairwick
