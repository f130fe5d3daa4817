// pairwick [--automation] [FOLDER...] | --help | --version
#pragma once

#include <filesystem>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace pairwick::app {

struct CommandLine {
    enum class Action { Run, Help, Version, Error };
    Action action = Action::Run;
    std::vector<std::string> folders;  // absolute, in the order given
    bool automation = false;           // let WebKitWebDriver drive the window (tests)
    std::string error;                 // for Action::Error
};

// `args` excludes the program name. Relative folders are made absolute against `cwd`.
[[nodiscard]] CommandLine parse_command_line(std::span<const std::string_view> args,
                                             const std::filesystem::path& cwd);

[[nodiscard]] std::string usage_text();

}  // namespace pairwick::app
