// The native dialogs as the commands see them: the folder picker of select_folders, the save
// dialog of save_export and the open dialog of open_results.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace pairwick {

// One-shot answer channel. send() at most once; destroying it unsent closes the channel,
// which the command reports as "Dialog channel closed unexpectedly".
template <class Answer>
class DialogChoice {
public:
    using Settle = std::function<void(std::optional<std::optional<Answer>>)>;
    explicit DialogChoice(Settle settle) : settle_(std::move(settle)) {}
    DialogChoice(const DialogChoice&) = delete;
    DialogChoice& operator=(const DialogChoice&) = delete;
    ~DialogChoice() {
        if (settle_) settle_(std::nullopt);
    }

    // The user's answer; none when the user cancelled.
    void send(std::optional<Answer> answer) {
        if (auto settle = std::exchange(settle_, nullptr)) settle(std::move(answer));
    }

private:
    Settle settle_;
};

// The chosen folders as display text, in picker order.
using FolderChoice = DialogChoice<std::vector<std::string>>;
// The file chosen in a save dialog, as the system's bytes.
using SaveChoice = DialogChoice<std::string>;

struct SaveDialog {
    std::string title;
    std::string suggested_name;
};

// The file chosen in an open dialog, as the system's bytes.
using OpenChoice = DialogChoice<std::string>;

struct OpenDialog {
    std::string title;
    std::string filter_name;     // what the files shown are, for the dialog's filter
    std::string filter_pattern;  // a glob such as "*.json"
};

class FolderPicker {
public:
    virtual ~FolderPicker() = default;
    // Must not block the calling thread while the picker is open.
    virtual void pick_folders(std::string title, std::unique_ptr<FolderChoice> choice) = 0;
    // Asks where to save a file, confirming before an existing one is overwritten; must not block
    // either. A host without a save dialog drops the request, which closes the channel.
    virtual void pick_save_file(SaveDialog dialog, std::unique_ptr<SaveChoice> choice) {
        static_cast<void>(dialog);
        choice.reset();
    }
    // Asks for one existing file to open; must not block. A host without one drops the request.
    virtual void pick_open_file(OpenDialog dialog, std::unique_ptr<OpenChoice> choice) {
        static_cast<void>(dialog);
        choice.reset();
    }
};

}  // namespace pairwick
