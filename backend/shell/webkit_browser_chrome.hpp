// What a browser offers around a page and this window does not: the web view's own context menu
// (Back, Forward, Stop, Reload) and reloading. A reload would throw away the results and the
// batches Undo can still put back, so the page is the only thing that decides what it shows.
#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

namespace pairwick::shell {

// The view never shows its built-in menu (the page shows its own on the `contextmenu` event),
// F5, Ctrl+R and Ctrl+Shift+R do nothing, and reload navigations are refused. `allow_reload`
// keeps reloads for the development server, whose live updates reload the page.
void drop_browser_chrome(GtkWidget* window, WebKitWebView* view, bool allow_reload);

}  // namespace pairwick::shell
