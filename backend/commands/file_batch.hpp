// What the commands that act on files share (delete_files, replace_files, restore_files): each
// path in request order is acted on once and ends either in the done list or in `failed`,
// exactly as it was sent, with one log line each; paths arrive as wire paths.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "actions/protection.hpp"
#include "commands/contract.hpp"
#include "log.hpp"

namespace pairwick {

// The C calls would silently cut a path at its first NUL and act on another file.
inline constexpr std::string_view NUL_IN_PATH = "file name contained an unexpected NUL byte";

// A wire path as log lines show it: its display text, never the escaped form's NUL.
[[nodiscard]] std::string loggable(const std::string& wire_path);

// Protected folders as the page sends them; one that does not decode protects nothing.
[[nodiscard]] actions::ProtectedFolders protected_folders_of(const std::vector<std::string>& wire_paths);

// How the log lines name the action: "Deleted: P" and "Failed to delete P: R".
struct BatchWords {
    std::string_view done;  // "Deleted"
    std::string_view verb;  // "delete"
};

// `act(path)` returns the failure reason, or none when the path was acted on.
template <class Act>
void run_batch(std::vector<std::string>& paths, const BatchWords& words, const Act& act, std::vector<std::string>& done,
               std::vector<DeleteFailure>& failed) {
    for (auto& path : paths) {
        auto failure = act(path);
        if (!failure) {
            log::debug(log::target::commands, "{}: {}", words.done, loggable(path));
            done.push_back(std::move(path));
        } else {
            log::warn(log::target::commands, "Failed to {} {}: {}", words.verb, loggable(path), *failure);
            failed.push_back(DeleteFailure{std::move(path), std::move(*failure)});
        }
    }
}

}  // namespace pairwick
