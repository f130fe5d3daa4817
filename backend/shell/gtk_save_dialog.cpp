// The save dialog of an export: GtkFileChooserNative in save mode, so a desktop portal is used
// where there is one. It asks before a file is overwritten; the command writes the file.
#include <gtk/gtk.h>

#include "glib_post.hpp"
#include "gtk_chooser_start.hpp"
#include "gtk_folder_picker.hpp"
#include "handles.hpp"

namespace pairwick::shell {

namespace {

struct SaveRequest {
    SaveDialog dialog;
    std::unique_ptr<SaveChoice> choice;
};

void on_response(GtkNativeDialog* dialog, gint response, gpointer data) {
    std::unique_ptr<SaveRequest> request(static_cast<SaveRequest*>(data));
    g_chars path(response == GTK_RESPONSE_ACCEPT ? gtk_file_chooser_get_filename(GTK_FILE_CHOOSER(dialog)) : nullptr);
    // No file name: cancelled, or a location that is not a local file.
    request->choice->send(path ? std::optional<std::string>(path.get()) : std::nullopt);
    g_object_unref(dialog);
}

void show(SaveRequest* request) {
    GtkFileChooserNative* dialog = gtk_file_chooser_native_new(request->dialog.title.c_str(), nullptr,
                                                               GTK_FILE_CHOOSER_ACTION_SAVE, nullptr, nullptr);
    auto* chooser = GTK_FILE_CHOOSER(dialog);
    gtk_file_chooser_set_do_overwrite_confirmation(chooser, TRUE);
    gtk_file_chooser_set_local_only(chooser, TRUE);
    start_in_documents(chooser);
    gtk_file_chooser_set_current_name(chooser, request->dialog.suggested_name.c_str());
    g_signal_connect(dialog, "response", G_CALLBACK(on_response), request);
    gtk_native_dialog_show(GTK_NATIVE_DIALOG(dialog));
}

}  // namespace

void GtkFolderPicker::pick_save_file(SaveDialog dialog, std::unique_ptr<SaveChoice> choice) {
    auto request = std::make_shared<std::unique_ptr<SaveRequest>>(
        std::make_unique<SaveRequest>(SaveRequest{std::move(dialog), std::move(choice)}));
    // If the loop never runs this, the request dies with the closure and the channel closes.
    post_to_main([request] { show(request->release()); });
}

}  // namespace pairwick::shell
