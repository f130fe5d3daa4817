// The process-wide logger. The filter follows the usual directive syntax:
//   "warn,pairwick_lib::scanner=debug,pairwick_lib::hasher/regex"
// A directive applies to every target that begins with its text; the longest matching one
// decides, a later directive of the same length replacing an earlier one. A target matched by
// no directive logs nothing. A filter with no usable directive at all logs errors only.
#include "log.hpp"

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <ctime>
#include <mutex>
#include <optional>
#include <regex>
#include <shared_mutex>
#include <vector>

namespace pairwick::log {
namespace {

struct Directive {
    std::string name;  // empty: every target
    Level level;
};

struct Settings {
    // max_level_for() depends on this order.
    std::vector<Directive> directives;  // sorted by name length, shortest first
    std::optional<std::regex> message_filter;
    ColorChoice color = ColorChoice::Auto;
};

// Guards `settings`. write() takes sink_lock while holding this one, so code holding sink_lock
// must not take this lock, or two threads could deadlock.
std::shared_mutex settings_lock;
// In force until init() runs: info and above for every target.
Settings settings{{{"", Level::Info}}, std::nullopt, ColorChoice::Auto};

std::mutex sink_lock;
std::function<void(std::string_view)> sink;

// Sends one finished line to the sink, or to stderr without one. The sink runs with sink_lock
// held, so it must not log or call set_sink() itself: the mutex is not recursive.
void emit_raw(std::string_view line) {
    std::lock_guard guard(sink_lock);
    if (sink) {
        sink(line);
        return;
    }
    // One write per line, so lines of different threads never interleave.
    while (!line.empty()) {
        const ssize_t n = ::write(STDERR_FILENO, line.data(), line.size());
        // write() may accept only part of the line, so the loop goes on with the rest. On failure
        // the remainder is dropped, as there is nowhere left to report it.
        if (n <= 0) return;
        line.remove_prefix(static_cast<std::size_t>(n));
    }
}

std::string_view trim(std::string_view text) {
    const auto first = text.find_first_not_of(" \t\r\n");
    if (first == std::string_view::npos) return {};
    const auto last = text.find_last_not_of(" \t\r\n");
    return text.substr(first, last - first + 1);
}

// Matches level names in any ASCII case, independent of the locale. No value means the text is not
// a level, which lets parse_filter() read a bare word as a target name.
std::optional<Level> parse_level(std::string_view text) {
    std::string lower(text);
    std::transform(lower.begin(), lower.end(), lower.begin(),
                   [](unsigned char c) { return static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c); });
    if (lower == "off") return Level::Off;
    if (lower == "error") return Level::Error;
    if (lower == "warn") return Level::Warn;
    if (lower == "info") return Level::Info;
    if (lower == "debug") return Level::Debug;
    if (lower == "trace") return Level::Trace;
    return std::nullopt;
}

// libstdc++'s regex compiler reads repeat counts and back-references into a long without an
// overflow check (undefined behaviour past 18 digits). No useful filter needs a number that
// large, so a pattern with more than 9 digits in either place is refused up front.
bool has_oversized_number(std::string_view pattern) {
    constexpr std::size_t MAX_DIGITS = 9;
    bool in_braces = false;
    std::size_t run = 0;
    bool counting = false;
    for (std::size_t i = 0; i < pattern.size(); ++i) {
        const char c = pattern[i];
        const bool digit = c >= '0' && c <= '9';
        if (digit && counting) {
            // In "a{1234567890}" the tenth digit takes the run to 10 and the pattern is refused. A
            // comma resets the run, so both numbers in "{100,200}" are counted separately.
            if (++run > MAX_DIGITS) return true;
            continue;
        }
        run = 0;
        counting = false;
        if (c == '\\' && i + 1 < pattern.size()) {
            // Skipping the escaped character keeps "\{" from opening a repeat count. If it is a
            // digit, it is already the first digit of a back-reference, so the run starts at 1.
            ++i;
            const char next = pattern[i];
            counting = next >= '0' && next <= '9';
            run = counting ? 1 : 0;
            continue;
        }
        if (c == '{') in_braces = true;
        if (c == '}') in_braces = false;
        counting = in_braces;
    }
    return false;
}

void warn_malformed(const std::string& text) { emit_raw(fmt::format("warning: {}, ignoring it\n", text)); }

// Splits off the message filter at the first slash, then reads the comma-separated directives. A
// malformed part is reported and skipped while the rest still applies.
Settings parse_filter(std::string_view spec, ColorChoice color) {
    Settings parsed;
    parsed.color = color;

    std::string_view list = spec;
    std::optional<std::string_view> regex_text;
    if (const auto slash = spec.find('/'); slash != std::string_view::npos) {
        list = spec.substr(0, slash);
        const std::string_view rest = spec.substr(slash + 1);
        if (rest.find('/') != std::string_view::npos) {
            // The directives before the first slash still apply; only the filter is dropped.
            warn_malformed(fmt::format("invalid logging spec '{}' (too many '/'s)", spec));
        } else {
            regex_text = rest;
        }
    }

    while (!list.empty()) {
        const auto comma = list.find(',');
        const std::string_view item = trim(list.substr(0, comma));
        list = comma == std::string_view::npos ? std::string_view{} : list.substr(comma + 1);
        if (item.empty()) continue;

        const auto eq = item.find('=');
        if (eq == std::string_view::npos) {
            // A bare word is either a level for every target, as in "warn", or a target name that
            // gets everything down to trace.
            if (auto level = parse_level(item)) {
                parsed.directives.push_back({"", *level});
            } else {
                parsed.directives.push_back({std::string(item), Level::Trace});
            }
            continue;
        }
        const std::string_view name = trim(item.substr(0, eq));
        const std::string_view level_text = trim(item.substr(eq + 1));
        // In "a=b=c" the split at the first '=' leaves "b=c" as the level, so the whole item is
        // refused.
        if (level_text.find('=') != std::string_view::npos) {
            warn_malformed(fmt::format("invalid logging spec '{}'", item));
            continue;
        }
        // "name=" means the same as the bare name: trace.
        if (level_text.empty()) {
            parsed.directives.push_back({std::string(name), Level::Trace});
            continue;
        }
        if (auto level = parse_level(level_text)) {
            parsed.directives.push_back({std::string(name), *level});
        } else {
            warn_malformed(fmt::format("invalid logging spec '{}'", level_text));
        }
    }

    // This has to come before the pattern is compiled, because the overflow happens inside the
    // compiler, where no exception would report it.
    if (regex_text && has_oversized_number(*regex_text)) {
        warn_malformed("invalid regex filter - a repeat count or back-reference is too large");
    } else if (regex_text) {
        try {
            // If the constructor throws, the optional stays empty and messages are logged
            // unfiltered.
            parsed.message_filter.emplace(std::string(*regex_text));
        } catch (const std::regex_error& e) {
            warn_malformed(fmt::format("invalid regex filter - {}", e.what()));
        }
    }

    if (parsed.directives.empty()) parsed.directives.push_back({"", Level::Error});
    // The stable sort keeps directives of equal length in written order, so the backward search
    // meets the later one first.
    std::stable_sort(parsed.directives.begin(), parsed.directives.end(),
                     [](const Directive& a, const Directive& b) { return a.name.size() < b.name.size(); });
    return parsed;
}

// Walks from the longest name to the shortest and takes the first prefix match. With
// "warn,pairwick_lib::scanner=debug", scanner targets get debug and others warn. The match is
// plain text, so "pairwick_lib" would also cover "pairwick_library".
Level max_level_for(const Settings& s, std::string_view target) {
    for (auto it = s.directives.rbegin(); it != s.directives.rend(); ++it) {
        if (target.starts_with(it->name)) return it->level;
    }
    return Level::Off;
}

bool color_wanted(ColorChoice choice, bool to_terminal) {
    switch (choice) {
        case ColorChoice::Always: return true;
        case ColorChoice::Never: return false;
        case ColorChoice::Auto: break;
    }
    if (!to_terminal) return false;
    // The mere presence of NO_COLOR counts, even with an empty value. ColorChoice::Always has
    // returned before this point and overrides it.
    if (std::getenv("NO_COLOR") != nullptr) return false;
    const char* term = std::getenv("TERM");
    return term == nullptr || std::string_view(term) != "dumb";
}

std::string_view level_name(Level level) {
    switch (level) {
        case Level::Error: return "ERROR";
        case Level::Warn: return "WARN";
        case Level::Info: return "INFO";
        case Level::Debug: return "DEBUG";
        case Level::Trace: return "TRACE";
        case Level::Off: break;
    }
    return "OFF";
}

std::string_view level_color(Level level) {
    switch (level) {
        case Level::Error: return "\x1b[31m";
        case Level::Warn: return "\x1b[33m";
        case Level::Info: return "\x1b[32m";
        case Level::Debug: return "\x1b[34m";
        case Level::Trace: return "\x1b[36m";
        case Level::Off: break;
    }
    return "";
}

std::string timestamp_now() {
    const auto now = std::chrono::system_clock::now();
    // Seconds and milliseconds both derive from this one reading, so they cannot disagree: 1234567
    // ms gives second 1234 and ".567".
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count();
    const std::time_t seconds = static_cast<std::time_t>(ms / 1000);
    std::tm utc{};
    gmtime_r(&seconds, &utc);
    return fmt::format("{:04}-{:02}-{:02}T{:02}:{:02}:{:02}.{:03}Z", utc.tm_year + 1900, utc.tm_mon + 1, utc.tm_mday,
                       utc.tm_hour, utc.tm_min, utc.tm_sec, ms % 1000);
}

}  // namespace

void init(std::string_view filter, ColorChoice color) {
    // Parsing happens before the lock is taken, so compiling the regex and printing warnings hold
    // up no logging thread, which waits only for the move.
    Settings parsed = parse_filter(filter, color);
    std::unique_lock guard(settings_lock);
    settings = std::move(parsed);
}

void init_from_env(std::string_view default_filter) {
    const char* filter = std::getenv("PAIRWICK_LOG");
    const char* style = std::getenv("PAIRWICK_LOG_STYLE");
    // Any other style value leaves the choice on Auto.
    ColorChoice color = ColorChoice::Auto;
    if (style != nullptr && std::string_view(style) == "never") color = ColorChoice::Never;
    if (style != nullptr && std::string_view(style) == "always") color = ColorChoice::Always;
    // An empty variable counts as unset rather than as a filter that admits nothing.
    init(filter != nullptr && *filter != '\0' ? std::string_view(filter) : default_filter, color);
}

// An empty function brings back stderr. Since emit_raw() calls the sink under the same lock, the
// old sink is no longer running once this returns.
void set_sink(std::function<void(std::string_view line)> new_sink) {
    std::lock_guard guard(sink_lock);
    sink = std::move(new_sink);
}

bool enabled(Level level, std::string_view target) {
    if (level == Level::Off) return false;
    std::shared_lock guard(settings_lock);
    // Levels compare by verbosity, so a target allowed warn also passes error.
    return level <= max_level_for(settings, target);
}

// Formats and emits one line, applying only the message filter. The level is not checked here, so
// callers must ask enabled() first or the line appears whatever the directives say.
void write(Level level, std::string_view target, std::string_view message) {
    bool color = false;
    {
        std::shared_lock guard(settings_lock);
        // The pattern may match anywhere in the message; the target and level are not searched.
        if (settings.message_filter && !std::regex_search(message.begin(), message.end(), *settings.message_filter)) {
            return;
        }
        bool to_terminal = false;
        {
            std::lock_guard sink_guard(sink_lock);
            // With a sink installed the output does not count as a terminal, so Auto gives it
            // plain text.
            to_terminal = !sink && ::isatty(STDERR_FILENO) == 1;
        }
        color = color_wanted(settings.color, to_terminal);
    }

    std::string line;
    // Without colour the fixed parts take 35 bytes: a 24-byte timestamp, a 5-byte level and 6 for
    // brackets, spaces and newline.
    line.reserve(message.size() + target.size() + 40);
    const std::string_view dim = color ? "\x1b[2m" : "";
    const std::string_view reset = color ? "\x1b[0m" : "";
    line += dim;
    line += '[';
    line += reset;
    line += timestamp_now();
    line += ' ';
    if (color) line += level_color(level);
    line += fmt::format("{:<5}", level_name(level));
    line += reset;
    line += ' ';
    line += target;
    line += dim;
    line += ']';
    line += reset;
    line += ' ';
    for (const char c : message) {
        line += c;
        // Indents continuation lines, so they cannot be mistaken for new log entries.
        if (c == '\n') line += "    ";
    }
    line += '\n';
    // settings_lock is released by now, so a slow sink does not block init().
    emit_raw(line);
}

}  // namespace pairwick::log
