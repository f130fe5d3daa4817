#include "commands/folder_command.hpp"

#include <memory>
#include <utility>

#include <glib.h>

#include "log.hpp"

namespace pairwick {

namespace {

// Display text: ill-formed UTF-8 becomes U+FFFD, valid text (astral characters included) is kept.
std::string display_text(const std::string& path) {
    if (g_utf8_validate(path.data(), static_cast<gssize>(path.size()), nullptr)) return path;
    gchar* valid = g_utf8_make_valid(path.data(), static_cast<gssize>(path.size()));
    std::string out(valid);
    g_free(valid);
    return out;
}

}  // namespace

void select_folders(FolderPicker& picker, FoldersDone done) {
    auto choice = std::make_unique<FolderChoice>(
        [done = std::move(done)](std::optional<std::optional<std::vector<std::string>>> answer) {
            if (!answer) {
                done(std::nullopt);
                return;
            }
            if (!*answer) {
                log::debug(log::target::commands, "Folder selection cancelled");
                done(std::vector<std::string>{});
                return;
            }
            std::vector<std::string> folders;
            folders.reserve(answer->value().size());
            for (const auto& folder : answer->value()) folders.push_back(display_text(folder));
            log::info(log::target::commands, "Selected {} folders", folders.size());
            done(std::move(folders));
        });
    picker.pick_folders(std::string(FOLDER_PICKER_TITLE), std::move(choice));
}

}  // namespace pairwick
