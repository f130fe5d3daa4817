/*
 * Checks the fixed application context: which calls each window may make, the texts a refused call
 * gets, and the package and window settings. The routing table feeds the permissions from
 * make_context to route_call and compares the route returned. The shell's bridge uses the same
 * function to choose between its own commands, the program's handler and a refusal.
 */
#include <gtest/gtest.h>

#include "app/app_config.hpp"

namespace {

using pairwick::app::Route;

// Matching is exact and case-sensitive: plugin:event|listen is granted, while plugin:event|LISTEN
// is denied. A name without the plugin form goes to Program even when misspelt or empty, so a typo
// is answered as not found, not as forbidden.
TEST(Permissions, MainWindowRoutesCallsByTheDefaultSets) {
    const auto context = pairwick::app::make_context();
    const struct {
        const char* window;
        const char* command;
        Route route;
    } cases[] = {
        // The program's own commands (and anything not shell-shaped) go to the dispatcher,
        // which answers "not found" for names it lacks.
        {"main", "start_scan", Route::Program},
        {"main", "delete_files", Route::Program},
        {"main", "Start_scan", Route::Program},
        {"main", "", Route::Program},
        // Granted shell commands.
        {"main", "plugin:event|listen", Route::Shell},
        {"main", "plugin:event|unlisten", Route::Shell},
        {"main", "plugin:opener|open_url", Route::Shell},
        {"main", "plugin:opener|reveal_item_in_dir", Route::Shell},
        {"main", "plugin:dialog|message", Route::Shell},
        {"main", "plugin:app|version", Route::Shell},
        {"main", "plugin:window|internal_toggle_maximize", Route::Shell},
        // Outside the default sets.
        {"main", "plugin:opener|open_path", Route::DeniedByAcl},
        {"main", "plugin:window|close", Route::DeniedByAcl},
        {"main", "plugin:window|set_title", Route::DeniedByAcl},
        {"main", "plugin:fs|read_file", Route::DeniedByAcl},
        {"main", "plugin:event|LISTEN", Route::DeniedByAcl},
        // The capability names one window only.
        {"other", "plugin:event|listen", Route::DeniedByAcl},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(pairwick::app::route_call(context.permissions, c.window, c.command), c.route)
            << c.window << " " << c.command;
    }
}

// The page receives these texts as the reason for a rejected call, with the command name repeated
// as it was sent.
TEST(Permissions, RejectionTexts) {
    EXPECT_EQ(pairwick::app::command_not_found("start_scann"), "Command start_scann not found");
    EXPECT_EQ(pairwick::app::command_not_allowed("plugin:opener|open_path"),
              "Command plugin:opener|open_path not allowed by ACL");
}

TEST(AppContext, OneMainWindowOfFixedSize) {
    const auto context = pairwick::app::make_context();
    EXPECT_EQ(context.package.product_name, "Pairwick");
    EXPECT_EQ(context.package.version, "0.1.7");
    EXPECT_EQ(context.package.identifier, "org.pairwick.Pairwick");
    // The bridge passes this label to route_call, so it must stay the window name that the
    // permissions grant; under another label, listening for events would be denied.
    EXPECT_EQ(context.window.label, "main");
    EXPECT_EQ(context.window.title, "Pairwick");
    EXPECT_EQ(context.window.width, 1200);
    EXPECT_EQ(context.window.height, 800);
    EXPECT_FALSE(context.window.centered);
    EXPECT_TRUE(context.window.resizable);
    // Without this asset the window would have no entry document to load.
    EXPECT_NE(context.assets.find("/index.html"), nullptr);
}

}  // namespace
