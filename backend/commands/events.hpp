// Where commands send their events; the desktop shell, the CLI and tests each provide one.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "records.hpp"

namespace pairwick {

namespace event {
inline constexpr std::string_view scan_progress = "scan_progress";
inline constexpr std::string_view scan_finished = "scan_finished";
inline constexpr std::string_view scan_error = "scan_error";
inline constexpr std::string_view scan_cancelled = "scan_cancelled";
// {"action": "delete" | "trash" | "replace" | "restore" | "removeFolders", "done": N, "total": M}
// while delete_files, replace_files, restore_files or remove_empty_folders runs; while copies are
// compared byte for byte also "bytesCompared" and "bytesToCompare" (see action_progress.hpp).
inline constexpr std::string_view action_progress = "action_progress";
// While the folders are walked: {"filesFound":N,"foldersFound":M}, at most one per 100 ms.
inline constexpr std::string_view walk_progress = "walk_progress";
}  // namespace event

class EventEmitter {
public:
    virtual ~EventEmitter() = default;
    // Safe from any thread; a failed emission is the emitter's problem, never the caller's.
    virtual void emit(std::string_view event, std::string payload_json) = 0;
    // A scan's result as the payload of `event`. By default its whole text goes to emit(); an
    // emitter may instead hand it on in parts while they are written. Returns the number under
    // which the emitter keeps the value for the reply of the call that sent it, or 0 when it
    // keeps nothing (the reply then carries the text).
    virtual std::uint64_t emit_result(std::string_view event, const ScanResult& result) {
        emit(event, to_json_text(result));
        return 0;
    }
    // A problem of the running scan as it is met, from the walking thread or a hashing worker;
    // the result lists it again at the end. An emitter that names problems at once takes it.
    virtual void scan_problem(const ScanErrorEntry& /*problem*/) {}
};

}  // namespace pairwick
