// The freedesktop.org trash: moving an item in (through GIO, which picks the trash of the item's
// own mount and writes its .trashinfo) and putting a trashed item back at its original path.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace pairwick::actions {

inline constexpr std::string_view TRASH_FAILED_PREFIX = "Trash operation failed: ";
inline constexpr std::string_view NOT_IN_TRASH = "Not found in the trash";
inline constexpr std::string_view ALREADY_EXISTS = "A file already exists at this path";

// Moves the item itself (a link is moved, never its target) into the trash of its mount; fails
// rather than deleting when no trash can take it. `display` names the path in failure texts.
// The reason on failure, none on success.
[[nodiscard]] std::optional<std::string> move_to_trash(const std::string& os_path, std::string_view display);

// Puts back the item most recently trashed from `os_path` (its .trashinfo names that path), never
// over an existing file; recreates missing folders on the way. The reason on failure.
[[nodiscard]] std::optional<std::string> restore_from_trash(const std::string& os_path);

}  // namespace pairwick::actions
