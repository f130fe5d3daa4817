// With the entries a deletion reported, exactly those items are put back and nothing is searched;
// without them (older callers) each path's newest item in its trashes is.
#include "commands/restore_command.hpp"

#include <unordered_map>

#include "actions/action_lock.hpp"
#include "actions/trash.hpp"
#include "log.hpp"
#include "wire_path.hpp"

namespace pairwick {

RestoreResult restore_files(RestoreRequest request, const BatchProgress& progress) {
    log::info(log::target::commands, "Restore requested for {} files", request.file_paths.size());
    const actions::ActionLock one_at_a_time;
    std::unordered_map<std::string, std::string> entry_of;  // wire entry by wire path
    if (request.entries) {
        for (auto& item : *request.entries) entry_of.insert_or_assign(std::move(item.path), std::move(item.entry));
    }
    actions::TrashRestorer restorer;
    RestoreResult result;
    const auto restore = [&](const std::string& path) -> std::optional<std::string> {
        const auto os_path = from_wire_path(path);
        if (!os_path) return std::string(actions::NOT_IN_TRASH);
        if (!request.entries) return restorer.restore(*os_path);
        const auto entry = entry_of.find(path);
        const auto os_entry = entry == entry_of.end() ? std::nullopt : from_wire_path(entry->second);
        return os_entry ? restorer.restore(*os_path, *os_entry) : std::string(actions::NOT_IN_TRASH);
    };
    run_batch(request.file_paths, {"Restored", "restore"}, restore, result.restored, result.failed, progress);
    log::info(log::target::commands, "Restore complete: {} succeeded, {} failed", result.restored.size(),
              result.failed.size());
    return result;
}

}  // namespace pairwick
