/*
 * Builds the application context by value from compile-time defaults, the page assets and, in
 * builds without NDEBUG, a development URL from the environment. One capability carries the
 * window's permissions.
 */
#include "app/app_config.hpp"

#include <cstdlib>

#include "log.hpp"

namespace pairwick::app {

namespace {

std::optional<std::string> dev_url_from_env() {
    const char* url = std::getenv(dev_url_variable);
    // An empty variable counts as unset, so it neither warns nor replaces the embedded page.
    if (url == nullptr || *url == '\0') return std::nullopt;
#ifdef NDEBUG
    // A release build shows only the page built into it.
    log::warn(log::target::lib, "{} is ignored by release builds", dev_url_variable);
    return std::nullopt;
#else
    return std::string(url);
#endif
}

}  // namespace

AppContext make_context() {
    const WindowConfig window{};
    // Takes the label from `window` itself, so the grant follows if the window's default label
    // changes.
    Capability main_capability{
        .identifier = "default",
        .windows = {window.label},
        .permissions = {"core:app:default", "core:event:default", "core:image:default", "core:menu:default",
                        "core:path:default", "core:resources:default", "core:tray:default",
                        "core:webview:default", "core:window:default", "dialog:default", "opener:default"},
    };
    return AppContext{
        .package = package_info,
        .window = window,
        .permissions = Permissions({std::move(main_capability)}),
        .assets = shell::page_assets(),
        .dev_url = dev_url_from_env(),
    };
}

}  // namespace pairwick::app
