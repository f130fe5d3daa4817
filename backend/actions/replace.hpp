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

#include <sys/types.h>

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "actions/file_checks.hpp"

namespace pairwick::actions {

enum class LinkKind { HardLink, Clone };

inline constexpr std::string_view NO_KEPT_COPY = "No kept copy to link to";
inline constexpr std::string_view NOT_A_REGULAR_FILE = "Not a regular file";
inline constexpr std::string_view OTHER_FILE_SYSTEM = "On another file system";
inline constexpr std::string_view NO_SHARED_BLOCKS = "File system does not support shared blocks";
inline constexpr std::string_view CONTENTS_DIFFER = "Contents differ";
inline constexpr std::string_view NO_HARD_LINKS = "File system does not support hard links";
inline constexpr std::string_view EMPTY_FILE = "Empty file: nothing to free";

// The temporary names a replacement killed between its link and its rename left behind. Each
// folder is read once (for a batch); a leftover is removed only while it is still another name
// of the kept copy about to be linked there, so another program's file is never touched.
class Leftovers {
public:
    void remove_links_to(int folder_fd, const struct stat& keep);

private:
    std::map<std::pair<dev_t, ino_t>, std::vector<std::string>> names_;
};

// For a located file: runs the checks of `check_surplus` against `record` (whose kept copy must
// be set), then replaces the file by a link of `kind` to the very copy compared, looking at both
// once more right before. A file that is already the kept copy on disk (with another name that
// stays) passes untouched; an empty file is refused. The reason on failure, none on success.
[[nodiscard]] std::optional<std::string> replace_with_link(CheckedFile& file, const ScanRecord& record, LinkKind kind,
                                                           Leftovers& leftovers);

// Shares the first `size` bytes of `source` with `target` through the kernel's deduplication,
// in steps the kernel accepts. Both open for reading. The reason on failure, none on success.
[[nodiscard]] std::optional<std::string> share_blocks(int source, int target, std::uint64_t size);

}  // namespace pairwick::actions
