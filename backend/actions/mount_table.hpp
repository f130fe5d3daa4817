// The mounts this process sees, as /proc/self/mountinfo lists them.
#pragma once

#include <sys/types.h>

#include <string>
#include <string_view>
#include <vector>

namespace pairwick::actions {

struct MountEntry {
    dev_t device = 0;          // what stat(2) reports for the mount's root (btrfs: the file system's)
    std::string root;          // the folder of the file system this mount shows
    std::string mount_point;
    std::string type;
    std::string super_options;  // still escaped: a layer list has its own escapes
};

[[nodiscard]] std::vector<MountEntry> read_mount_table();

// A mountinfo text with its \ooo escapes (space, tab, newline, backslash, comma) undone.
[[nodiscard]] std::string unescape_mount_text(std::string_view text);

}  // namespace pairwick::actions
