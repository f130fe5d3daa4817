// Folders whose files no action may touch. A folder is known by the file system's identity of
// the folder (device and inode), so a protected folder reached through a link, or named with
// another spelling, protects the same files.
//
// Climbing `..` from a file stops at the root of the mount it was reached through, so a
// protected subfolder bind-mounted elsewhere, or a disk mounted inside a protected folder and
// reached at its own mount point, would escape. So when the mount table shows such a mount may
// exist (a protected folder's file system mounted more than once, or a mount inside it), the
// first check walks every protected tree once (into mounts inside it, never through links) and
// keeps the identity of each folder in it; a file is protected when its folder is one of them,
// whichever mount shows it. The walk stops at MAX_WALKED_FOLDERS; past that, the climb alone
// decides for the rest.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <functional>

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "actions/file_checks.hpp"

namespace pairwick::actions {

inline constexpr std::string_view IN_PROTECTED_FOLDER = "In a protected folder";
inline constexpr std::size_t MAX_WALKED_FOLDERS = 1'000'000;

class ProtectedFolders {
public:
    ProtectedFolders() = default;
    // Operating-system paths; one that cannot be reached now protects nothing.
    explicit ProtectedFolders(const std::vector<std::string>& os_paths);

    [[nodiscard]] bool empty() const { return folders_.empty(); }

    // Whether the entry lies in a protected folder, is one, or is a folder holding one.
    [[nodiscard]] bool covers(const CheckedFile& entry) const;

private:
    struct FolderId {
        dev_t device;
        ino_t inode;
        bool operator==(const FolderId&) const = default;
    };
    struct FolderIdHash {
        std::size_t operator()(const FolderId& id) const noexcept {
            return std::hash<std::uint64_t>()(static_cast<std::uint64_t>(id.inode) * 0x9E3779B97F4A7C15ULL ^
                                              static_cast<std::uint64_t>(id.device));
        }
    };
    using FolderSet = std::unordered_set<FolderId, FolderIdHash>;
    [[nodiscard]] static bool contains(const std::vector<FolderId>& ids, FolderId id);
    [[nodiscard]] const FolderSet& inside() const;

    std::vector<std::string> paths_;
    std::vector<FolderId> folders_;
    std::vector<FolderId> above_folders_;  // every folder that holds a protected one
    mutable std::optional<FolderSet> inside_;  // every folder in a protected tree, walked on first use
};

}  // namespace pairwick::actions
