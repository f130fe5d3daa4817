// Keeps the web view on the application's own origin, and the opener: external links go to the
// system's default handler.
#pragma once

#include <string>

#include <webkit2/webkit2.h>

namespace pairwick::shell {

// Hands `uri` to the default handler for its scheme; returns at once, failures are logged.
void open_with_default_handler(const std::string& uri);

// Cancels every navigation of any frame, and every new window, that leaves `origin`. A
// user-initiated http, https, mailto or tel navigation is handed to the default handler instead.
void keep_on_origin(WebKitWebView* view, std::string origin);

}  // namespace pairwick::shell
