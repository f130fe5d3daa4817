// The command line of pairwick-cli, read into a scan request and an output mode.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "scan_options.hpp"

namespace pairwick::cli {

enum class Action { Scan, Help, Version };
enum class Output { Groups, Json, Events };

struct CliRequest {
    Action action = Action::Scan;
    Output output = Output::Groups;
    ScanOptions options;
};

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
