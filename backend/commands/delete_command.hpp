// The deletion command: each path in turn, to the freedesktop trash or permanently.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "actions/trash.hpp"
#include "actions/file_checks.hpp"
#include "commands/contract.hpp"
#include "commands/file_batch.hpp"

namespace pairwick {

using actions::TRASH_FAILED_PREFIX;

// What runs right before a checked file is hidden or moved to the trash; a reason stops it.
// Empty: nothing more (the kept copy is looked at once the file is out of reach).
using TrashLastLook = std::function<std::optional<std::string>(const actions::CheckedFile&)>;

// Never fails as a call: every path ends in `deleted` or `failed`, in request order; each one
// that went to the trash is also in `trashed`, with the item it became there. One call at a time
// across the user's processes: a second waits for the first.
// A path naming a symbolic link removes (or trashes) the link, never its target; an item
// no trash can take is reported in `failed` and left in place. With `verify`, a file goes only
// when it is still what the page showed and a copy that stays still holds the same bytes;
// nothing under a protected folder goes.
[[nodiscard]] DeleteResult delete_files(DeleteRequest request, const BatchProgress& progress = {},
                                        const TrashLastLook& last_look = {});

// Paths alone, no checks.
[[nodiscard]] DeleteResult delete_files(std::vector<std::string> file_paths, bool use_trash);

}  // namespace pairwick
