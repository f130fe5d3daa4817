/*
 * Decides where a call from the page goes, judging by its name and the window it came from.
 * route_call hands names without the shell prefix to the program and puts the rest to
 * Permissions::allows, which joins two tables: the identifiers held by a window's capabilities and
 * the constant sets below, which say what commands stand behind each identifier. A shell command
 * missing from these lists is refused whatever a capability names. Lookups change nothing, so
 * their order does not matter.
 */
#include "permissions.hpp"

#include <algorithm>
#include <array>
#include <utility>

#include <fmt/format.h>

namespace pairwick::app {

namespace {

// Names are compared whole and case-sensitively, prefix and operation included. The count in the
// array type has to match the entries: a larger one still compiles and leaves empty names at the
// end, a smaller one does not compile.
constexpr std::array<std::string_view, 3> app_default{"plugin:app|version", "plugin:app|name",
                                                      "plugin:app|identifier"};
constexpr std::array<std::string_view, 4> event_default{"plugin:event|listen", "plugin:event|unlisten",
                                                        "plugin:event|emit", "plugin:event|emit_to"};
constexpr std::array<std::string_view, 5> image_default{"plugin:image|new", "plugin:image|from_bytes",
                                                        "plugin:image|from_path", "plugin:image|rgba",
                                                        "plugin:image|size"};
constexpr std::array<std::string_view, 12> menu_default{
    "plugin:menu|new",         "plugin:menu|append",      "plugin:menu|prepend",    "plugin:menu|insert",
    "plugin:menu|remove",      "plugin:menu|remove_at",   "plugin:menu|items",      "plugin:menu|get",
    "plugin:menu|popup",       "plugin:menu|text",        "plugin:menu|is_enabled", "plugin:menu|is_checked"};
constexpr std::array<std::string_view, 8> path_default{
    "plugin:path|resolve_directory", "plugin:path|resolve", "plugin:path|normalize", "plugin:path|join",
    "plugin:path|dirname",           "plugin:path|extname", "plugin:path|basename",  "plugin:path|is_absolute"};
constexpr std::array<std::string_view, 1> resources_default{"plugin:resources|close"};
constexpr std::array<std::string_view, 4> tray_default{"plugin:tray|new", "plugin:tray|get_by_id",
                                                       "plugin:tray|remove_by_id", "plugin:tray|set_tooltip"};
constexpr std::array<std::string_view, 3> webview_default{"plugin:webview|get_all_webviews",
                                                          "plugin:webview|webview_position",
                                                          "plugin:webview|webview_size"};
// There is no entry for plugin:window|close, for example, so that call is denied even to a window
// that holds core:window:default.
constexpr std::array<std::string_view, 21> window_default{
    "plugin:window|get_all_windows", "plugin:window|scale_factor",   "plugin:window|inner_position",
    "plugin:window|outer_position",  "plugin:window|inner_size",     "plugin:window|outer_size",
    "plugin:window|is_fullscreen",   "plugin:window|is_minimized",   "plugin:window|is_maximized",
    "plugin:window|is_focused",      "plugin:window|is_decorated",   "plugin:window|is_resizable",
    "plugin:window|is_maximizable",  "plugin:window|is_minimizable", "plugin:window|is_closable",
    "plugin:window|is_visible",      "plugin:window|title",          "plugin:window|current_monitor",
    "plugin:window|primary_monitor", "plugin:window|theme",          "plugin:window|internal_toggle_maximize"};
constexpr std::array<std::string_view, 3> dialog_default{"plugin:dialog|message", "plugin:dialog|open",
                                                         "plugin:dialog|save"};
constexpr std::array<std::string_view, 2> opener_default{"plugin:opener|open_url",
                                                         "plugin:opener|reveal_item_in_dir"};

// A list takes effect only through its row here, since allows and default_permission_sets look at
// nothing else. The spans point into the arrays above, which have static storage, so they stay
// valid for the life of the program.
constexpr std::array<PermissionSet, 11> sets{{
    {"core:app:default", app_default},
    {"core:event:default", event_default},
    {"core:image:default", image_default},
    {"core:menu:default", menu_default},
    {"core:path:default", path_default},
    {"core:resources:default", resources_default},
    {"core:tray:default", tray_default},
    {"core:webview:default", webview_default},
    {"core:window:default", window_default},
    {"dialog:default", dialog_default},
    {"opener:default", opener_default},
}};

}  // namespace

std::span<const PermissionSet> default_permission_sets() { return sets; }

Permissions::Permissions(std::vector<Capability> capabilities) : capabilities_(std::move(capabilities)) {}

// Grants add up: one matching capability is enough and none can take a right away. With no
// capabilities, or a window label that none of them lists, the answer is false.
bool Permissions::allows(std::string_view window, std::string_view command) const {
    for (const auto& capability : capabilities_) {
        if (std::find(capability.windows.begin(), capability.windows.end(), window) == capability.windows.end()) {
            continue;
        }
        // The loop runs over the known sets, not over the capability's own identifiers, so an
        // identifier without a row in sets grants nothing and raises no error. With
        // core:event:default granted, plugin:event|emit is found in the second row.
        for (const auto& set : sets) {
            const bool granted = std::find(capability.permissions.begin(), capability.permissions.end(),
                                           set.identifier) != capability.permissions.end();
            if (granted && std::find(set.commands.begin(), set.commands.end(), command) != set.commands.end()) {
                return true;
            }
        }
    }
    return false;
}

// The prefix test comes first, so a name such as "scan" goes to Program without a look at the
// permissions, even when nobody handles it.
Route route_call(const Permissions& permissions, std::string_view window, std::string_view command) {
    if (!is_shell_command(command)) return Route::Program;
    return permissions.allows(window, command) ? Route::Shell : Route::DeniedByAcl;
}

std::string command_not_found(std::string_view command) { return fmt::format("Command {} not found", command); }
std::string command_not_allowed(std::string_view command) {
    return fmt::format("Command {} not allowed by ACL", command);
}

}  // namespace pairwick::app
