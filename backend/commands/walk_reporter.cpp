/*
 * Polls two atomic counters on a background thread whose timed wait the destructor can cut short,
 * turning changes seen at a tick into one JSON event.
 */
#include "commands/walk_reporter.hpp"

#include <fmt/format.h>

namespace pairwick {

// The thread starts here, so thread_ must stay the last member declared: run() uses the others at
// once.
WalkReporter::WalkReporter(EventEmitter& emitter, const WalkCount& count, std::chrono::milliseconds interval)
    : emitter_(emitter), count_(count), interval_(interval), thread_([this] { run(); }) {}

WalkReporter::~WalkReporter() {
    {
        // Without the mutex, the flag could be set between the waiter's check and its sleep, and
        // the notify would be lost until the interval ends.
        std::lock_guard guard(mutex_);
        stopping_ = true;
    }
    wake_.notify_one();
    thread_.join();
}

void WalkReporter::run() {
    std::uint64_t files_sent = 0;
    std::uint64_t folders_sent = 0;
    std::unique_lock lock(mutex_);
    for (;;) {
        // True means stopping; a timeout yields false and falls through to a reading.
        if (wake_.wait_for(lock, interval_, [this] { return stopping_; })) return;
        const auto files = count_.files.load(std::memory_order_relaxed);
        const auto folders = count_.folders.load(std::memory_order_relaxed);
        if (files == files_sent && folders == folders_sent) continue;
        files_sent = files;
        folders_sent = folders;
        // Emitted under the lock, so the destructor cannot return while an event is on its way.
        try {
            emitter_.emit(event::walk_progress, walk_progress_json(files, folders));
        } catch (...) {  // the emitter's problem, never the walk's
        }
    }
}

std::string walk_progress_json(std::uint64_t files, std::uint64_t folders) {
    // Doubled braces print as single ones: 3 and 1 give {"filesFound":3,"foldersFound":1}.
    return fmt::format(R"({{"filesFound":{},"foldersFound":{}}})", files, folders);
}

}  // namespace pairwick
