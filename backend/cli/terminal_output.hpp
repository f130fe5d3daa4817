// What pairwick-cli writes: event lines, the progress bar and the fdupes-style group listing.
#pragma once

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "commands/events.hpp"
#include "records.hpp"

namespace pairwick::cli {

// Events arrive from the scan thread and the hashing workers; one lock keeps lines whole.
class TerminalEmitter final : public EventEmitter {
public:
    TerminalEmitter(bool print_events, bool progress_bar) : print_events_(print_events), progress_bar_(progress_bar) {}

    void emit(std::string_view name, std::string payload_json) override;
    // A line on standard output.
    void print_line(std::string_view text);
    // A line on standard output that `write` writes to the stream it is given.
    void print_line_with(const std::function<void(std::FILE*)>& write);
    // Removes the progress bar from the terminal, if one is shown.
    void clear_progress();
    // A log line on standard error, written above the progress bar instead of through it.
    void write_log_line(std::string_view line);

private:
    void draw_progress(const std::string& payload_json);
    void clear_locked();

    std::mutex mutex_;
    bool print_events_;
    bool progress_bar_;
    bool bar_shown_ = false;
    std::string bar_;  // the bar's last text
    std::chrono::steady_clock::time_point hashing_since_ = std::chrono::steady_clock::now();
};

// Hashing's time left from the bytes read in `seconds`: "Less than a minute left",
// "About 12 min left", "About 2 h 5 min left"; none in the first few seconds, when a rate
// is still noise, and when nothing or everything has been read.
inline constexpr double ESTIMATE_AFTER_SECONDS = 3.0;
[[nodiscard]] std::optional<std::string> time_left_text(std::uint64_t bytes_done, std::uint64_t bytes_total,
                                                        double seconds);

// "1.5 MiB"
[[nodiscard]] std::string human_bytes(std::uint64_t bytes);
// A path as one unambiguous line: the real bytes, with backslash, control characters (C0 and C1)
// and bytes that are not UTF-8 written as escapes (\\, \n, \t, \r, \xHH), so a name cannot
// forge lines or move the cursor.
[[nodiscard]] std::string escape_for_terminal(std::string_view bytes);
// Each group: a header line with size and hash, then its files one per line (escaped); groups separated
// by a blank line; then a one-line summary.
[[nodiscard]] std::string format_groups(const ScanResult& result);
// A group's header line, "N bytes each, md5 HASH:".
[[nodiscard]] std::string group_header(const DuplicateGroup& group);
// The listing's last line: files scanned, groups, recoverable bytes, time, problems.
[[nodiscard]] std::string scan_summary(const ScanResult& result);
// The header "group,hash,size,path,modified", then a line per file: the group's number from 1,
// the path's display text, the time in decimal seconds or empty. Fields holding a comma, a
// quote, CR or LF are quoted (RFC 4180); lines end with LF.
[[nodiscard]] std::string format_csv(const ScanResult& result);

}  // namespace pairwick::cli
