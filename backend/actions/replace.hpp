// Replacing a surplus copy by a link to the copy that stays, so its path still reads the same
// bytes and the space goes back.
//
// A hard link is made under a temporary name in the file's own folder and swapped with the
// original (RENAME_EXCHANGE): the path never stops naming a file, a failure before the swap
// leaves the original as it was, and the entry displaced is removed only once it is seen to be
// the file that was checked (otherwise it is swapped back). The path then shares the kept
// copy's inode, so copies of different owners, groups, modes or ACLs are never linked: one
// inode cannot carry two sets, and the other user could write the file.
//
// A clone asks the kernel to deduplicate the range (FIDEDUPERANGE) from the kept copy onto the
// file itself. The kernel compares the bytes under its own locks and shares them only when they
// are equal, so a file written to after our checks is never overwritten with the kept copy's
// older data. The file keeps its own inode (permissions, owner, times, extended attributes), so
// no temporary name is needed. A range the kernel found unequal part-way may already share its
// leading, equal blocks: the file's bytes are the same either way.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "actions/file_checks.hpp"
#include "actions/hiding.hpp"

namespace pairwick::actions {

enum class LinkKind { HardLink, Clone };

inline constexpr std::string_view NO_KEPT_COPY = "No kept copy to link to";
inline constexpr std::string_view NOT_A_REGULAR_FILE = "Not a regular file";
inline constexpr std::string_view OTHER_FILE_SYSTEM = "On another file system";
inline constexpr std::string_view NO_SHARED_BLOCKS = "File system does not support shared blocks";
inline constexpr std::string_view CONTENTS_DIFFER = "Contents differ";
inline constexpr std::string_view NO_HARD_LINKS = "File system does not support hard links";
inline constexpr std::string_view EMPTY_FILE = "Empty file: nothing to free";
inline constexpr std::string_view OTHER_OWNER = "Different owner or permissions";

// For a located file: runs the checks of `check_surplus` against `record` (whose kept copy must
// be set, and is reached through `roots` when given), takes a read lease, then replaces the file by a link of `kind` to the very copy compared, looking at both
// once more right before. A file that is already the kept copy on disk (with another name that
// stays) passes untouched; an empty file is refused. The reason on failure, none on success.
[[nodiscard]] std::optional<std::string> replace_with_link(CheckedFile& file, const ScanRecord& record, LinkKind kind,
                                                           RootFolders* roots = nullptr);

// Shares the first `size` bytes of `source` with `target` through the kernel's deduplication,
// in steps the kernel accepts. Both open for reading. The reason on failure, none on success.
[[nodiscard]] std::optional<std::string> share_blocks(int source, int target, std::uint64_t size);

}  // namespace pairwick::actions
