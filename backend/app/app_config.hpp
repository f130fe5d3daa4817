// The fixed application context: package information, the one window, the embedded page and
// the window's permissions. Assembled once at start-up and read-only afterwards.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "app/package_info.hpp"
#include "app/permissions.hpp"
#include "shell/assets.hpp"

namespace pairwick::app {

struct WindowConfig {
    std::string_view label = "main";
    std::string_view title = "Pairwick";
    int width = 1200;  // inner size, logical pixels
    int height = 800;
    std::string_view page = "index.html";
    bool centered = false;  // the window manager places it
    bool resizable = true;
    bool maximizable = true;
    bool minimizable = true;
    bool closable = true;
    bool decorations = true;
    bool visible = true;
    bool focused = true;
    bool fullscreen = false;
    bool maximized = false;
    bool always_on_top = false;
    bool skip_taskbar = false;
    bool file_drop = true;
    // No minimum or maximum size: the window may be made as small as the user likes.
};

// Origin the page is served from; only this origin may call commands.
inline constexpr std::string_view page_scheme = "pairwick";
inline constexpr std::string_view page_origin = "pairwick://localhost";

struct AppContext {
    PackageInfo package;
    WindowConfig window;
    Permissions permissions;
    shell::AssetSet assets;
    // Debug builds only: where the Vite dev server serves the page instead of the embedded set.
    std::optional<std::string> dev_url;
};

// Environment variable naming the development server ("http://localhost:5173"); ignored in
// release builds.
inline constexpr const char* dev_url_variable = "PAIRWICK_DEV_URL";

[[nodiscard]] AppContext make_context();

}  // namespace pairwick::app
