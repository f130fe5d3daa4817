// The .trashinfo file beside each trashed item: "[Trash Info]", then Path= (URI-escaped; absolute,
// or relative to the top of the mount for a trash at that top) and DeletionDate= (local time to
// the second). Pairwick adds X-Pairwick-Folder=, the identity of the folder the item left, so an
// undo can tell the original folder from one put in its place; other readers ignore the key.
#pragma once

#include <sys/types.h>

#include <optional>
#include <string>
#include <string_view>

namespace pairwick::actions {

inline constexpr std::string_view INFO_SUFFIX = ".trashinfo";

struct FolderIdentity {
    dev_t device = 0;
    ino_t inode = 0;
    bool operator==(const FolderIdentity&) const = default;
};

struct TrashInfo {
    std::string path;        // unescaped: absolute, or relative to the trash's mount top
    std::string deleted_at;  // as written; ISO 8601 local times of one machine compare as text
    std::optional<FolderIdentity> folder;
};

// Bytes outside the URI's unreserved set (and '/') as %XX.
[[nodiscard]] std::string uri_escape(std::string_view path);

// The info file's text for an item leaving `folder` now.
[[nodiscard]] std::string format_trash_info(std::string_view path, const FolderIdentity& folder);

// None when the text is not an info file or its Path does not unescape to a path of names only
// (no "..", "." or empty name).
[[nodiscard]] std::optional<TrashInfo> parse_trash_info(std::string_view text);

}  // namespace pairwick::actions
