// Where a copy lives: in a trash, in a snapshot, on a read-only mount, or nowhere special.
//
// A trash is known by its path: the home trash ($XDG_DATA_HOME/Trash, by default
// ~/.local/share/Trash, of any user), or a `.Trash-<uid>` or `.Trash/<uid>` folder at the top of
// a mount. A snapshot is a read-only btrfs subvolume (the kernel's subvolume flags, asked of any
// folder inside it) or anything under a ZFS `.zfs/snapshot` folder. Any other read-only mount
// makes a read-only copy. Mounts are looked at once per (mount, device) and folders once each, so
// classifying every copy of a large result costs one statx per folder.
#pragma once

#include <sys/types.h>

#include <compare>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "records.hpp"

namespace pairwick::actions {

class CopyLocator {
public:
    // Reads where the home trash is from the environment (XDG_DATA_HOME, HOME).
    CopyLocator();

    // For an operating-system path; a folder that cannot be looked at counts as ordinary.
    [[nodiscard]] CopyLocation locate(const std::string& os_path);

    // For an entry of an open folder: the folder's path is the kernel's, so a link or another
    // spelling on the way to it cannot hide a trash.
    [[nodiscard]] CopyLocation locate_at(int folder_fd);

private:
    struct MountKey {
        std::uint64_t mount_id;
        dev_t device;
        auto operator<=>(const MountKey&) const = default;
    };
    [[nodiscard]] bool in_trash(std::string_view path) const;
    [[nodiscard]] CopyLocation mount_location(int folder_fd);

    std::vector<std::string> home_trashes_;  // with a trailing slash
    struct TextHash {
        using is_transparent = void;
        std::size_t operator()(std::string_view text) const noexcept { return std::hash<std::string_view>()(text); }
    };
    std::unordered_map<std::string, CopyLocation, TextHash, std::equal_to<>> folders_;
    std::map<MountKey, CopyLocation> mounts_;
};

// Sets `location` on every file of every group.
void mark_copy_locations(std::vector<DuplicateGroup>& groups);

}  // namespace pairwick::actions
