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
// What is done to every copy but the kept one of each group.
enum class Cleanup { None, Delete, Link, Clone };

struct CliRequest {
    Action action = Action::Scan;
    Output output = Output::Groups;
    ScanOptions options;
    Cleanup cleanup = Cleanup::None;
    bool use_trash = false;  // --delete only
    bool dry_run = false;
    actions::KeepRule keep = actions::KeepRule::First;
    std::vector<std::string> protected_folders;  // as given: the operating system's bytes
    std::vector<std::string> preferred_folders;  // --prefer, in order: copies there are kept first
    std::optional<std::string> report;            // --from: act on this saved --json report instead of scanning
    std::optional<std::string> file_list;         // --files-from: scan exactly these files ("-": standard input)
    bool file_list_nul = false;                   // the list is NUL-separated (-0 with --files-from)
    bool assume_yes = false;   // act without asking
    bool quiet = false;        // no progress line
    int verbosity = 0;         // each -v admits one more log level above warnings
    bool print0 = false;       // the listing as NUL-terminated real paths
    bool omit_first = false;   // the listing without each group's first file
    bool clear_cache = false;  // --cache-clear: the fingerprint cache goes first (alone: Action::ClearCache)
};

// The log filter the -v count asks for: "warn", "info", "debug", then "trace".
[[nodiscard]] std::string_view log_filter_for(int verbosity);

struct UsageError {
    std::string message;
    // A --options value the command decoder refused: the message is the command's own
    // rejection text and is printed as it is.
    bool rejected_options = false;
};

// argv without the program name.
[[nodiscard]] std::variant<CliRequest, UsageError> parse_command_line(const std::vector<std::string_view>& args);

// "1024", "4K", "10m", "2G": bytes with an optional 1024-based suffix; none when malformed or too large.
[[nodiscard]] std::optional<std::uint64_t> parse_size(std::string_view text);

[[nodiscard]] std::string usage_text();

}  // namespace pairwick::cli
