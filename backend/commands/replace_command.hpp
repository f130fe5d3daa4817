// Replacing surplus copies by links to the copy that stays: each path in turn, checked like a
// deletion first.
#pragma once

#include "commands/contract.hpp"
#include "commands/file_batch.hpp"

namespace pairwick {

// Never fails as a call: every path ends in `replaced` or `failed`, in request order. A file
// is replaced only when it is still what the page showed, its kept copy still holds the same
// bytes, and it lies outside every protected folder; otherwise it stays as it is and the
// failure says why. One call at a time, as delete_files.
[[nodiscard]] ReplaceResult replace_files(ReplaceRequest request, const BatchProgress& progress = {});

}  // namespace pairwick
