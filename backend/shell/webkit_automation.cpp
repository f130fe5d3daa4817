/*
 * Hands the existing main web view to a WebDriver session. allow_automation attaches the package
 * data to the view, permits automation on the context and waits for a session; when one starts,
 * the handler reports the program's name and version and answers the session's requests for a view
 * with the main one.
 */
#include "webkit_automation.hpp"

#include <cstdio>
#include <string>

#include "log.hpp"

namespace pairwick::shell {

namespace {

WebKitWebView* on_create_web_view(WebKitAutomationSession*, gpointer view) {
    // One window: every browsing context the driver asks for is the main window's web view.
    return WEBKIT_WEB_VIEW(view);
}

void on_automation_started(WebKitWebContext*, WebKitAutomationSession* session, gpointer view) {
    const auto* package = static_cast<const app::PackageInfo*>(g_object_get_data(G_OBJECT(view), "pairwick-package"));
    WebKitApplicationInfo* info = webkit_application_info_new();
    const std::string name(package->product_name);
    webkit_application_info_set_name(info, name.c_str());
    // Parts that sscanf does not find stay zero: "0.1.7" gives 0, 1 and 7, while "2.5" would give
    // 2, 5 and 0.
    unsigned major = 0, minor = 0, micro = 0;
    const std::string version(package->version);
    std::sscanf(version.c_str(), "%u.%u.%u", &major, &minor, &micro);
    webkit_application_info_set_version(info, static_cast<guint64>(major), static_cast<guint64>(minor),
                                        static_cast<guint64>(micro));
    webkit_automation_session_set_application_info(session, info);
    webkit_application_info_unref(info);
    g_signal_connect(session, "create-web-view", G_CALLBACK(on_create_web_view), view);
    log::info(log::target::lib, "Automation session {} started", webkit_automation_session_get_id(session));
}

}  // namespace

void allow_automation(WebKitWebContext* context, WebKitWebView* view, const app::PackageInfo& package) {
    // Only the pointer is stored, so package must outlive any session start.
    g_object_set_data(G_OBJECT(view), "pairwick-package", const_cast<app::PackageInfo*>(&package));
    webkit_web_context_set_automation_allowed(context, TRUE);
    g_signal_connect(context, "automation-started", G_CALLBACK(on_automation_started), view);
}

}  // namespace pairwick::shell
