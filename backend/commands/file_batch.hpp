// What the commands that act on files share (delete_files, replace_files, restore_files): each
// path in request order is acted on once and ends either in the done list or in `failed`,
// exactly as it was sent, with one log line each; paths arrive as wire paths.
#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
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

// How far a batch is: called with (done, total) at most once per PROGRESS_INTERVAL while it
// runs, and once more with done == total when it ends.
using BatchProgress = std::function<void(std::size_t done, std::size_t total)>;
inline constexpr std::chrono::milliseconds PROGRESS_INTERVAL{100};

// `act(path)` returns the failure reason, or none when the path was acted on.
template <class Act>
void run_batch(std::vector<std::string>& paths, const BatchWords& words, const Act& act, std::vector<std::string>& done,
               std::vector<DeleteFailure>& failed, const BatchProgress& progress = {}) {
    using Clock = std::chrono::steady_clock;
    auto last_report = Clock::now();
    std::size_t count = 0;
    for (auto& path : paths) {
        if (progress && count > 0 && Clock::now() - last_report >= PROGRESS_INTERVAL) {
            progress(count, paths.size());
            last_report = Clock::now();
        }
        ++count;
        auto failure = act(path);
        if (!failure) {
            log::debug(log::target::commands, "{}: {}", words.done, loggable(path));
            done.push_back(std::move(path));
        } else {
            log::warn(log::target::commands, "Failed to {} {}: {}", words.verb, loggable(path), *failure);
            failed.push_back(DeleteFailure{std::move(path), std::move(*failure)});
        }
    }
    if (progress) progress(paths.size(), paths.size());
}

}  // namespace pairwick
