// Reports a walk's running count while it lasts: a thread of its own reads the counters every
// interval and emits walk_progress when they moved, so the walking thread only increments.
#pragma once

#include <chrono>
#include <cstdint>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>

#include "commands/events.hpp"
#include "scanner/walk_count.hpp"

namespace pairwick {

inline constexpr std::chrono::milliseconds WALK_PROGRESS_INTERVAL{100};

class WalkReporter {
public:
    WalkReporter(EventEmitter& emitter, const WalkCount& count,
                 std::chrono::milliseconds interval = WALK_PROGRESS_INTERVAL);
    // Stops at once: no event is emitted after it returns.
    ~WalkReporter();
    WalkReporter(const WalkReporter&) = delete;
    WalkReporter& operator=(const WalkReporter&) = delete;

private:
    void run();

    EventEmitter& emitter_;
    const WalkCount& count_;
    std::chrono::milliseconds interval_;
    std::mutex mutex_;
    std::condition_variable wake_;
    bool stopping_ = false;
    std::thread thread_;
};

// {"filesFound":N,"foldersFound":M}
[[nodiscard]] std::string walk_progress_json(std::uint64_t files, std::uint64_t folders);

}  // namespace pairwick
