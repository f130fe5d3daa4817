/*
 * Writes what the command shows: event lines and listings on standard output, the progress line,
 * log lines and problems on standard error. The emitter's public methods hold one mutex while they
 * write, and its private ones rely on the caller to hold it. A shown bar is wiped before other
 * text goes out; bar_ keeps its text, so the same bar can follow a log line. Progress payloads
 * become counts, then candidate texts, and the fullest that fits is drawn. The free functions keep
 * no state and turn scan results into listings, CSV and a summary.
 */
#include "cli/terminal_output.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>

#include <sys/stat.h>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "cli/folder_copies_text.hpp"
#include "scanner/utf8.hpp"
#include "wire_path.hpp"

namespace pairwick::cli {

// The payload is pasted into the line as it stands, so it must already be valid JSON; only the
// name is quoted here. With the bar on, an event other than the two progress ones removes it.
void TerminalEmitter::emit(std::string_view name, std::string payload_json) {
    std::lock_guard guard(mutex_);
    if (print_events_) {
        clear_locked();
        fmt::print(stdout, R"({{"event":{},"payload":{}}})" "\n", dump_compact(Json(name)), payload_json);
        std::fflush(stdout);
    }
    if (!progress_bar_) return;
    if (name == event::scan_progress || name == event::walk_progress) {
        draw_progress(name, payload_json);
    } else {
        clear_locked();
    }
}

std::uint64_t TerminalEmitter::emit_result(std::string_view name, const ScanResult& result) {
    std::lock_guard guard(mutex_);
    clear_locked();
    if (print_events_) {
        // The object opened here is closed by the "}\n" below. The lock is held across all three
        // writes, so no other line can land inside it.
        fmt::print(stdout, R"({{"event":{},"payload":)", dump_compact(Json(name)));
        write_json_text(stdout, result);
        std::fputs("}\n", stdout);
        std::fflush(stdout);
    }
    return 0;
}

void TerminalEmitter::print_line(std::string_view text) {
    // Written as it is: fmt::print would first copy the text into a buffer of its own.
    print_line_with([text](std::FILE* out) { std::fwrite(text.data(), 1, text.size(), out); });
}

// `write` runs with the mutex held, and std::mutex is not recursive: it must not call back into
// this emitter. The newline is added here, so `write` should not end with one.
void TerminalEmitter::print_line_with(const std::function<void(std::FILE*)>& write) {
    std::lock_guard guard(mutex_);
    clear_locked();
    write(stdout);
    std::fputc('\n', stdout);
    flush_locked();
}

void TerminalEmitter::print_bytes(std::string_view bytes) {
    std::lock_guard guard(mutex_);
    clear_locked();
    // The length is passed along, so NUL bytes in a print0 listing get through, and no newline is
    // added.
    std::fwrite(bytes.data(), 1, bytes.size(), stdout);
    flush_locked();
}

int TerminalEmitter::write_error() {
    std::lock_guard guard(mutex_);
    // Output still in the buffer has not failed yet; flushing first makes the answer cover
    // everything printed so far.
    flush_locked();
    return write_error_;
}

void TerminalEmitter::flush_locked() {
    // The stream's error flag may stem from an earlier write while this flush leaves errno alone.
    // Zeroing errno first keeps a stale number out, and EIO then stands for the unknown cause.
    // Once write_error_ is set, later failures do not replace it.
    errno = 0;
    if ((std::fflush(stdout) != 0 || std::ferror(stdout) != 0) && write_error_ == 0) write_error_ = errno != 0 ? errno : EIO;
}

void TerminalEmitter::clear_progress() {
    std::lock_guard guard(mutex_);
    clear_locked();
}

void TerminalEmitter::write_log_line(std::string_view line) {
    std::lock_guard guard(mutex_);
    // The line must bring its own newline: none is added, and a redrawn bar starts with whatever
    // row the cursor is on.
    write_above_locked(line);
}

void TerminalEmitter::scan_problem(const ScanErrorEntry& problem) {
    // Built before the lock is taken, because problem_line may call lstat and other threads should
    // not wait for the disk.
    const std::string line = fmt::format("pairwick-cli: {}\n", problem_line(problem));
    std::lock_guard guard(mutex_);
    named_problems_.emplace(problem.path, problem.message);
    write_above_locked(line);
}

void TerminalEmitter::name_remaining_problems(const std::vector<ScanErrorEntry>& problems) {
    std::lock_guard guard(mutex_);
    for (const auto& problem : problems) {
        if (const auto named = named_problems_.find({problem.path, problem.message}); named != named_problems_.end()) {
            // Erasing by iterator drops one entry, not all equal ones. A problem named once during
            // the scan but listed twice in the result is therefore printed one more time.
            named_problems_.erase(named);
            continue;
        }
        write_above_locked(fmt::format("pairwick-cli: {}\n", problem_line(problem)));
    }
}

void TerminalEmitter::write_above_locked(std::string_view line) {
    // Remembered first, since clear_locked resets bar_shown_ but leaves the text in bar_.
    const bool redraw = bar_shown_;
    clear_locked();
    std::fwrite(line.data(), 1, line.size(), stderr);
    if (redraw) {
        fmt::print(stderr, "{}", bar_);
        bar_shown_ = true;
    }
    std::fflush(stderr);
}

namespace {

// Rounds up: 100 columns at width 80 give (100 + 79) / 80 = 2 rows. A width of 0 counts as one row
// instead of dividing by zero.
std::size_t rows_taken(std::size_t columns, std::size_t width) {
    return width == 0 || columns == 0 ? 1 : (columns + width - 1) / width;
}

}  // namespace

void TerminalEmitter::set_width(std::size_t width) {
    std::lock_guard guard(mutex_);
    const std::size_t old_width = width_;
    width_ = width;
    if (!bar_shown_ || width_ >= old_width) return;  // a wider terminal gets the richer text with the next event
    // The cursor is at the end of the line, on the last of the rows it was rewrapped into.
    std::string clear = "\r\033[K";
    // One row is already cleared, so the loop starts at 1 and goes up for the rest. A bar of 70
    // columns narrowed from 80 to 30 takes 3 rows, so it climbs twice; the text is then cut to 29
    // columns.
    for (std::size_t row = 1; row < rows_taken(bar_.size(), width_); ++row) clear += "\033[A\033[K";
    std::fputs(clear.c_str(), stderr);
    bar_shown_ = false;
    show_locked(fit_line({bar_}, width_));
}

void TerminalEmitter::show_stopping() {
    std::lock_guard guard(mutex_);
    if (!progress_bar_) return;
    std::string clear = "\r\033[K";
    // The echo takes two columns: a bar of 79 at width 80 makes 81, so the cursor is one row
    // further down and the bar's own row must be wiped as well.
    if (bar_shown_ && bar_.size() + 2 > width_) clear += "\033[A\r\033[K";  // "^C" went past the last column
    std::fputs(clear.c_str(), stderr);
    bar_shown_ = false;
    // From here on draw_progress returns at once, so late events from the workers cannot overwrite
    // the text. Nothing sets this back.
    stopping_ = true;
    show_locked("Stopping\u2026");
}

void TerminalEmitter::clear_locked() {
    // With no bar on screen this writes nothing, so callers can use it unconditionally without
    // erasing a row that is not the bar's.
    if (!bar_shown_) return;
    fmt::print(stderr, "\r\033[K");
    std::fflush(stderr);
    bar_shown_ = false;
}

void TerminalEmitter::show_locked(std::string line) {
    bar_ = std::move(line);
    // Returning to column 0 and erasing the row first keeps the tail of a longer old text from
    // showing. This works on one row only, so the line must already fit the terminal.
    fmt::print(stderr, "\r\033[K{}", bar_);
    std::fflush(stderr);
    bar_shown_ = true;
}

void TerminalEmitter::draw_progress(std::string_view name, const std::string& payload_json) {
    if (stopping_) return;
    // Parsing with exceptions off yields a discarded value for bad JSON, which is not an object,
    // so such a payload leaves the bar as it was.
    const auto progress = nlohmann::json::parse(payload_json, nullptr, false);
    if (!progress.is_object()) return;
    if (name == event::walk_progress) {
        walk_counted_ = true;
        show_locked(walk_line(progress.value("filesFound", std::uint64_t{0}), progress.value("foldersFound", std::uint64_t{0}),
                              width_));
        return;
    }
    const auto phase = progress.value("currentPhase", std::string());
    const auto done = progress.value("filesScanned", std::uint64_t{0});
    // Looked up by hand because value() throws when the key is present with an unfitting type such
    // as null; here a non-number simply counts as 0.
    const auto total_field = progress.find("filesTotal");
    const std::uint64_t total =
        total_field != progress.end() && total_field->is_number() ? total_field->get<std::uint64_t>() : 0;

    if (phase == "counting") {
        walk_counted_ = false;
        show_locked(fit_line({"Counting files..."}, width_));
    } else if (phase == "grouping") {
        // Each grouping event restarts the clock, so the hashing rate and time left are measured
        // from the last one before hashing. Without any, the clock runs from the emitter's
        // construction.
        hashing_since_ = std::chrono::steady_clock::now();
        show_locked(fit_line({fmt::format("Grouping {} {} by size...", with_separators(done), done == 1 ? "file" : "files"),
                              "Grouping..."},
                             width_));
    } else if (phase == "hashing") {
        HashingProgress hashing;
        hashing.files_done = done;
        hashing.files_total = total;
        hashing.bytes_total = progress.value("bytesTotal", std::uint64_t{0});
        // Capped so that the fraction stays at 1 or below even if more bytes were read than
        // announced.
        hashing.bytes_done = std::min(progress.value("bytesHashed", std::uint64_t{0}), hashing.bytes_total);
        hashing.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - hashing_since_).count();
        show_locked(hashing_line(hashing, width_));
    } else if (phase == "finalizing") {
        show_locked(fit_line({"Finalizing..."}, width_));
    } else {
        clear_locked();
    }
}

std::string fit_line(const std::vector<std::string>& texts, std::size_t width) {
    // A width of 0 or 1 leaves no room, and the result is then empty.
    const std::size_t room = width > 1 ? width - 1 : 0;
    for (const auto& text : texts) {
        if (text.size() <= room) return text;
    }
    // Every text here is ASCII, so a byte is a column.
    return texts.empty() ? std::string() : texts.back().substr(0, room);
}

// For 1,234 files and 5 folders the full text is 32 columns. Width 30 drops the folders, and width
// 20 leaves just "1,234 files".
std::string walk_line(std::uint64_t files, std::uint64_t folders, std::size_t width) {
    const std::string file_count = fmt::format("{} {}", with_separators(files), files == 1 ? "file" : "files");
    return fit_line({fmt::format("Scanning: {}, {} {}", file_count, with_separators(folders),
                                 folders == 1 ? "folder" : "folders"),
                     "Scanning: " + file_count, file_count},
                    width);
}

std::string hashing_line(const HashingProgress& progress, std::size_t width) {
    // Bytes measure the progress when their total is known, else files do. With no files at all
    // the fraction is 1.0, which avoids 0 / 0 and reads as finished.
    const bool by_bytes = progress.bytes_total > 0;
    const double fraction =
        by_bytes ? static_cast<double>(progress.bytes_done) / static_cast<double>(progress.bytes_total)
                 : progress.files_total == 0 ? 1.0
                                             : static_cast<double>(progress.files_done) / static_cast<double>(progress.files_total);
    const std::string files =
        fmt::format("{}/{} files", with_separators(progress.files_done), with_separators(progress.files_total));
    std::string amounts;
    std::optional<std::string> left;
    if (by_bytes) {
        amounts = fmt::format("{} of {}", human_bytes(progress.bytes_done), human_bytes(progress.bytes_total));
        left = time_left_text(progress.bytes_done, progress.bytes_total, progress.seconds);
    } else {
        // A zero duration gives a rate of 0 rather than a division by zero.
        const auto rate = progress.seconds > 0 ? static_cast<std::uint64_t>(static_cast<double>(progress.files_done) / progress.seconds) : 0;
        amounts = fmt::format("{} files/s", with_separators(rate));
    }
    const std::string tail = left ? ", " + *left : std::string();
    const std::string detail = fmt::format("{}, {}{}", files, amounts, tail);
    // Cut, not rounded, so 199 of 200 files reads 99% and not 100%.
    const std::string percent = fmt::format("{}%", static_cast<int>(fraction * 100));

    // The bar takes what the words leave, between 10 and 30 cells.
    std::vector<std::string> texts;
    const std::size_t room = width > 1 ? width - 1 : 0;
    const std::size_t words = std::string_view("Hashing [] ").size() + detail.size();
    if (room >= words + 10) {
        // With 60 columns of words at width 80, room is 79 and the bar gets 19 cells. Half done
        // fills 9 of them, as 9.5 is cut, and 10 dashes follow, so the line is exactly 79 wide.
        const std::size_t cells = std::min<std::size_t>(30, room - words);
        const auto filled = std::min(cells, static_cast<std::size_t>(fraction * static_cast<double>(cells)));
        texts.push_back(fmt::format("Hashing [{:#<{}}{:-<{}}] {}", "", filled, "", cells - filled, detail));
    }
    // From here the texts shrink step by step: the bar goes first, then the amounts, then the file
    // count, then the time left. Their order matters, as fit_line takes the first that fits.
    texts.push_back("Hashing " + detail);
    texts.push_back(fmt::format("Hashing {}, {}{}", percent, files, tail));
    texts.push_back(fmt::format("Hashing {}{}", percent, tail));
    texts.push_back("Hashing " + percent);
    return fit_line(texts, width);
}

std::string with_separators(std::uint64_t count) {
    std::string digits = std::to_string(count);
    // Works from the right, so a comma already put in does not shift the later positions. For
    // 1234567 it inserts at 4 and then at 1; stopping at 3 keeps a comma from leading the number.
    for (auto at = digits.size(); at > 3; at -= 3) digits.insert(at - 3, 1, ',');
    return digits;
}

std::string human_duration(std::uint64_t milliseconds) {
    if (milliseconds < 100) return fmt::format("{} ms", milliseconds);
    // Each unit is rounded before its limit is tested, so 59,960 ms becomes 600 tenths and goes on
    // to read "1 min" instead of "60.0 s". In the same way 3,599,500 ms reads "1 h".
    const std::uint64_t tenths = (milliseconds + 50) / 100;
    if (tenths < 600) return fmt::format("{}.{} s", tenths / 10, tenths % 10);
    const std::uint64_t seconds = (milliseconds + 500) / 1000;
    if (seconds < 3600) {
        return seconds % 60 == 0 ? fmt::format("{} min", seconds / 60) : fmt::format("{} min {} s", seconds / 60, seconds % 60);
    }
    const std::uint64_t minutes = (seconds + 30) / 60;
    return minutes % 60 == 0 ? fmt::format("{} h", minutes / 60) : fmt::format("{} h {} min", minutes / 60, minutes % 60);
}

// The listings drop files[0] when asked to omit the first file, so sorting has to come before
// formatting. Hard-link sets are sorted like the groups.
void order_files(ScanResult& result, FileOrder order) {
    if (order == FileOrder::Found) return;
    const auto order_set = [order](DuplicateGroup& group) {
        if (order == FileOrder::Name) {
            std::stable_sort(group.files.begin(), group.files.end(),
                             [](const FileInfo& a, const FileInfo& b) { return a.os_path() < b.os_path(); });
        } else {
            std::stable_sort(group.files.begin(), group.files.end(), [](const FileInfo& a, const FileInfo& b) {
                // Two files without a time compare as equal in both directions, which keeps this
                // the strict ordering that stable_sort requires.
                if (a.modified.has_value() != b.modified.has_value()) return a.modified.has_value();
                return a.modified.has_value() && *a.modified < *b.modified;
            });
        }
    };
    for (auto& group : result.duplicate_groups) order_set(group);
    for (auto& set : result.hard_link_sets) order_set(set);
}

std::string plain_os_text(int errnum) {
    // The GNU function gives the untranslated text, and null for a number it does not know.
    const char* message = strerrordesc_np(errnum);
    return message != nullptr ? std::string(message) : fmt::format("Unknown error {}", errnum);
}

std::string without_error_number(std::string message) {
    const auto at = message.rfind(" (os error ");
    // Cut only when the message also ends with ")", so text following the number is not lost.
    if (at != std::string::npos && message.back() == ')') message.erase(at);
    return message;
}

std::string problem_line(const ScanErrorEntry& problem) {
    const std::string io_prefix = "IO error for operation on " + problem.path + ": ";
    if (!problem.path.empty() && problem.message.starts_with(io_prefix)) {
        const std::string reason = without_error_number(problem.message.substr(io_prefix.size()));
        struct stat st {};
        // lstat does not follow links, so a link to a folder is not called a folder. If the call
        // fails, the word is left out.
        const bool folder = ::lstat(problem.path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
        return fmt::format("cannot read {}{}: {}", folder ? "folder " : "", escape_for_terminal(problem.path), reason);
    }
    const std::string message = without_error_number(problem.message);
    // The hasher's "Permission denied: PATH", "File no longer exists: PATH".
    if (const std::string path_suffix = ": " + problem.path; !problem.path.empty() && message.ends_with(path_suffix)) {
        // The reason moves behind the path: "Permission denied: perm/f.bin" becomes "cannot read
        // perm/f.bin: Permission denied".
        return fmt::format("cannot read {}: {}", escape_for_terminal(problem.path),
                           escape_for_terminal(message.substr(0, message.size() - path_suffix.size())));
    }
    // A message that already holds the path stands alone, so the path is not named twice.
    if (problem.path.empty() || message.find(problem.path) != std::string::npos) return escape_for_terminal(message);
    return fmt::format("{}: {}", escape_for_terminal(problem.path), escape_for_terminal(message));
}

std::string human_bytes(std::uint64_t bytes) {
    constexpr std::array<std::string_view, 5> units = {"KiB", "MiB", "GiB", "TiB", "PiB"};
    if (bytes < 1024) return fmt::format("{} B", bytes);
    double value = static_cast<double>(bytes) / 1024.0;
    std::size_t unit = 0;
    // 2,097,152 bytes are divided twice and read "2.0 MiB". The second test stops at PiB, so
    // larger values keep growing in that unit.
    while (value >= 1024.0 && unit + 1 < units.size()) {
        value /= 1024.0;
        ++unit;
    }
    return fmt::format("{:.1f} {}", value, units[unit]);
}

std::optional<std::string> time_left_text(std::uint64_t bytes_done, std::uint64_t bytes_total, double seconds) {
    // These checks also guard the arithmetic below: no division by zero, and no unsigned
    // subtraction that wraps.
    if (seconds < ESTIMATE_AFTER_SECONDS || bytes_done == 0 || bytes_done >= bytes_total) return std::nullopt;
    const double left =
        seconds * static_cast<double>(bytes_total - bytes_done) / static_cast<double>(bytes_done);
    if (left < 60) return std::string("Less than a minute left");
    // Rounded up: 100 of 1,300 bytes in 10 s leave 120 s, "About 2 min left", while 121 s would
    // say 3.
    const auto minutes = static_cast<std::uint64_t>(std::ceil(left / 60));
    if (minutes < 60) return fmt::format("About {} min left", minutes);
    return fmt::format("About {} h {} min left", minutes / 60, minutes % 60);
}

std::string escape_for_terminal(std::string_view bytes) {
    std::string out;
    out.reserve(bytes.size());
    const auto hex = [&](unsigned char byte) { out += fmt::format("\\x{:02x}", byte); };
    while (!bytes.empty()) {
        // Alternates between a run of valid UTF-8 and one byte that breaks it. At least one byte
        // goes in each round, so the loop ends; the bytes "a", FF, "b" come out as a\xffb.
        std::string_view valid = bytes.substr(0, utf8_valid_prefix(bytes));
        bytes.remove_prefix(valid.size());
        while (!valid.empty()) {
            const auto c = static_cast<unsigned char>(valid.front());
            // C1 controls (U+0080..U+009F) are two bytes, C2 80..C2 9F: a terminal may obey them.
            if (c == 0xc2 && valid.size() > 1 && static_cast<unsigned char>(valid[1]) <= 0x9f) {
                // In valid UTF-8 a byte of 80 or more follows C2, so testing the upper end was
                // enough. U+0085 becomes \xc2\x85.
                hex(c);
                hex(static_cast<unsigned char>(valid[1]));
                valid.remove_prefix(2);
                continue;
            }
            if (c == '\\') {
                // Doubled so that a backslash followed by "n" in a name stays distinct from an
                // escaped newline.
                out += "\\\\";
            } else if (c == '\n') {
                out += "\\n";
            } else if (c == '\t') {
                out += "\\t";
            } else if (c == '\r') {
                out += "\\r";
            } else if (c < 0x20 || c == 0x7f) {
                hex(c);
            } else {
                out += static_cast<char>(c);
            }
            valid.remove_prefix(1);
        }
        if (!bytes.empty()) {
            hex(static_cast<unsigned char>(bytes.front()));
            bytes.remove_prefix(1);
        }
    }
    return out;
}

std::string group_header(const DuplicateGroup& group) {
    return fmt::format("{} bytes each, md5 {}:", group.size, group.hash);
}

namespace {

std::string time_text(const std::optional<std::uint64_t>& modified) {
    if (!modified) return "(unknown time)";
    const auto seconds = static_cast<std::time_t>(*modified);
    std::tm local{};
    // Fails when the year does not fit the struct; the time is then shown as unknown.
    if (::localtime_r(&seconds, &local) == nullptr) return "(unknown time)";
    char text[32];
    const auto length = std::strftime(text, sizeof text, "%Y-%m-%d %H:%M", &local);
    return std::string(text, length);
}

bool has_control_character(std::string_view bytes) {
    return std::any_of(bytes.begin(), bytes.end(), [](char c) {
        // Without the cast, a signed char of 80 or above would be negative and pass as a control
        // character, so non-ASCII names would all be escaped.
        const auto byte = static_cast<unsigned char>(c);
        return byte < 0x20 || byte == 0x7f;
    });
}

std::string path_text(const FileInfo& file, const ListingStyle& style) {
    const std::string& path = file.os_path();
    std::string out = style.show_time ? time_text(file.modified) + ' ' : std::string();
    // One control character makes the whole path escaped, its backslashes included, not just that
    // character.
    return out + (style.real_names && !has_control_character(path) ? path : escape_for_terminal(path));
}

std::string size_line(const DuplicateGroup& group) {
    return fmt::format("{} {} each:\n", group.size, group.size == 1 ? "byte" : "bytes");
}

}  // namespace

namespace {

using Heading = std::string (*)(const DuplicateGroup&);

std::string hard_links_header(const DuplicateGroup& set) {
    return fmt::format("{} {}, hard links of one file:\n", set.size, set.size == 1 ? "byte" : "bytes");
}

// The duplicate groups, then the sets of hard links (-H), each set once.
template <class Visit>
void for_each_set(const ScanResult& result, Visit visit) {
    // The flag tells the visitor whether it was given a hard-link set.
    for (const auto& group : result.duplicate_groups) visit(group, false);
    for (const auto& set : result.hard_link_sets) visit(set, true);
}

// Each set under its heading, a path per line, and a blank line after it.
std::string listed_sets(const ScanResult& result, const ListingStyle& style, Heading group_heading, Heading links_heading) {
    std::string out;
    for_each_set(result, [&](const DuplicateGroup& group, bool hard_links) {
        out += (hard_links ? links_heading : group_heading)(group);
        for (std::size_t i = style.omit_first ? 1 : 0; i < group.files.size(); ++i) {
            out += path_text(group.files[i], style);
            out += '\n';
        }
        out += '\n';
    });
    return out;
}

}  // namespace

std::string format_groups(const ScanResult& result, const ListingStyle& style) {
    // Folder copies are listed ahead of the sets. show_size has no effect here, as the headings
    // state the size anyway.
    return format_folder_copies(result) +
           listed_sets(result, style, [](const DuplicateGroup& group) { return group_header(group) + '\n'; }, hard_links_header);
}

std::string format_fdupes(const ScanResult& result, const ListingStyle& style) {
    // Both choices become a plain function pointer, so the lambda must not capture anything. The
    // one heading serves both kinds of set, which therefore look alike.
    const Heading heading = style.show_size ? size_line : [](const DuplicateGroup&) { return std::string(); };
    return listed_sets(result, style, heading, heading);
}

std::string format_same_line(const ScanResult& result, const ListingStyle& style) {
    std::string out;
    for_each_set(result, [&](const DuplicateGroup& group, bool) {
        if (style.show_size) out += size_line(group);
        const char* between = "";
        for (std::size_t i = style.omit_first ? 1 : 0; i < group.files.size(); ++i) {
            out += between;
            between = " ";
            // The escaped text already doubles each backslash; a real name only needs it here.
            const std::string& path = group.files[i].os_path();
            const bool real = style.real_names && !has_control_character(path);
            if (style.show_time) out += time_text(group.files[i].modified) + ' ';
            for (const char c : real ? path : escape_for_terminal(path)) {
                if (c == ' ' || (real && c == '\\')) out += '\\';
                out += c;
            }
        }
        out += '\n';
    });
    return out;
}

std::string format_groups_print0(const ScanResult& result, bool omit_first) {
    std::string out;
    bool first_group = true;
    for (const auto& group : result.duplicate_groups) {
        // For groups a, b and c, d the output is a, b, an empty entry, c, d, each ended by a NUL.
        // Hard-link sets are not part of this list.
        if (!first_group && !omit_first) out += '\0';
        first_group = false;
        for (std::size_t i = omit_first ? 1 : 0; i < group.files.size(); ++i) {
            out += group.files[i].os_path();
            out += '\0';
        }
    }
    return out;
}

std::string byte_count(std::uint64_t bytes) {
    return fmt::format("{} {}", with_separators(bytes), bytes == 1 ? "byte" : "bytes");
}

std::string scan_summary(const ScanResult& result, std::uint64_t copies, std::uint64_t bytes) {
    const auto groups = result.duplicate_groups.size();
    const auto in_groups = result.total_duplicates_found;
    // The parts are joined by the same " · " that wrap_at_separators splits at, so no part may
    // contain it. The arguments must keep the order of the placeholders.
    std::string out = fmt::format(
        "{} {} scanned \u00b7 {} {} \u00b7 {} {} in {} \u00b7 {} {} beyond the kept {} \u00b7 {} recoverable ({}) \u00b7 {}",
        with_separators(result.total_files_scanned), result.total_files_scanned == 1 ? "file" : "files",
        with_separators(groups), groups == 1 ? "group" : "groups", with_separators(in_groups),
        in_groups == 1 ? "file" : "files", groups == 1 ? "it" : "them", with_separators(copies),
        copies == 1 ? "copy" : "copies", groups == 1 ? "one" : "ones", human_bytes(bytes), byte_count(bytes),
        human_duration(result.duration_ms));
    if (const auto sets = result.hard_link_sets.size(); sets != 0) {
        out += fmt::format(" \u00b7 {} {} of hard links (frees nothing)", with_separators(sets), sets == 1 ? "set" : "sets");
    }
    if (result.from_cache) {
        out += fmt::format(" \u00b7 {} of {} {} from the fingerprint cache", with_separators(result.from_cache->files),
                           with_separators(result.from_cache->of), result.from_cache->of == 1 ? "file" : "files");
    }
    // "Named above" holds only if the problems were written before the summary is printed.
    if (!result.errors.empty()) {
        out += fmt::format(" \u00b7 {} {} (named above)", with_separators(result.errors.size()),
                           result.errors.size() == 1 ? "problem" : "problems");
    }
    return out;
}

std::string wrap_at_separators(std::string_view line, std::size_t width) {
    constexpr std::string_view separator = " \u00b7 ";
    // Every text here is UTF-8 of one column per code point ("·" takes two bytes).
    const auto columns = [](std::string_view text) {
        // Counts the bytes that do not continue a character (10xxxxxx), so the separator's four
        // bytes count as three columns.
        return static_cast<std::size_t>(
            std::count_if(text.begin(), text.end(), [](char c) { return (static_cast<unsigned char>(c) & 0xC0) != 0x80; }));
    };
    const std::size_t room = width > 1 ? width - 1 : 0;
    std::string out;
    std::string current;
    for (;;) {
        const auto at = line.find(separator);
        const std::string_view part = line.substr(0, at);
        if (current.empty()) {
            current = part;
        } else if (columns(current) + columns(separator) + columns(part) <= room) {
            // At width 20 the room is 19, and "3 files scanned · 1 group" needs 15 + 3 + 7 = 25,
            // so it breaks there. The newline replaces the separator, and a part that is too long
            // alone stays uncut.
            current += separator;
            current += part;
        } else {
            out += current + '\n';
            current = part;
        }
        if (at == std::string_view::npos) break;
        line.remove_prefix(at + separator.size());
    }
    return out + current;
}

}  // namespace pairwick::cli

namespace pairwick::cli {

// Escaped first, so no CR or LF is left; a comma or a quote still needs the quotes. A cell that
// starts as a spreadsheet formula would (=, +, -, @, tab, CR) gets a ' first, the usual guard.
std::string csv_field(std::string_view bytes) {
    std::string text = escape_for_terminal(bytes);
    // Tests the original first byte, because an escaped tab or CR already starts with a backslash.
    // The name =a,b ends up as "'=a,b" with the quotes around it.
    if (!bytes.empty() && std::string_view("=+-@\t\r").find(bytes.front()) != std::string_view::npos) text.insert(0, 1, '\'');
    if (text.find_first_of(",\"") == std::string::npos) return text;
    std::string out = "\"";
    for (const char c : text) {
        // A quote inside the field is doubled: a"b becomes "a""b".
        if (c == '"') out += '"';
        out += c;
    }
    return out + '"';
}

std::string format_csv(const ScanResult& result) {
    std::string out = "group,hash,size,path,modified,rawPath\n";
    std::size_t number = 0;
    for (const auto& group : result.duplicate_groups) {
        // Numbers follow the order of the duplicate groups; hard-link sets get no rows.
        ++number;
        for (const auto& file : group.files) {
            out += fmt::format("{},{},{},{},{},{}\n", number, group.hash, file.size, csv_field(file.path),
                               file.modified ? std::to_string(*file.modified) : std::string(),
                               file.os_path_bytes ? csv_field(to_wire_path(*file.os_path_bytes)) : std::string());
        }
    }
    return out;
}

}  // namespace pairwick::cli
