// Folders whose files no action may touch. A folder is known by the file system's identity of
// the folder (device and inode), so a protected folder reached through a link, or named with
// another spelling, protects the same files.
#pragma once

#include <sys/types.h>

#include <string>
#include <string_view>
#include <vector>

#include "actions/file_checks.hpp"

namespace pairwick::actions {

inline constexpr std::string_view IN_PROTECTED_FOLDER = "In a protected folder";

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
    [[nodiscard]] static bool contains(const std::vector<FolderId>& ids, FolderId id);

    std::vector<FolderId> folders_;
    std::vector<FolderId> above_folders_;  // every folder that holds a protected one
};

}  // namespace pairwick::actions
