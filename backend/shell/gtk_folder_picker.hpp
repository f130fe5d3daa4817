// The folder picker: GtkFileChooserNative, so a desktop portal is used where there is one.
#pragma once

#include <string>

#include "commands/folder_picker.hpp"

namespace pairwick::shell {

class GtkFolderPicker final : public FolderPicker {
public:
    // Any thread: the picker is shown from the main loop and answers through `choice`; the
    // calling thread never waits.
    void pick_folders(std::string title, std::unique_ptr<FolderChoice> choice) override;
    // The same for the save dialog (gtk_save_dialog.cpp).
    void pick_save_file(SaveDialog dialog, std::unique_ptr<SaveChoice> choice) override;
    // And for the open dialog of a saved result (gtk_open_dialog.cpp).
    void pick_open_file(OpenDialog dialog, std::unique_ptr<OpenChoice> choice) override;

private:
    // The last folder chosen, where the next choice starts; read and written on the main thread.
    std::string last_folder_;
};

}  // namespace pairwick::shell
