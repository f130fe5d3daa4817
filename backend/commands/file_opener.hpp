// Where the window hands a file to the desktop: its default application, or the file manager.
// The desktop shell provides it; the headless hosts have none.
#pragma once

#include <functional>
#include <optional>
#include <string>

namespace pairwick {

class FileOpener {
public:
    // Called once, from any thread: none when it went through, else why not (for the page).
    using Done = std::function<void(std::optional<std::string> failure)>;

    virtual ~FileOpener() = default;
    // Any thread; `os_path` holds the operating system's bytes.
    virtual void open(std::string os_path, Done done) = 0;
    // Shows the file selected in its folder, or at least opens that folder.
    virtual void show_in_folder(std::string os_path, Done done) = 0;
};

}  // namespace pairwick
