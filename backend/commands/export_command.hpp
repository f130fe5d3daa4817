// Saving an export of the results (the page builds the CSV or JSON text) where the user chooses
// in the save dialog.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "commands/contract.hpp"
#include "commands/folder_picker.hpp"

namespace pairwick {

namespace command {
inline constexpr std::string_view save_export = "save_export";
}  // namespace command

inline constexpr std::string_view SAVE_DIALOG_TITLE = "Export Duplicates";

struct ExportRequest {
    std::string format;  // "csv" or "json"
    std::string content;
    std::string suggested_name;
};

// `format` ("csv" or "json") and `content` (a string) are required; `suggestedName` is optional
// (null as absent), and defaults to "pairwick-duplicates." and the format.
[[nodiscard]] Decoded<ExportRequest> decode_save_export_args(const nlohmann::json& args);

// How an export ended: saved at `path` (a wire path), cancelled in the dialog (neither set), or
// failed with the text in `failure`.
struct ExportOutcome {
    std::optional<std::string> path;
    std::optional<std::string> failure;
};

using ExportDone = std::function<void(ExportOutcome)>;
// Runs a task on a thread that may block: writing a large export would stall the dialog's thread.
using RunElsewhere = std::function<void(std::function<void()>)>;

// Shows the save dialog and returns at once. Once a file is chosen, `run_elsewhere` writes it and
// `done` is called there; a cancel or a dropped dialog calls `done` on the dialog's thread.
void save_export(FolderPicker& picker, ExportRequest request, RunElsewhere run_elsewhere, ExportDone done);

// Replaces the file at `path` (an existing link is followed to its file) with `content`: written
// to a new file in the same folder, flushed, then renamed over the path, so the path holds either
// its old bytes or all of the new ones. A new file gets the usual permissions (0666 less the
// umask); an existing one keeps its own. The failure text, none on success.
[[nodiscard]] std::optional<std::string> write_file_atomically(const std::string& path, std::string_view content);

}  // namespace pairwick
