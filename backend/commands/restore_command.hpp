// The undo of a deletion to the trash: each path in turn is put back from the trash.
#pragma once

#include "commands/contract.hpp"
#include "commands/file_batch.hpp"

namespace pairwick {

// Never fails as a call: every path ends in `restored` or `failed`, in request order. A path
// where a file exists again is left alone and reported. With `entries`, a path is restored only
// from its own entry (and fails without one). One call at a time, as delete_files.
[[nodiscard]] RestoreResult restore_files(RestoreRequest request, const BatchProgress& progress = {});

}  // namespace pairwick
