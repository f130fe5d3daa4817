// action_progress events of one batch: {"action", "done", "total"}, and while copies are compared
// byte for byte also {"bytesCompared", "bytesToCompare"}, so a long comparison of one large copy
// still moves the bar. At most one event per PROGRESS_INTERVAL, and always the batch's last.
#pragma once

#include <chrono>
#include <cstdint>
#include <string_view>

#include "commands/events.hpp"
#include "commands/file_batch.hpp"

namespace pairwick {

class ActionProgress {
public:
    // `bytes_to_compare`: what the batch's checks will compare (the files that have a kept copy);
    // 0 leaves the byte keys out.
    ActionProgress(EventEmitter& emitter, std::string_view action, std::size_t files, std::uint64_t bytes_to_compare);

    // For run_batch: files done so far.
    [[nodiscard]] BatchProgress files();
    // For an actions::CompareMeter on the batch's thread.
    void compared(std::uint64_t bytes);

private:
    void send();

    EventEmitter& emitter_;
    std::string_view action_;
    std::size_t done_ = 0;
    std::size_t total_;
    std::uint64_t bytes_compared_ = 0;
    std::uint64_t bytes_to_compare_;
    std::chrono::steady_clock::time_point last_sent_{};
};

}  // namespace pairwick
