// The scan command and its companions: cancel_scan and the hashing-progress reporter.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <variant>

#include "app_error.hpp"
#include "commands/events.hpp"
#include "hasher/hasher.hpp"
#include "records.hpp"
#include "scan_options.hpp"
#include "state.hpp"

namespace pairwick {

// Emits one scan_progress event; a failed emission is ignored.
void emit_progress(EventEmitter& emitter, const ScanProgress& progress);
void emit_progress(EventEmitter& emitter, std::uint64_t files_scanned, std::optional<std::uint64_t> files_total,
                   ScanPhase phase, std::optional<std::string> message = std::nullopt);

// The hasher's progress hook: at most one "hashing" event per 100 ms across all workers.
// The read and the store of the last emission time are separate atomic operations, so two
// workers finishing in the same instant may both emit; that is allowed and cheaper than a CAS loop.
//
// Given the bytes to hash, it also counts bytes as they are read and sends them with each report
// (`bytesHashed`, `bytesTotal`), and the bytes alone may send a report under the same throttle,
// so progress moves while one large file is read.
class ProgressReporter final : public ProgressHook {
public:
    using Clock = std::function<std::uint64_t()>;  // wall-clock ms since 1970

    ProgressReporter(EventEmitter& emitter, const AppState& state, std::uint64_t total, Clock now_ms = wall_clock_ms,
                     std::optional<std::uint64_t> bytes_total = std::nullopt);

    void report(std::uint64_t processed) override;
    void bytes_read(std::uint64_t count) override;
    void failed(const FileInfo& file, const std::string& error) override;
    // Only for a reporter given a byte total to begin with.
    void bytes_to_read(std::uint64_t total) override;

private:
    void maybe_emit(std::uint64_t processed);

    EventEmitter& emitter_;
    std::atomic<std::uint64_t> last_emit_ms_{0};  // 0: the first report always passes
    const AppState& state_;
    std::uint64_t total_;
    Clock now_ms_;
    bool counts_bytes_;
    std::atomic<std::uint64_t> bytes_total_;
    std::atomic<std::uint64_t> bytes_hashed_{0};
    std::atomic<std::uint64_t> processed_{0};  // the highest count reported so far
};

inline constexpr std::uint64_t PROGRESS_INTERVAL_MS = 100;

// Runs one whole scan. Every admitted scan sends exactly one closing event (scan_finished,
// scan_cancelled or scan_error) before this returns; a refused one sends nothing.
[[nodiscard]] Result<ScanResult> start_scan(const ScanOptions& options, EventEmitter& emitter, AppState& state);

// Asks the running scan to stop; does not wait for it. NoActiveScan when no scan runs.
[[nodiscard]] Result<std::monostate> cancel_scan(AppState& state);

}  // namespace pairwick
