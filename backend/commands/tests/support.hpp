// Test helpers: temporary trees under the per-process root, a recording emitter, captured logs.
#pragma once

#include <condition_variable>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "commands/dispatcher.hpp"
#include "commands/events.hpp"
#include "commands/folder_picker.hpp"
#include "state.hpp"

namespace pairwick::testing {

namespace fs = std::filesystem;

// Every tree of this process lives under one root, which also holds HOME and XDG_DATA_HOME.
const fs::path& test_root();
fs::path trash_dir();  // $XDG_DATA_HOME/Trash

// A fresh folder, removed at the end of the test.
class TempTree {
public:
    TempTree();
    ~TempTree();
    TempTree(const TempTree&) = delete;
    TempTree& operator=(const TempTree&) = delete;

    [[nodiscard]] const fs::path& path() const { return root_; }
    fs::path write(const std::string& relative, std::string_view content) const;
    fs::path dir(const std::string& relative) const;

private:
    fs::path root_;
};

struct RecordedEvent {
    std::string name;
    nlohmann::json payload;
    bool scanning = false;  // AppState::is_scanning when it was emitted
};

class RecordingEmitter final : public EventEmitter {
public:
    explicit RecordingEmitter(const AppState& state) : state_(state) {}

    // Runs after each event is recorded, on the emitting thread.
    std::function<void(const RecordedEvent&)> on_event;

    void emit(std::string_view name, std::string payload_json) override;
    // Recorded among the events as "scan_problem" with the problem's JSON.
    void scan_problem(const ScanErrorEntry& problem) override;
    [[nodiscard]] std::vector<RecordedEvent> events() const;
    // "scan_progress:counting", "scan_finished", ...
    [[nodiscard]] std::vector<std::string> names() const;

private:
    const AppState& state_;
    mutable std::mutex mutex_;
    std::vector<RecordedEvent> events_;
};

// Log lines written since construction.
class LogCapture {
public:
    LogCapture();
    ~LogCapture();
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;

    // "LEVEL message" pairs of the commands target, e.g. "INFO Cancel scan requested".
    [[nodiscard]] std::vector<std::string> command_lines() const;
    [[nodiscard]] bool has(std::string_view level_and_message) const;
};

// A whole file's bytes; empty when it cannot be read.
std::string read_file(const fs::path& path);

// A file system mounted for the test, unmounted at the end; skips where mounting is not allowed.
// `where` is made as a folder unless it exists (a file can be bind-mounted over a file).
class Mount {
public:
    Mount(const std::string& source_and_options, const fs::path& where);
    ~Mount();
    Mount(const Mount&) = delete;
    Mount& operator=(const Mount&) = delete;
    [[nodiscard]] bool mounted() const { return mounted_; }

private:
    fs::path where_;
    bool mounted_ = false;
};

// A fresh 8 MiB ext4 image file at `image`; false where mkfs is missing.
bool make_ext4_image(const fs::path& image);

// A fresh file system of `type` ("ext4", "xfs", "btrfs") in an image file of `size` in `tree`,
// loop-mounted at the folder `tree/type` for the test.
class LoopImage {
public:
    LoopImage(const TempTree& tree, const std::string& type, const std::string& size);
    [[nodiscard]] bool ready() const { return made_ && mount_ && mount_->mounted(); }
    [[nodiscard]] const fs::path& path() const { return where_; }

private:
    fs::path where_;
    bool made_ = false;
    std::optional<Mount> mount_;
};

// The JSON an error text holds, parsed.
nlohmann::json error_object(const std::string& error_json);

// A host whose save and open dialogs wait for the test, which answers each (or drops it) when it
// likes; its folder picker never answers.
class HeldDialogs final : public FolderPicker {
public:
    void pick_folders(std::string, std::unique_ptr<FolderChoice>) override {}
    void pick_save_file(SaveDialog dialog, std::unique_ptr<SaveChoice> choice) override {
        hold(save_, std::move(dialog), std::move(choice));
    }
    void pick_open_file(OpenDialog dialog, std::unique_ptr<OpenChoice> choice) override {
        hold(open_, std::move(dialog), std::move(choice));
    }
    std::unique_ptr<SaveChoice> wait_for_save() { return wait(save_); }
    std::unique_ptr<OpenChoice> wait_for_open() { return wait(open_); }
    SaveDialog save_dialog() { return last(save_); }
    OpenDialog open_dialog() { return last(open_); }

private:
    template <class Dialog, class Choice>
    struct Held {
        Dialog dialog;
        std::unique_ptr<Choice> choice;
    };
    template <class Dialog, class Choice>
    void hold(Held<Dialog, Choice>& held, Dialog dialog, std::unique_ptr<Choice> choice) {
        std::lock_guard guard(mutex_);
        held = {std::move(dialog), std::move(choice)};
        ready_.notify_all();
    }
    template <class Dialog, class Choice>
    std::unique_ptr<Choice> wait(Held<Dialog, Choice>& held) {
        std::unique_lock guard(mutex_);
        ready_.wait(guard, [&] { return held.choice != nullptr; });
        return std::move(held.choice);
    }
    template <class Dialog, class Choice>
    Dialog last(Held<Dialog, Choice>& held) {
        std::lock_guard guard(mutex_);
        return held.dialog;
    }

    std::mutex mutex_;
    std::condition_variable ready_;
    Held<SaveDialog, SaveChoice> save_;
    Held<OpenDialog, OpenChoice> open_;
};

// A folder picker that never answers, for tests of the other commands.
class SilentPicker final : public FolderPicker {
public:
    void pick_folders(std::string, std::unique_ptr<FolderChoice>) override {}
};

// Dispatches one call (a name the dispatcher takes) and waits, at most a minute, for its settlement.
Settlement settle(Dispatcher& dispatcher, std::string_view name, const nlohmann::json& args);

}  // namespace pairwick::testing
