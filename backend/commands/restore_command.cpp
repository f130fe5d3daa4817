#include "commands/restore_command.hpp"

#include "actions/trash.hpp"
#include "commands/file_batch.hpp"
#include "log.hpp"
#include "wire_path.hpp"

namespace pairwick {

RestoreResult restore_files(RestoreRequest request) {
    log::info(log::target::commands, "Restore requested for {} files", request.file_paths.size());
    RestoreResult result;
    const auto restore = [](const std::string& path) -> std::optional<std::string> {
        const auto os_path = from_wire_path(path);
        return os_path ? actions::restore_from_trash(*os_path) : std::string(actions::NOT_IN_TRASH);
    };
    run_batch(request.file_paths, {"Restored", "restore"}, restore, result.restored, result.failed);
    log::info(log::target::commands, "Restore complete: {} succeeded, {} failed", result.restored.size(),
              result.failed.size());
    return result;
}

}  // namespace pairwick
