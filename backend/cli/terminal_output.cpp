#include "cli/terminal_output.hpp"

#include <glib.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

namespace pairwick::cli {

namespace {

constexpr std::size_t BAR_WIDTH = 30;

std::string plural(std::uint64_t count, std::string_view one, std::string_view many) {
    return fmt::format("{} {}", count, count == 1 ? one : many);
}

}  // namespace

void TerminalEmitter::emit(std::string_view name, std::string payload_json) {
    std::lock_guard guard(mutex_);
    if (print_events_) {
        clear_locked();
        fmt::print(stdout, R"({{"event":{},"payload":{}}})" "\n", dump_compact(Json(name)), payload_json);
        std::fflush(stdout);
    }
    if (!progress_bar_) return;
    if (name == event::scan_progress) {
        draw_progress(payload_json);
    } else {
        clear_locked();
    }
}

void TerminalEmitter::print_line(std::string_view text) {
    // Written as it is: fmt::print would first copy the text into a buffer of its own.
    print_line_with([text](std::FILE* out) { std::fwrite(text.data(), 1, text.size(), out); });
}

void TerminalEmitter::print_line_with(const std::function<void(std::FILE*)>& write) {
    std::lock_guard guard(mutex_);
    clear_locked();
    write(stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

void TerminalEmitter::clear_progress() {
    std::lock_guard guard(mutex_);
    clear_locked();
}

void TerminalEmitter::write_log_line(std::string_view line) {
    std::lock_guard guard(mutex_);
    const bool redraw = bar_shown_;
    clear_locked();
    std::fwrite(line.data(), 1, line.size(), stderr);
    if (redraw) {
        fmt::print(stderr, "{}", bar_);
        bar_shown_ = true;
    }
    std::fflush(stderr);
}

void TerminalEmitter::clear_locked() {
    if (!bar_shown_) return;
    fmt::print(stderr, "\r\033[K");
    std::fflush(stderr);
    bar_shown_ = false;
}

void TerminalEmitter::draw_progress(const std::string& payload_json) {
    const auto progress = nlohmann::json::parse(payload_json, nullptr, false);
    if (!progress.is_object()) return;
    const auto phase = progress.value("currentPhase", std::string());
    const auto done = progress.value("filesScanned", std::uint64_t{0});
    const auto total_field = progress.find("filesTotal");
    const std::uint64_t total =
        total_field != progress.end() && total_field->is_number() ? total_field->get<std::uint64_t>() : 0;

    std::string line;
    if (phase == "counting") {
        line = "Counting files...";
    } else if (phase == "grouping") {
        line = fmt::format("Grouping {} by size...", plural(done, "file", "files"));
        hashing_since_ = std::chrono::steady_clock::now();
    } else if (phase == "hashing") {
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - hashing_since_).count();
        const auto bytes_total = progress.value("bytesTotal", std::uint64_t{0});
        if (bytes_total > 0) {
            // Bytes move inside a large file, where the file count stands still.
            const auto bytes_done = std::min(progress.value("bytesHashed", std::uint64_t{0}), bytes_total);
            const auto filled = static_cast<std::size_t>(static_cast<double>(bytes_done) / static_cast<double>(bytes_total) *
                                                         static_cast<double>(BAR_WIDTH));
            line = fmt::format("Hashing [{:#<{}}{:-<{}}] {}/{} files, {} of {}", "", filled, "", BAR_WIDTH - filled, done,
                               total, human_bytes(bytes_done), human_bytes(bytes_total));
            if (const auto left = time_left_text(bytes_done, bytes_total, seconds)) line += ", " + *left;
        } else {
            const auto filled = total == 0 ? BAR_WIDTH : static_cast<std::size_t>(done * BAR_WIDTH / total);
            const auto rate = seconds > 0 ? static_cast<std::uint64_t>(static_cast<double>(done) / seconds) : 0;
            line = fmt::format("Hashing [{:#<{}}{:-<{}}] {}/{} files, {} files/s", "", filled, "", BAR_WIDTH - filled,
                               done, total, rate);
        }
    } else if (phase == "finalizing") {
        line = "Finalizing...";
    } else {
        clear_locked();
        return;
    }
    bar_ = std::move(line);
    fmt::print(stderr, "\r\033[K{}", bar_);
    std::fflush(stderr);
    bar_shown_ = true;
}

std::string human_bytes(std::uint64_t bytes) {
    constexpr std::array<std::string_view, 5> units = {"KiB", "MiB", "GiB", "TiB", "PiB"};
    if (bytes < 1024) return fmt::format("{} B", bytes);
    double value = static_cast<double>(bytes) / 1024.0;
    std::size_t unit = 0;
    while (value >= 1024.0 && unit + 1 < units.size()) {
        value /= 1024.0;
        ++unit;
    }
    return fmt::format("{:.1f} {}", value, units[unit]);
}

std::optional<std::string> time_left_text(std::uint64_t bytes_done, std::uint64_t bytes_total, double seconds) {
    if (seconds < ESTIMATE_AFTER_SECONDS || bytes_done == 0 || bytes_done >= bytes_total) return std::nullopt;
    const double left =
        seconds * static_cast<double>(bytes_total - bytes_done) / static_cast<double>(bytes_done);
    if (left < 60) return std::string("Less than a minute left");
    const auto minutes = static_cast<std::uint64_t>(std::ceil(left / 60));
    if (minutes < 60) return fmt::format("About {} min left", minutes);
    return fmt::format("About {} h {} min left", minutes / 60, minutes % 60);
}

std::string escape_for_terminal(std::string_view bytes) {
    std::string out;
    out.reserve(bytes.size());
    const auto hex = [&](unsigned char byte) { out += fmt::format("\\x{:02x}", byte); };
    while (!bytes.empty()) {
        const char* valid_end = nullptr;
        g_utf8_validate(bytes.data(), static_cast<gssize>(bytes.size()), &valid_end);
        std::string_view valid = bytes.substr(0, static_cast<std::size_t>(valid_end - bytes.data()));
        bytes.remove_prefix(valid.size());
        while (!valid.empty()) {
            const auto c = static_cast<unsigned char>(valid.front());
            // C1 controls (U+0080..U+009F) are two bytes, C2 80..C2 9F: a terminal may obey them.
            if (c == 0xc2 && valid.size() > 1 && static_cast<unsigned char>(valid[1]) <= 0x9f) {
                hex(c);
                hex(static_cast<unsigned char>(valid[1]));
                valid.remove_prefix(2);
                continue;
            }
            if (c == '\\') {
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

std::string format_groups(const ScanResult& result) {
    std::string out;
    for (const auto& group : result.duplicate_groups) {
        out += group_header(group) + '\n';
        for (const auto& file : group.files) out += fmt::format("{}\n", escape_for_terminal(file.os_path()));
        out += '\n';
    }
    return out + scan_summary(result);
}

std::string scan_summary(const ScanResult& result) {
    std::string out = fmt::format("{} scanned: {} ({} duplicates), {} recoverable ({} bytes), {} ms",
                                  plural(result.total_files_scanned, "file", "files"),
                                  plural(result.duplicate_groups.size(), "group", "groups"),
                                  result.total_duplicates_found, human_bytes(result.total_wasted_space),
                                  result.total_wasted_space, result.duration_ms);
    if (!result.errors.empty()) out += fmt::format(", {} (see the log)", plural(result.errors.size(), "problem", "problems"));
    return out;
}

}  // namespace pairwick::cli

namespace pairwick::cli {

namespace {

std::string csv_field(std::string_view text) {
    if (text.find_first_of(",\"\r\n") == std::string_view::npos) return std::string(text);
    std::string out = "\"";
    for (const char c : text) {
        if (c == '"') out += '"';
        out += c;
    }
    return out + '"';
}

}  // namespace

std::string format_csv(const ScanResult& result) {
    std::string out = "group,hash,size,path,modified\n";
    std::size_t number = 0;
    for (const auto& group : result.duplicate_groups) {
        ++number;
        for (const auto& file : group.files) {
            out += fmt::format("{},{},{},{},{}\n", number, group.hash, file.size, csv_field(file.path),
                               file.modified ? std::to_string(*file.modified) : std::string());
        }
    }
    return out;
}

}  // namespace pairwick::cli
