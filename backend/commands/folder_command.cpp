/*
 * Hands the picker a one-shot choice whose answer, on whichever thread it comes, becomes wire
 * paths, an empty list or none.
 */
#include "commands/folder_command.hpp"

#include <memory>
#include <utility>

#include "log.hpp"
#include "wire_path.hpp"

namespace pairwick {

void select_folders(FolderPicker& picker, FoldersDone done) {
    auto choice = std::make_unique<FolderChoice>(
        [done = std::move(done)](std::optional<std::optional<std::vector<std::string>>> answer) {
            // The outer optional is empty only when the choice was destroyed unsent; the inner one
            // holds the user's answer.
            if (!answer) {
                done(std::nullopt);
                return;
            }
            if (!*answer) {
                log::debug(log::target::commands, "Folder selection cancelled");
                // An empty list, because the dispatcher rejects none as a closed dialog channel.
                done(std::vector<std::string>{});
                return;
            }
            std::vector<std::string> folders;
            folders.reserve(answer->value().size());
            // Wire paths: a folder whose name is not UTF-8 comes escaped, so its scan finds it.
            for (const auto& folder : answer->value()) folders.push_back(to_wire_path(folder));
            log::info(log::target::commands, "Selected {} folders", folders.size());
            done(std::move(folders));
        });
    picker.pick_folders(std::string(FOLDER_PICKER_TITLE), std::move(choice));
}

}  // namespace pairwick
