/*
 * Connects signal handlers that take away the web view's own menu and, unless reloads are allowed,
 * both ways to a reload. Key presses are caught at the window; a reload begun by other means is
 * caught at the view's policy decision. The handlers share no state and answer through their
 * return value: TRUE ends the signal's handling, FALSE passes it on.
 */
#include "webkit_browser_chrome.hpp"

#include <gdk/gdkkeysyms.h>

#include "log.hpp"

namespace pairwick::shell {

namespace {

gboolean no_menu(WebKitWebView*, WebKitContextMenu*, GdkEvent*, WebKitHitTestResult*, gpointer) {
    return TRUE;  // handled: nothing is shown
}

bool is_reload_key(const GdkEventKey* key) {
    // The default mask leaves out Caps Lock and Num Lock, so F5 still counts as a reload key while
    // either is on.
    const auto mods = key->state & gtk_accelerator_get_default_mod_mask();
    const bool control = (mods & ~GDK_SHIFT_MASK) == GDK_CONTROL_MASK;
    switch (key->keyval) {
        case GDK_KEY_F5: return (mods & ~(GDK_SHIFT_MASK | GDK_CONTROL_MASK)) == 0;
        // Shift or Caps Lock turns the key value into the capital, so both cases are needed.
        case GDK_KEY_r:
        case GDK_KEY_R: return control;
        default: return false;
    }
}

// Connected to the window, so the key is taken before the view sees it.
gboolean swallow_reload_key(GtkWidget*, GdkEventKey* key, gpointer) { return is_reload_key(key) ? TRUE : FALSE; }

gboolean refuse_reload(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type, gpointer) {
    if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION) return FALSE;
    auto* action = webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
    if (webkit_navigation_action_get_navigation_type(action) != WEBKIT_NAVIGATION_TYPE_RELOAD) return FALSE;
    log::info(log::target::lib, "Refused to reload the page");
    webkit_policy_decision_ignore(decision);
    return TRUE;
}

}  // namespace

void drop_browser_chrome(GtkWidget* window, WebKitWebView* view, bool allow_reload) {
    // Connected before the early return, so the built-in menu stays away even where reloads are
    // allowed.
    g_signal_connect(view, "context-menu", G_CALLBACK(no_menu), nullptr);
    if (allow_reload) return;
    g_signal_connect(window, "key-press-event", G_CALLBACK(swallow_reload_key), nullptr);
    g_signal_connect(view, "decide-policy", G_CALLBACK(refuse_reload), nullptr);
}

}  // namespace pairwick::shell
