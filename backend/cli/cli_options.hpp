// The command line of pairwick-cli, read into a scan request, an output mode and, optionally, a
// cleanup of what the scan found.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "actions/keep_rule.hpp"
#include "scan_options.hpp"

namespace pairwick::cli {

enum class Action { Scan, Help, Version, ClearCache };
enum class Output { Groups, Json, Events, Csv };
// The shape of the text listing (Output::Groups): pairwick's own with a header per group, the
// bare sets fdupes prints, a set per line, or the summary alone.
enum class Listing { Default, Fdupes, SameLine, Summary };
// What is done to every copy but the kept one of each group.
enum class Cleanup { None, Delete, Link, Clone };
// The order of the files within a group: as the walk met them, by path, or by modification time.
enum class FileOrder { Found, Name, Time };

struct CliRequest {
    Action action = Action::Scan;
    Output output = Output::Groups;
    Listing listing = Listing::Default;
    ScanOptions options;
    Cleanup cleanup = Cleanup::None;
    bool use_trash = false;  // --delete only
    bool dry_run = false;
    bool ask_per_group = false;  // -d: which copies stay is asked group by group
    actions::KeepRule keep = actions::KeepRule::First;
    std::vector<std::string> protected_folders;  // as given: the operating system's bytes
    std::vector<std::string> preferred_folders;  // --prefer, in order: copies there are kept first
    std::optional<std::string> report;            // --from: act on this saved --json report instead of scanning
    std::optional<std::string> file_list;         // --files-from: scan exactly these files ("-": standard input)
    bool file_list_nul = false;                   // the list is NUL-separated (-0 with --files-from)
    bool assume_yes = false;   // act without asking
    bool quiet = false;        // no progress line
    int verbosity = 0;         // each -V admits one more log level
    bool print0 = false;       // the listing as NUL-terminated real paths
    bool omit_first = false;   // the listing without each group's first file
    bool show_size = false;    // -S: the size above each set of --format fdupes and -1
    bool show_time = false;    // -t: each file's modification time before its path
    bool hard_links = false;   // -H: the names of each hard-linked file listed as a set too
    FileOrder order = FileOrder::Found;
    bool clear_cache = false;  // --cache-clear: the fingerprint cache goes first (alone: Action::ClearCache)
};

// The log filter the -V count asks for: "off" (pairwick-cli says each failure and problem itself,
// once), then "info", "debug" and "trace".
[[nodiscard]] std::string_view log_filter_for(int verbosity);

struct UsageError {
    std::string message;
};

// argv without the program name.
[[nodiscard]] std::variant<CliRequest, UsageError> parse_command_line(const std::vector<std::string_view>& args);

// "1024", "4K", "10m", "2G": bytes with an optional 1024-based suffix; none when malformed or too large.
[[nodiscard]] std::optional<std::uint64_t> parse_size(std::string_view text);

// The known long option closest to an unknown one, for "did you mean"; none when nothing is close.
[[nodiscard]] std::optional<std::string_view> closest_long_option(std::string_view unknown);

[[nodiscard]] std::string usage_text();

}  // namespace pairwick::cli
