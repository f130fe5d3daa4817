/*
 * Routes the commands on one file and answers through the caller's completion. file_in_result
 * checks the argument and that the current result holds the path, settling `done` itself on a
 * refusal; after that the file is read in a spawned task or passed to the opener. `done` is moved
 * into the callback that will answer, while a false return leaves it untouched.
 */
#include "commands/look_command.hpp"

#include <optional>
#include <string>
#include <utility>

#include "commands/contract.hpp"
#include "commands/file_peek.hpp"
#include "wire_path.hpp"

namespace pairwick {

namespace {

Settlement rejected(std::string_view text) { return Settlement{false, dump_compact(Json(text))}; }

// The file's own bytes, or the rejection already settled.
std::optional<std::string> file_in_result(std::string_view name, const nlohmann::json& args,
                                          const CurrentResult& current, Completion& done) {
    // end() stands in when `args` is not an object, so null or an array gets the missing-key
    // rejection too.
    const auto key = args.is_object() ? args.find("path") : args.end();
    if (!args.is_object() || key == args.end()) {
        done(rejected(missing_key_text(name, "path")));
        return std::nullopt;
    }
    if (!key->is_string()) {
        done(rejected(invalid_args_text("path", name, invalid_type_text(*key, "a string"))));
        return std::nullopt;
    }
    auto os_path = from_wire_path(key->get<std::string>());
    if (!os_path || !current.holds(*os_path)) {
        done(rejected(NOT_IN_RESULT));
        return std::nullopt;
    }
    return os_path;
}

}  // namespace

bool dispatch_look_command(std::string_view name, const nlohmann::json& args, const CurrentResult& current,
                           FileOpener* opener, const Spawn& spawn, Completion& done) {
    const bool open = name == command::open_file;
    const bool look = name == command::look_at_file;
    if (!open && !look && name != command::show_in_folder) return false;
    auto path = file_in_result(name, args, current, done);
    // `done` has been called already; true means the name was recognised, not that the command
    // succeeded.
    if (!path) return true;
    if (look) {
        // The task may outlive this call, so it owns both the path and the completion.
        spawn([path = std::move(*path), done = std::move(done)] {
            auto peek = peek_file(path);
            done(peek ? Settlement{true, dump_compact(to_json(peek.value()))}
                      : rejected(peek.error().display_text()));
        });
        return true;
    }
    // Looking at a file has returned above, so it works without an opener.
    if (opener == nullptr) {
        done(rejected("Files cannot be opened here"));
        return true;
    }
    auto settle = [done = std::move(done)](std::optional<std::string> failure) {
        done(failure ? rejected(*failure) : Settlement{true, "null"});
    };
    if (open) opener->open(std::move(*path), std::move(settle));
    else opener->show_in_folder(std::move(*path), std::move(settle));
    return true;
}

}  // namespace pairwick
