#include "gtk_folder_picker.hpp"

#include <gtk/gtk.h>

#include "glib_post.hpp"
#include "handles.hpp"

namespace pairwick::shell {

namespace {

struct Request {
    std::string title;
    std::unique_ptr<FolderChoice> choice;
    // Main thread only: the picker's memory of the last folder chosen (native bytes).
    std::string* last_folder;
};

// Where the chooser opens: beside the folder chosen last, so its siblings are one click away,
// or the home folder; never GTK's "Recent" view, which lists files and no folders.
std::string start_folder(const std::string& last_folder) {
    if (!last_folder.empty()) {
        g_chars parent(g_path_get_dirname(last_folder.c_str()));
        if (g_file_test(parent.get(), G_FILE_TEST_IS_DIR)) return parent.get();
    }
    return g_get_home_dir();
}

void on_response(GtkNativeDialog* dialog, gint response, gpointer data) {
    std::unique_ptr<Request> request(static_cast<Request*>(data));
    if (response != GTK_RESPONSE_ACCEPT) {
        request->choice->send(std::nullopt);
    } else {
        std::vector<std::string> folders;
        GSList* files = gtk_file_chooser_get_files(GTK_FILE_CHOOSER(dialog));
        for (GSList* item = files; item != nullptr; item = item->next) {
            g_chars path(g_file_get_path(G_FILE(item->data)));
            if (!path) continue;  // not a local folder
            *request->last_folder = path.get();
            // Display text: bytes that are not valid in the file name encoding become U+FFFD.
            g_chars text(g_filename_display_name(path.get()));
            folders.emplace_back(text.get());
        }
        g_slist_free_full(files, g_object_unref);
        request->choice->send(std::move(folders));
    }
    g_object_unref(dialog);
}

void show(Request* request) {
    GtkFileChooserNative* dialog = gtk_file_chooser_native_new(
        request->title.c_str(), nullptr, GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER, nullptr, nullptr);
    gtk_file_chooser_set_select_multiple(GTK_FILE_CHOOSER(dialog), TRUE);
    gtk_file_chooser_set_local_only(GTK_FILE_CHOOSER(dialog), TRUE);
    gtk_file_chooser_set_current_folder(GTK_FILE_CHOOSER(dialog), start_folder(*request->last_folder).c_str());
    g_signal_connect(dialog, "response", G_CALLBACK(on_response), request);
    gtk_native_dialog_show(GTK_NATIVE_DIALOG(dialog));
}

}  // namespace

void GtkFolderPicker::pick_folders(std::string title, std::unique_ptr<FolderChoice> choice) {
    auto request = std::make_shared<std::unique_ptr<Request>>(
        std::make_unique<Request>(Request{std::move(title), std::move(choice), &last_folder_}));
    // If the loop never runs this, the request dies with the closure and the channel closes.
    post_to_main([request] { show(request->release()); });
}

}  // namespace pairwick::shell
