// The open dialog of a saved result: GtkFileChooserNative in open mode, so a desktop portal is
// used where there is one. It shows the saved results first and any file on request.
#include <gtk/gtk.h>

#include "glib_post.hpp"
#include "gtk_chooser_start.hpp"
#include "gtk_folder_picker.hpp"
#include "handles.hpp"

namespace pairwick::shell {

namespace {

struct OpenRequest {
    OpenDialog dialog;
    std::unique_ptr<OpenChoice> choice;
};

void on_response(GtkNativeDialog* dialog, gint response, gpointer data) {
    std::unique_ptr<OpenRequest> request(static_cast<OpenRequest*>(data));
    g_chars path(response == GTK_RESPONSE_ACCEPT ? gtk_file_chooser_get_filename(GTK_FILE_CHOOSER(dialog)) : nullptr);
    request->choice->send(path ? std::optional<std::string>(path.get()) : std::nullopt);
    g_object_unref(dialog);
}

void show(OpenRequest* request) {
    GtkFileChooserNative* dialog = gtk_file_chooser_native_new(request->dialog.title.c_str(), nullptr,
                                                               GTK_FILE_CHOOSER_ACTION_OPEN, nullptr, nullptr);
    auto* chooser = GTK_FILE_CHOOSER(dialog);
    gtk_file_chooser_set_local_only(chooser, TRUE);
    gtk_file_chooser_set_select_multiple(chooser, FALSE);
    start_in_documents(chooser);
    // The chooser owns the filters added to it.
    GtkFileFilter* saved = gtk_file_filter_new();
    gtk_file_filter_set_name(saved, request->dialog.filter_name.c_str());
    gtk_file_filter_add_pattern(saved, request->dialog.filter_pattern.c_str());
    gtk_file_chooser_add_filter(chooser, saved);
    GtkFileFilter* any = gtk_file_filter_new();
    gtk_file_filter_set_name(any, "All files");
    gtk_file_filter_add_pattern(any, "*");
    gtk_file_chooser_add_filter(chooser, any);
    g_signal_connect(dialog, "response", G_CALLBACK(on_response), request);
    gtk_native_dialog_show(GTK_NATIVE_DIALOG(dialog));
}

}  // namespace

void GtkFolderPicker::pick_open_file(OpenDialog dialog, std::unique_ptr<OpenChoice> choice) {
    auto request = std::make_shared<std::unique_ptr<OpenRequest>>(
        std::make_unique<OpenRequest>(OpenRequest{std::move(dialog), std::move(choice)}));
    // If the loop never runs this, the request dies with the closure and the channel closes.
    post_to_main([request] { show(request->release()); });
}

}  // namespace pairwick::shell
