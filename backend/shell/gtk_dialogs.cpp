/*
 * Shows GTK message boxes, both for the page's own alert() and confirm() and for messages the
 * shell is asked to display. Neither path blocks: the box is shown, the call returns, and a
 * response handler later passes on the answer and destroys the box. What that handler needs
 * travels as signal data, either a referenced script dialog or a heap-allocated callback.
 */
#include "gtk_dialogs.hpp"

#include <utility>

namespace pairwick::shell {

namespace {

GtkWidget* message_box(GtkWindow* parent, const char* title, const char* message, GtkMessageType type,
                       GtkButtonsType buttons) {
    // The message goes through "%s" so that a percent sign in it is shown as text and not read as
    // a format.
    GtkWidget* box = gtk_message_dialog_new(parent, static_cast<GtkDialogFlags>(GTK_DIALOG_MODAL | GTK_DIALOG_DESTROY_WITH_PARENT), type,
                                            buttons, "%s", message);
    gtk_window_set_title(GTK_WINDOW(box), title);
    return box;
}

void on_script_dialog_response(GtkDialog* box, gint response, gpointer data) {
    auto* dialog = static_cast<WebKitScriptDialog*>(data);
    // Only OK confirms; Cancel, Escape or closing the box all count as no. The answer must be set
    // before the dialog is closed, since closing lets the page continue.
    if (webkit_script_dialog_get_dialog_type(dialog) == WEBKIT_SCRIPT_DIALOG_CONFIRM) {
        webkit_script_dialog_confirm_set_confirmed(dialog, response == GTK_RESPONSE_OK);
    }
    webkit_script_dialog_close(dialog);
    // Gives back the reference taken when the handler was connected.
    webkit_script_dialog_unref(dialog);
    gtk_widget_destroy(GTK_WIDGET(box));
}

gboolean on_script_dialog(WebKitWebView*, WebKitScriptDialog* dialog, gpointer parent) {
    const auto type = webkit_script_dialog_get_dialog_type(dialog);
    // FALSE leaves the other kinds, such as prompt(), to WebKit's default handling.
    if (type != WEBKIT_SCRIPT_DIALOG_ALERT && type != WEBKIT_SCRIPT_DIALOG_CONFIRM) return FALSE;
    const bool alert = type == WEBKIT_SCRIPT_DIALOG_ALERT;
    GtkWidget* box = message_box(GTK_WINDOW(parent), gtk_window_get_title(GTK_WINDOW(parent)),
                                 webkit_script_dialog_get_message(dialog),
                                 alert ? GTK_MESSAGE_INFO : GTK_MESSAGE_QUESTION,
                                 alert ? GTK_BUTTONS_OK : GTK_BUTTONS_OK_CANCEL);
    // The page waits in alert() until close; answering later is allowed.
    g_signal_connect(box, "response", G_CALLBACK(on_script_dialog_response), webkit_script_dialog_ref(dialog));
    gtk_widget_show(box);
    return TRUE;
}

}  // namespace

void use_native_script_dialogs(WebKitWebView* view, GtkWindow* parent) {
    g_signal_connect(view, "script-dialog", G_CALLBACK(on_script_dialog), parent);
}

void show_message(GtkWindow* parent, const std::string& title, const std::string& message, GtkMessageType type,
                  std::function<void()> closed) {
    GtkWidget* box = message_box(parent, title.c_str(), message.c_str(), type, GTK_BUTTONS_OK);
    // `closed` runs before the box is destroyed. Its heap copy is freed together with the signal
    // connection, whether or not a response ever came.
    g_signal_connect_data(box, "response",
                          G_CALLBACK(+[](GtkDialog* dialog, gint, gpointer data) {
                              (*static_cast<std::function<void()>*>(data))();
                              gtk_widget_destroy(GTK_WIDGET(dialog));
                          }),
                          new std::function<void()>(std::move(closed)),
                          [](gpointer data, GClosure*) { delete static_cast<std::function<void()>*>(data); },
                          GConnectFlags{});
    gtk_widget_show(box);
}

}  // namespace pairwick::shell
