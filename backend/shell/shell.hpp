// The desktop shell as the start routine sees it: one window whose web view shows the embedded
// page, a bridge for command calls and events, and the native folder picker. Nothing here names
// a toolkit; the GTK/WebKitGTK implementation lives in the gtk_* and webkit_* files.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/app_config.hpp"
#include "commands/dispatcher.hpp"

namespace pairwick {
class CurrentResult;
class EventEmitter;
class FileOpener;
class FolderPicker;
}  // namespace pairwick

namespace pairwick::shell {

// Takes a program command call; false when the name is not one of the program's commands.
using CommandHandler = std::function<bool(std::string_view command, const nlohmann::json& args, Completion done)>;

struct LaunchOptions {
    std::vector<std::string> initial_folders;
    bool automation = false;
};

// Connects to the display; false when there is none (or it cannot be opened).
[[nodiscard]] bool open_display(int& argc, char**& argv);

class Application {
public:
    Application(const app::AppContext& context, LaunchOptions options);
    ~Application();
    Application(const Application&) = delete;
    Application& operator=(const Application&) = delete;

    // Plug-ins, initialised at build() in the order registered.
    void register_opener(bool intercept_links);
    void register_dialog();

    void set_command_handler(CommandHandler handler);
    [[nodiscard]] EventEmitter& emitter();
    [[nodiscard]] FolderPicker& folder_picker();
    [[nodiscard]] FileOpener& file_opener();
    // Before build(): the page may show pictures of the files of `current`, which outlives the window.
    void serve_pictures_of(const CurrentResult& current);

    // Creates the window and starts loading the page; throws std::runtime_error on failure.
    void build();
    // Runs the event loop until the window is closed.
    void run();

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace pairwick::shell
