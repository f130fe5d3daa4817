// The undo of a deletion to the trash: each path in turn is put back from the trash.
#pragma once

#include "commands/contract.hpp"

namespace pairwick {

// Never fails as a call: every path ends in `restored` or `failed`, in request order. A path
// where a file exists again is left alone and reported.
[[nodiscard]] RestoreResult restore_files(RestoreRequest request);

}  // namespace pairwick
