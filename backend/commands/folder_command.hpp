// The folder selection command over the native picker.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "commands/folder_picker.hpp"

namespace pairwick {

inline constexpr std::string_view FOLDER_PICKER_TITLE = "Select Folders to Scan";
inline constexpr std::string_view DIALOG_CHANNEL_CLOSED = "Dialog channel closed unexpectedly";

// Called once: the chosen folders (empty when the user cancelled), or none when the picker
// was dropped without answering.
using FoldersDone = std::function<void(std::optional<std::vector<std::string>>)>;

// Starts the picker and returns at once; `done` runs on whichever thread answers.
void select_folders(FolderPicker& picker, FoldersDone done);

}  // namespace pairwick
