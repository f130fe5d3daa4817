// The deletion command: each path in turn, to the freedesktop trash or permanently.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "commands/contract.hpp"

namespace pairwick {

inline constexpr std::string_view TRASH_FAILED_PREFIX = "Trash operation failed: ";

// Never fails as a call: every path ends in `deleted` or `failed`, in request order.
// A path naming a symbolic link removes (or trashes) the link, never its target; an item
// no trash can take is reported in `failed` and left in place.
[[nodiscard]] DeleteResult delete_files(std::vector<std::string> file_paths, bool use_trash);

}  // namespace pairwick
