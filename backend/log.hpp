// The logging facade: one process-wide logger writing whole lines to standard error.
//   [2026-12-16T01:02:03.456Z INFO  pairwick_lib::commands] message
// The level filter comes from PAIRWICK_LOG (default "info"), colour from PAIRWICK_LOG_STYLE.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <utility>

#include <fmt/format.h>

namespace pairwick::log {

enum class Level { Off = 0, Error = 1, Warn = 2, Info = 3, Debug = 4, Trace = 5 };

namespace target {
inline constexpr std::string_view lib = "pairwick_lib";
inline constexpr std::string_view commands = "pairwick_lib::commands";
inline constexpr std::string_view scanner = "pairwick_lib::scanner";
inline constexpr std::string_view hasher = "pairwick_lib::hasher";
inline constexpr std::string_view duplicates = "pairwick_lib::duplicates";
}  // namespace target

enum class ColorChoice { Auto, Always, Never };

// Installs the logger from the two environment variables, with `default_filter` when
// PAIRWICK_LOG is unset or empty. Malformed directives are reported on standard error as
// "warning: ..., ignoring it" and skipped.
void init_from_env(std::string_view default_filter = "info");
// Installs the logger from explicit settings (tests).
void init(std::string_view filter, ColorChoice color);
// Where lines go (tests); nullptr restores standard error. The sink is called under the logger's
// lock, one whole line at a time, so it must not log or take a lock held around logging calls.
void set_sink(std::function<void(std::string_view line)> sink);

[[nodiscard]] bool enabled(Level level, std::string_view target);
void write(Level level, std::string_view target, std::string_view message);

template <class... Args>
void log(Level level, std::string_view target, fmt::format_string<Args...> format, Args&&... args) {
    if (enabled(level, target)) write(level, target, fmt::format(format, std::forward<Args>(args)...));
}
template <class... Args>
void error(std::string_view target, fmt::format_string<Args...> format, Args&&... args) {
    log(Level::Error, target, format, std::forward<Args>(args)...);
}
template <class... Args>
void warn(std::string_view target, fmt::format_string<Args...> format, Args&&... args) {
    log(Level::Warn, target, format, std::forward<Args>(args)...);
}
template <class... Args>
void info(std::string_view target, fmt::format_string<Args...> format, Args&&... args) {
    log(Level::Info, target, format, std::forward<Args>(args)...);
}
template <class... Args>
void debug(std::string_view target, fmt::format_string<Args...> format, Args&&... args) {
    log(Level::Debug, target, format, std::forward<Args>(args)...);
}

}  // namespace pairwick::log
