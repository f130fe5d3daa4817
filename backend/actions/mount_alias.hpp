// One file seen twice: through an overlay mount and in one of that overlay's layers. The two
// have different devices and equal bytes, so nothing else tells them apart, and deleting the
// layer's name deletes what the overlay shows.
//
// An entry on an overlay is matched against the same relative path in each of the overlay's
// layers (lowerdir and upperdir as /proc/self/mountinfo lists them, found by the overlay's
// device); an inode number equal to the other file's also counts, since an overlay whose layers
// share one file system shows the layer's inode number.
#pragma once

#include <sys/stat.h>

#include "long_path.hpp"

namespace pairwick::actions {

// `a` and `b` are entries of open folders; `a_st` and `b_st` the files they name (links
// followed as the caller compares them).
[[nodiscard]] bool seen_through_overlay(const ParentDir& a, const struct stat& a_st, const ParentDir& b,
                                        const struct stat& b_st);

}  // namespace pairwick::actions
