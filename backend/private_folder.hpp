// A folder only this user may enter, for files other users must not plant or read (the action
// lock, the fingerprint cache).
#pragma once

#include "unique_fd.hpp"

namespace pairwick {

// Makes `name` in the folder `at` (mode 0700) if missing and opens it; refused (-1) unless it is
// a folder, not a link, owned by this user and closed to everyone else.
[[nodiscard]] UniqueFd private_folder(int at, const char* name);

}  // namespace pairwick
