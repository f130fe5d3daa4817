// The freedesktop.org trash, by descriptor: the entry that was checked (its held folder and name)
// is the entry that goes, and undo puts back exactly the entries a deletion made.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "actions/file_checks.hpp"
#include "actions/trash_dirs.hpp"

namespace pairwick::actions {

inline constexpr std::string_view TRASH_FAILED_PREFIX = "Trash operation failed: ";
inline constexpr std::string_view NOT_IN_TRASH = "Not found in the trash";
inline constexpr std::string_view ALREADY_EXISTS = "A file already exists at this path";
inline constexpr std::string_view LINK_ON_THE_WAY = "A folder on the way to this path is now a link";

// Called once the item is in the trash, out of reach; a reason puts it back.
using LastLook = std::function<std::optional<std::string>()>;

struct TrashOutcome {
    std::optional<std::string> entry;  // where the item went: $trash/files/NAME
    std::string failure;               // why it stayed, otherwise
};

// Moves items into the trash of their own file system. One per batch: the trash folders it used
// stay open, and the names it handed out are remembered, so a batch of many items of one name
// does not probe the same taken names again.
class TrashMover {
public:
    TrashMover();
    ~TrashMover();
    TrashMover(const TrashMover&) = delete;
    TrashMover& operator=(const TrashMover&) = delete;

    // Moves the checked entry (a link is moved, never its target), then runs `last_look`, and
    // puts the entry back when it was not the one checked or the look refuses. `os_path` is the
    // path as the request named it: the info file records it. Never deletes when no trash can
    // take the item.
    [[nodiscard]] TrashOutcome move(const CheckedFile& file, const std::string& os_path, std::string_view display,
                                    const LastLook& last_look);

private:
    struct Trash;
    // The trash for the item, or none with the reason in `failure`.
    Trash* trash_for(const CheckedFile& file, std::string_view display, std::string& failure);

    bool home_tried_ = false;
    std::unique_ptr<Trash> home_;
    std::map<std::pair<dev_t, std::uint64_t>, std::unique_ptr<Trash>> tops_;  // by device and mount
};

// Puts trashed items back. One per batch, for the same reason.
class TrashRestorer {
public:
    TrashRestorer();
    ~TrashRestorer();
    TrashRestorer(const TrashRestorer&) = delete;
    TrashRestorer& operator=(const TrashRestorer&) = delete;

    // Puts the item at `os_entry` (as a move reported it) back at `os_path`, which its info file
    // must name; never over an existing file, never through a folder that became a link. Missing
    // folders on the way are made again. The reason on failure.
    [[nodiscard]] std::optional<std::string> restore(const std::string& os_path, const std::string& os_entry);

    // For callers that kept no entry: the newest item trashed from `os_path` in the home trash or
    // the trashes at the top of its mount.
    [[nodiscard]] std::optional<std::string> restore(const std::string& os_path);

private:
    const TrashDir* trash_at(const std::string& trash_path);
    std::map<std::string, std::optional<TrashDir>> trashes_;
};

}  // namespace pairwick::actions
