/*
 * Admits one scan at a time. The atomic is_scanning is the gate and the lock guards only the
 * identifier, so a caller that got an identifier must call end_scan, or every later begin_scan
 * returns none.
 */
#include "state.hpp"

#include <chrono>
#include <mutex>

#include <fmt/format.h>

namespace pairwick {

std::uint64_t wall_clock_ms() {
    const auto since_epoch = std::chrono::system_clock::now().time_since_epoch();
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(since_epoch).count();
    return ms < 0 ? 0 : static_cast<std::uint64_t>(ms);
}

std::optional<std::string> AppState::begin_scan() {
    bool expected = false;
    // Test and set in one step: with a separate load and store, two callers could both be
    // admitted.
    if (!is_scanning.compare_exchange_strong(expected, true)) return std::nullopt;

    auto id = fmt::format("scan_{}", wall_clock_ms());
    {
        std::unique_lock guard(lock_);
        current_scan_id_ = id;
    }
    // A cancel request that raced with the admission belongs to no scan: drop it.
    cancel_requested.store(false);
    return id;
}

void AppState::end_scan() {
    is_scanning.store(false);
    cancel_requested.store(false);
    std::unique_lock guard(lock_);
    current_scan_id_.reset();
}

std::optional<std::string> AppState::current_scan_id() const {
    std::shared_lock guard(lock_);
    return current_scan_id_;
}

}  // namespace pairwick
