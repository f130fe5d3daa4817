// The native folder picker as the select_folders command sees it.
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
class FolderChoice {
public:
    using Settle = std::function<void(std::optional<std::optional<std::vector<std::string>>>)>;
    explicit FolderChoice(Settle settle) : settle_(std::move(settle)) {}
    FolderChoice(const FolderChoice&) = delete;
    FolderChoice& operator=(const FolderChoice&) = delete;
    ~FolderChoice() {
        if (settle_) settle_(std::nullopt);
    }

    // The chosen folders as display text, in picker order; none when the user cancelled.
    void send(std::optional<std::vector<std::string>> folders) {
        if (auto settle = std::exchange(settle_, nullptr)) settle(std::move(folders));
    }

private:
    Settle settle_;
};

class FolderPicker {
public:
    virtual ~FolderPicker() = default;
    // Must not block the calling thread while the picker is open.
    virtual void pick_folders(std::string title, std::unique_ptr<FolderChoice> choice) = 0;
};

}  // namespace pairwick
