// open_results: a result saved before (Export's JSON, pairwick-cli --json) chosen in the open
// dialog, read and decoded here, and handed to the page as a scan's result would be.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "commands/folder_picker.hpp"
#include "records.hpp"

namespace pairwick {

namespace command {
inline constexpr std::string_view open_results = "open_results";
}  // namespace command

inline constexpr std::string_view OPEN_DIALOG_TITLE = "Open Results";

// How it ended: a result read from `path` (a wire path), cancelled in the dialog (none of the
// three set), or failed with the text in `failure`.
struct OpenOutcome {
    std::optional<std::string> path;
    std::optional<ScanResult> result;
    std::optional<std::string> failure;
};

using OpenDone = std::function<void(OpenOutcome)>;
using RunTask = std::function<void(std::function<void()>)>;

// Shows the open dialog and returns at once. Once a file is chosen, `run_elsewhere` reads and
// decodes it and `done` is called there; a cancel or a dropped dialog calls `done` on the
// dialog's thread.
void open_results(FolderPicker& picker, RunTask run_elsewhere, OpenDone done);

// Reads and decodes the file at `path`: the outcome `done` gets for a chosen file.
[[nodiscard]] OpenOutcome open_result_file(const std::string& path);

// The success value: {"path": wire path, "result": the ScanResult} or null when cancelled.
[[nodiscard]] std::string open_outcome_json(const OpenOutcome& outcome);

}  // namespace pairwick
