// The scan state shared between commands: one scan at a time, and its cancel request.
#pragma once

#include <atomic>
#include <cstdint>
#include <optional>
#include <shared_mutex>
#include <string>

namespace pairwick {

// Whole milliseconds since 1970-01-01 UTC by the wall clock; 0 when the clock reads an earlier time.
[[nodiscard]] std::uint64_t wall_clock_ms();

class AppState {
public:
    // Admits a scan: its identifier, or none when a scan is already running.
    [[nodiscard]] std::optional<std::string> begin_scan();
    void end_scan();

    std::atomic<bool> is_scanning{false};
    std::atomic<bool> cancel_requested{false};

    [[nodiscard]] std::optional<std::string> current_scan_id() const;

private:
    mutable std::shared_mutex lock_;
    std::optional<std::string> current_scan_id_;
};

}  // namespace pairwick
