// Whether a walk can meet one file under two names that are not hard links. Folders are walked
// once by identity, and a hard link shows its link count, so the only other second name is a
// file bind-mounted over another name: a mount point that is not a folder. Knowing there is none
// inside the roots spares the walk an identity lookup for every file with one link.
#pragma once

#include <string>
#include <vector>

namespace pairwick {

// Whether some mount point strictly inside one of `roots` (operating-system paths of folders) is
// not a folder. True when the mount table cannot be read: then every file must be looked up.
[[nodiscard]] bool file_mounted_inside(const std::vector<std::string>& roots);

}  // namespace pairwick
