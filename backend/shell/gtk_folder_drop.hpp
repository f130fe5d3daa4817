// Folders dragged from the file manager onto the window go to the page's folder list.
#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

namespace pairwick {
class EventEmitter;
}

namespace pairwick::shell {

// The window takes drops of URI lists from other applications, as copies (never a move, which
// would let the file manager delete what was dropped), and sends their folders to the page as
// `folders_dropped`; while something is dragged over it, `folder_drag` ({"over": true}, then
// {"over": false}) lets the page show where it would go. The web view stops taking drops at all: the page never sees dropped files
// and never navigates to one.
void take_folder_drops(GtkWidget* window, WebKitWebView* view, EventEmitter& emitter);

}  // namespace pairwick::shell
