// The deletion command: each path in turn, to the freedesktop trash or permanently.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "actions/trash.hpp"
#include "commands/contract.hpp"

namespace pairwick {

using actions::TRASH_FAILED_PREFIX;

// Never fails as a call: every path ends in `deleted` or `failed`, in request order.
// A path naming a symbolic link removes (or trashes) the link, never its target; an item
// no trash can take is reported in `failed` and left in place. With `verify`, a file goes only
// when it is still what the page showed and a copy that stays still holds the same bytes;
// nothing under a protected folder goes.
[[nodiscard]] DeleteResult delete_files(DeleteRequest request);

// Paths alone, no checks.
[[nodiscard]] DeleteResult delete_files(std::vector<std::string> file_paths, bool use_trash);

}  // namespace pairwick
