/*
 * Asks for a saved result, loads it and builds the reply text. open_results puts the rest of the
 * work in the dialog's answer callback, which either ends at once or hands open_result_file to
 * `run_elsewhere`. The three fields of the outcome tell the endings apart, so they are set
 * together in one place for each ending.
 */
#include "commands/open_results_command.hpp"

#include <memory>
#include <utility>

#include <fmt/format.h>

#include "commands/folder_command.hpp"
#include "log.hpp"
#include "result_file.hpp"
#include "wire_path.hpp"

namespace pairwick {

OpenOutcome open_result_file(const std::string& path) {
    auto read = read_result_file(path);
    if (auto* problem = std::get_if<std::string>(&read)) {
        auto failure = fmt::format("Could not open {}: {}", path, *problem);
        log::warn(log::target::commands, "{}", failure);
        return {.path = std::nullopt, .result = std::nullopt, .failure = std::move(failure)};
    }
    auto& result = std::get<ScanResult>(read);
    // Must stay ahead of the return, which moves the result out and with it the groups counted
    // here.
    log::info(log::target::commands, "Opened results from {} ({} groups)", path, result.duplicate_groups.size());
    return {.path = to_wire_path(path), .result = std::move(result), .failure = std::nullopt};
}

void open_results(FolderPicker& picker, RunTask run_elsewhere, OpenDone done) {
    auto choice = std::make_unique<OpenChoice>(
        [run_elsewhere = std::move(run_elsewhere), done = std::move(done)](std::optional<std::optional<std::string>> answer) {
            // The outer optional is the channel and the inner one the user: none outside means the
            // dialog was dropped unanswered, none inside means it was cancelled.
            if (!answer) {
                done({.path = std::nullopt, .result = std::nullopt, .failure = std::string(DIALOG_CHANNEL_CLOSED)});
                return;
            }
            if (!*answer) {
                log::debug(log::target::commands, "Open Results cancelled");
                done({});
                return;
            }
            // A large result takes a while to read and decode: not on the dialog's thread.
            run_elsewhere([path = std::move(**answer), done] { done(open_result_file(path)); });
        });
    picker.pick_open_file({std::string(OPEN_DIALOG_TITLE), "Saved results (JSON)", "*.json"}, std::move(choice));
}

std::string open_outcome_json(const OpenOutcome& outcome) {
    // A failed outcome has neither field and gives null as well, so `failure` has to be looked at
    // before this is called.
    if (!outcome.result || !outcome.path) return "null";
    // The result as text straight from the records, as a scan's result goes to the page.
    return fmt::format(R"({{"path":{},"result":{}}})", dump_compact(Json(*outcome.path)), to_json_text(*outcome.result));
}

}  // namespace pairwick
