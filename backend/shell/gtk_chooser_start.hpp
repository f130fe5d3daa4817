// Where the file dialogs of saved results open: Documents when the user has that folder, else
// home; never the folder the program started in.
#pragma once

#include <gtk/gtk.h>

namespace pairwick::shell {

inline void start_in_documents(GtkFileChooser* chooser) {
    const char* documents = g_get_user_special_dir(G_USER_DIRECTORY_DOCUMENTS);
    const bool has_documents = documents != nullptr && g_file_test(documents, G_FILE_TEST_IS_DIR);
    gtk_file_chooser_set_current_folder(chooser, has_documents ? documents : g_get_home_dir());
}

}  // namespace pairwick::shell
