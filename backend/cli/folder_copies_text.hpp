// The listing's first block: folders that are whole copies of others, one line each, e.g.
// "/home/ann/backup 2019 is a complete copy of /home/ann/Pictures/2019 · 180 files · 1.2 GiB",
// then a blank line. Nothing when there are none.
#pragma once

#include <string>

#include "records.hpp"

namespace pairwick::cli {

[[nodiscard]] std::string format_folder_copies(const ScanResult& result);

}  // namespace pairwick::cli
