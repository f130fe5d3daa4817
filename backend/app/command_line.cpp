/*
 * Turns the arguments into an action, an automation flag and a list of absolute folders, and holds
 * the help text. Parsing touches no files: whether a folder exists is not checked here. Options
 * and folders may be mixed until "--".
 */
#include "app/command_line.hpp"

#include <utility>

#include <fmt/format.h>

#include "app/package_info.hpp"

namespace pairwick::app {

namespace {

// Lexically absolute: "." and ".." are folded, a trailing slash dropped, links left alone.
std::string absolute_folder(std::string_view folder, const std::filesystem::path& cwd) {
    std::filesystem::path path(folder);
    if (path.is_relative()) path = cwd / path;
    // Normalising keeps a trailing slash, so "/home/ann/../bob/" becomes "/home/bob/" and the loop
    // trims it to "/home/bob". The size check keeps "/" whole.
    auto text = path.lexically_normal().string();
    while (text.size() > 1 && text.back() == '/') text.pop_back();
    return text;
}

// A fresh result, so folders and flags gathered before the deciding option are dropped.
CommandLine only(CommandLine::Action action, std::string error = {}) {
    CommandLine line;
    line.action = action;
    line.error = std::move(error);
    return line;
}

}  // namespace

CommandLine parse_command_line(std::span<const std::string_view> args, const std::filesystem::path& cwd) {
    CommandLine line;
    bool options_done = false;
    for (const auto arg : args) {
        // A lone "-" is taken as a folder name, as is anything after "--". The first deciding
        // option ends parsing: "--help --bogus" shows the help, "--bogus --help" is an error.
        if (!options_done && arg.starts_with("-") && arg != "-") {
            if (arg == "--") {
                options_done = true;
            } else if (arg == "--help" || arg == "-h") {
                return only(CommandLine::Action::Help);
            } else if (arg == "--version" || arg == "-V") {
                return only(CommandLine::Action::Version);
            } else if (arg == "--automation") {
                line.automation = true;
            } else {
                return only(CommandLine::Action::Error, fmt::format("unknown option '{}'", arg));
            }
            continue;
        }
        // Joined to `cwd`, an empty argument would otherwise add the current folder.
        if (arg.empty()) continue;
        line.folders.push_back(absolute_folder(arg, cwd));
    }
    return line;
}

std::string usage_text() {
    return fmt::format(
        "Usage: pairwick [OPTION...] [FOLDER...]\n"
        "{}.\n"
        "\n"
        "Opens the Pairwick window with the given folders in its folder list.\n"
        "\n"
        "Options:\n"
        "  -h, --help       show this help and exit\n"
        "  -V, --version    show the version and exit\n"
        "  --automation     allow WebKitWebDriver to drive the window (for tests)\n"
        "\n"
        "Environment:\n"
        "  PAIRWICK_LOG        log filter, e.g. \"debug\" or \"info,pairwick_lib::commands=debug\"\n"
        "  PAIRWICK_LOG_STYLE  \"always\", \"never\" or automatic colour\n"
        "  PAIRWICK_DEV_URL    debug builds: load the page from this Vite dev server URL\n"
        "\n"
        "Without a display, use pairwick-cli.\n",
        package_info.description);
}

}  // namespace pairwick::app
