/*
 * Every navigation and new-window request of the view passes through decide, which compares the
 * target's origin with the string keep_on_origin attached to the signal. A match in an ordinary
 * navigation lets WebKit go on. Anything else is ignored, and goes to the desktop's default
 * handler only when its scheme is external and a user gesture caused it.
 */
#include "webkit_navigation.hpp"

#include <gio/gio.h>

#include "log.hpp"
#include "origin.hpp"

namespace pairwick::shell {

void open_with_default_handler(const std::string& uri) {
    log::info(log::target::lib, "Opening {} with the default handler", uri);
    auto* copy = g_strdup(uri.c_str());
    // The callback runs after this function has returned, when `uri` may be gone, so it owns and
    // frees the copy.
    g_app_info_launch_default_for_uri_async(
        uri.c_str(), nullptr, nullptr,
        [](GObject*, GAsyncResult* result, gpointer data) {
            g_autofree char* target = static_cast<char*>(data);
            g_autoptr(GError) error = nullptr;
            if (!g_app_info_launch_default_for_uri_finish(result, &error)) {
                log::warn(log::target::lib, "Could not open {}: {}", target, error->message);
            }
        },
        copy);
}

namespace {

gboolean decide(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type, gpointer data) {
    // Response decisions are not navigation decisions, so the cast below would not fit them; FALSE
    // leaves them to WebKit.
    if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE) return FALSE;
    const auto& origin = *static_cast<const std::string*>(data);
    auto* action = webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
    const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
    const std::string target = uri != nullptr ? uri : "";

    // A new window fails this test even when it targets our own origin.
    if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION && origin_of(target) == origin) return FALSE;

    if (is_external_scheme(target) && webkit_navigation_action_is_user_gesture(action)) {
        open_with_default_handler(target);
    } else {
        log::warn(log::target::lib, "Refused navigation to {}", target);
    }
    webkit_policy_decision_ignore(decision);
    return TRUE;
}

}  // namespace

void keep_on_origin(WebKitWebView* view, std::string origin) {
    g_signal_connect_data(view, "decide-policy", G_CALLBACK(decide), new std::string(std::move(origin)),
                          [](gpointer data, GClosure*) { delete static_cast<std::string*>(data); },
                          GConnectFlags{});
}

}  // namespace pairwick::shell
