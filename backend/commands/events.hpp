// Where commands send their events; the desktop shell, the CLI and tests each provide one.
#pragma once

#include <string>
#include <string_view>

namespace pairwick {

namespace event {
inline constexpr std::string_view scan_progress = "scan_progress";
inline constexpr std::string_view scan_finished = "scan_finished";
inline constexpr std::string_view scan_error = "scan_error";
inline constexpr std::string_view scan_cancelled = "scan_cancelled";
// {"action": "delete" | "trash" | "replace" | "restore", "done": N, "total": M} while
// delete_files, replace_files or restore_files runs.
inline constexpr std::string_view action_progress = "action_progress";
// While the folders are walked: {"filesFound":N,"foldersFound":M}, at most one per 100 ms.
inline constexpr std::string_view walk_progress = "walk_progress";
}  // namespace event

class EventEmitter {
public:
    virtual ~EventEmitter() = default;
    // Safe from any thread; a failed emission is the emitter's problem, never the caller's.
    virtual void emit(std::string_view event, std::string payload_json) = 0;
};

}  // namespace pairwick
