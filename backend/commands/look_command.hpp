// Commands that let a person look at one file of the current result: open_file (its default
// application), show_in_folder (the file manager, with the file selected) and look_at_file (its
// kind, type, size and a text's first lines: see file_peek.hpp). Each takes {"path": wire path}
// and refuses any path that is not a file of the current result.
#pragma once

#include <functional>
#include <string_view>

#include <nlohmann/json.hpp>

#include "commands/current_result.hpp"
#include "commands/dispatcher.hpp"
#include "commands/file_opener.hpp"

namespace pairwick {

namespace command {
inline constexpr std::string_view open_file = "open_file";
inline constexpr std::string_view show_in_folder = "show_in_folder";
inline constexpr std::string_view look_at_file = "look_at_file";
}  // namespace command

// The rejection for a path the current result does not hold.
inline constexpr std::string_view NOT_IN_RESULT = "This file is not one of the current results";

// Runs a task on a runtime thread.
using Spawn = std::function<void(std::function<void()>)>;

// False when `name` is none of these commands. Otherwise settles `done` once: a bad argument or
// a refused path at once, the rest when the opener answers or the spawned read is done.
bool dispatch_look_command(std::string_view name, const nlohmann::json& args, const CurrentResult& current,
                           FileOpener* opener, const Spawn& spawn, Completion& done);

}  // namespace pairwick
