// The dialog plug-in's message boxes: the page's alert() and confirm() and the
// "plugin:dialog|message" command shown as native GTK message dialogs.
#pragma once

#include <functional>
#include <string>

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

namespace pairwick::shell {

void use_native_script_dialogs(WebKitWebView* view, GtkWindow* parent);

// Shows a message box without blocking; `closed` runs when the user dismisses it.
void show_message(GtkWindow* parent, const std::string& title, const std::string& message, GtkMessageType type,
                  std::function<void()> closed);

}  // namespace pairwick::shell
