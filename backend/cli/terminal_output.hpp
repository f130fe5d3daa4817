// What pairwick-cli writes: event lines, the progress bar and the fdupes-style group listing.
#pragma once

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "cli/cli_options.hpp"
#include "commands/events.hpp"
#include "records.hpp"

namespace pairwick::cli {

// Events arrive from the scan thread, the walk reporter and the hashing workers; one lock keeps
// lines whole. The progress line is one line on standard error, never wider than the terminal,
// cleared before anything else is written and drawn again after a log line.
class TerminalEmitter final : public EventEmitter {
public:
    TerminalEmitter(bool print_events, bool progress_bar, std::size_t width = 80)
        : print_events_(print_events), progress_bar_(progress_bar), width_(width) {}

    void emit(std::string_view name, std::string payload_json) override;
    // Written to standard output as it is made, when events are printed; never held whole.
    std::uint64_t emit_result(std::string_view name, const ScanResult& result) override;
    // A line on standard output.
    void print_line(std::string_view text);
    // A line on standard output that `write` writes to the stream it is given.
    void print_line_with(const std::function<void(std::FILE*)>& write);
    // Bytes on standard output as they are.
    void print_bytes(std::string_view bytes);
    // The error number of the first write to standard output that failed; 0 while none has.
    [[nodiscard]] int write_error();
    // Removes the progress bar from the terminal, if one is shown.
    void clear_progress();
    // A log line on standard error, written above the progress bar instead of through it.
    void write_log_line(std::string_view line);
    // Names the problem on standard error as "pairwick-cli: " and its problem_line, at once.
    void scan_problem(const ScanErrorEntry& problem) override;
    // Names those of the result's problems that were not named while the scan ran.
    void name_remaining_problems(const std::vector<ScanErrorEntry>& problems);
    // The terminal's new width in columns: the line is fitted again. A narrower terminal has
    // rewrapped the line shown (as VTE, tmux and kitty do), so the rows it now takes are cleared.
    void set_width(std::size_t width);
    // Ctrl-C: the line says "Stopping…" until it is cleared, and progress no longer redraws it.
    // The terminal's echo of "^C" may have pushed the cursor onto a row of its own: that is
    // cleared too.
    void show_stopping();

private:
    void draw_progress(std::string_view name, const std::string& payload_json);
    void show_locked(std::string line);
    void write_above_locked(std::string_view line);
    void clear_locked();
    void flush_locked();

    std::mutex mutex_;
    bool print_events_;
    bool progress_bar_;
    std::size_t width_;
    bool bar_shown_ = false;
    bool walk_counted_ = false;  // a walk count replaced "Counting files..."
    bool stopping_ = false;
    int write_error_ = 0;
    std::string bar_;  // the bar's last text
    std::multiset<std::pair<std::string, std::string>> named_problems_;  // path and message
    std::chrono::steady_clock::time_point hashing_since_ = std::chrono::steady_clock::now();
};

// What the progress line says, and how it is shortened to fit: the first of the texts from the
// most to the least detailed that is narrower than `width` columns, else the last one cut.
// Narrower, not as wide: a line that reaches the last column makes some terminals wrap.
[[nodiscard]] std::string fit_line(const std::vector<std::string>& texts, std::size_t width);
[[nodiscard]] std::string walk_line(std::uint64_t files, std::uint64_t folders, std::size_t width);
struct HashingProgress {
    std::uint64_t files_done = 0;
    std::uint64_t files_total = 0;
    std::uint64_t bytes_done = 0;
    std::uint64_t bytes_total = 0;  // 0: not known, the files tell the progress
    double seconds = 0;             // since hashing began
};
[[nodiscard]] std::string hashing_line(const HashingProgress& progress, std::size_t width);

// "1,234,567"
[[nodiscard]] std::string with_separators(std::uint64_t count);
// "340 ms", "52.8 s", "1 min 12 s", "2 h 5 min"
[[nodiscard]] std::string human_duration(std::uint64_t milliseconds);

// Hashing's time left from the bytes read in `seconds`: "Less than a minute left",
// "About 12 min left", "About 2 h 5 min left"; none in the first few seconds, when a rate
// is still noise, and when nothing or everything has been read.
inline constexpr double ESTIMATE_AFTER_SECONDS = 3.0;
[[nodiscard]] std::optional<std::string> time_left_text(std::uint64_t bytes_done, std::uint64_t bytes_total,
                                                        double seconds);

// The files of each group in the order asked for: as found, by path bytes, or by modification
// time (an unknown time last); ties keep the order found.
void order_files(ScanResult& result, FileOrder order);

// A problem of the scan as a line for standard error: "cannot read folder perm/locked:
// Permission denied", "cannot read perm/f.bin: Permission denied" (also for the hasher's
// "Permission denied: perm/f.bin"), else "PATH: MESSAGE".
[[nodiscard]] std::string problem_line(const ScanErrorEntry& problem);
// The system's text for an error number, as prose: "Permission denied".
[[nodiscard]] std::string plain_os_text(int errnum);
// A message without the " (os error 13)" the engine's texts end with.
[[nodiscard]] std::string without_error_number(std::string message);

// "1.5 MiB"
[[nodiscard]] std::string human_bytes(std::uint64_t bytes);
// A path as one unambiguous line: the real bytes, with backslash, control characters (C0 and C1)
// and bytes that are not UTF-8 written as escapes (\\, \n, \t, \r, \xHH), so a name cannot
// forge lines or move the cursor.
[[nodiscard]] std::string escape_for_terminal(std::string_view bytes);
// How a text listing shows each group's files.
struct ListingStyle {
    bool omit_first = false;  // leave each group's first file out
    bool show_size = false;   // fdupes' "N bytes each:" above each set (the default listing has its header)
    bool show_time = false;   // "2026-12-16 10:15 " before each path, in local time
    // The paths' real bytes, for a pipe: only a name holding a control character (which could
    // forge a line) is escaped. Otherwise every name is escaped as escape_for_terminal does.
    bool real_names = false;
};
// Each group: a header line with size and hash, then its files one per line (escaped); groups
// separated by a blank line. The summary line is not part of it.
[[nodiscard]] std::string format_groups(const ScanResult& result, const ListingStyle& style = {});
// What `fdupes -r` prints: each group's paths one per line, each group followed by a blank line.
[[nodiscard]] std::string format_fdupes(const ScanResult& result, const ListingStyle& style);
// A group per line, its paths separated by a space; a blank or a backslash in a name is escaped
// with a backslash, as fdupes -1 does, so the line splits back into the names.
[[nodiscard]] std::string format_same_line(const ScanResult& result, const ListingStyle& style);
// The paths' real bytes, each followed by a NUL; an empty path (one more NUL) between two groups
// unless `omit_first`, which leaves each group's first file out and gives one flat list.
[[nodiscard]] std::string format_groups_print0(const ScanResult& result, bool omit_first);
// A group's header line, "N bytes each, md5 HASH:".
[[nodiscard]] std::string group_header(const DuplicateGroup& group);
// "1 byte", "14 bytes", "2,097,152 bytes".
[[nodiscard]] std::string byte_count(std::uint64_t bytes);
// The listing's last line, each count named: "3 files scanned · 1 group · 2 files in it ·
// 1 copy beyond the kept one · 14 B recoverable (14 bytes) · 52.8 s". `copies` and `bytes` are
// what a cleanup would act on, which the caller knows.
[[nodiscard]] std::string scan_summary(const ScanResult& result, std::uint64_t copies, std::uint64_t bytes);
// A line broken before its " · " separators into lines narrower than `width`, never inside a part.
[[nodiscard]] std::string wrap_at_separators(std::string_view line, std::size_t width);
// The header "group,hash,size,path,modified,rawPath", then a line per file: the group's number
// from 1, the path's display text escaped as the listing does (control characters and the
// backslash), the time in decimal seconds or empty, and for a name that is not UTF-8 the
// lossless wire form (escaped the same way, so its leading NUL reads "\x00"), else empty.
// Fields holding a comma or a quote are quoted (RFC 4180); lines end with LF.
[[nodiscard]] std::string format_csv(const ScanResult& result);
// One CSV field: the text escaped as the listing escapes it, quoted when it holds a comma or a quote.
[[nodiscard]] std::string csv_field(std::string_view bytes);

}  // namespace pairwick::cli
