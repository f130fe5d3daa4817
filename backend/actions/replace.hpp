// Replacing a surplus copy by a link to the copy that stays, so its path still reads the same
// bytes and the space goes back.
//
// A hard link is made under a temporary name in the file's own folder and renamed over the
// original: the path never stops naming a file, and a failure before the rename leaves the
// original as it was. The path then shares the kept copy's inode: its permissions, owner and
// times are the kept copy's (one inode cannot carry two sets).
//
// A clone asks the kernel to deduplicate the range (FIDEDUPERANGE) from the kept copy onto the
// file itself. The kernel compares the bytes under its own locks and shares them only when they
// are equal, so a file written to after our checks is never overwritten with the kept copy's
// older data. The file keeps its own inode (permissions, owner, times, extended attributes), so
// no temporary name is needed. A range the kernel found unequal part-way may already share its
// leading, equal blocks: the file's bytes are the same either way.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "actions/file_checks.hpp"

namespace pairwick::actions {

enum class LinkKind { HardLink, Clone };

inline constexpr std::string_view NO_KEPT_COPY = "No kept copy to link to";
inline constexpr std::string_view NOT_A_REGULAR_FILE = "Not a regular file";
inline constexpr std::string_view OTHER_FILE_SYSTEM = "On another file system";
inline constexpr std::string_view NO_SHARED_BLOCKS = "File system does not support shared blocks";
inline constexpr std::string_view CONTENTS_DIFFER = "Contents differ";

// For a located file: runs the checks of `check_surplus` against `record` (whose kept copy must
// be set), then replaces the file by a link of `kind` to that copy. A file that is already the
// kept copy on disk passes untouched. The reason on failure, none on success.
[[nodiscard]] std::optional<std::string> replace_with_link(const CheckedFile& file, const ScanRecord& record,
                                                           LinkKind kind);

// Shares the first `size` bytes of `source` with `target` through the kernel's deduplication,
// in steps the kernel accepts. Both open for reading. The reason on failure, none on success.
[[nodiscard]] std::optional<std::string> share_blocks(int source, int target, std::uint64_t size);

}  // namespace pairwick::actions
