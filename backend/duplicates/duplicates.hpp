// Groups hashed files by content and assembles the scan result.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "hasher/hasher.hpp"
#include "records.hpp"

namespace pairwick {

// A successfully hashed file: an outcome whose error is empty. The scan hands its outcome list
// on as it is, failures taken out, rather than copying every record into a second list.
using HashedFile = HashOutcome;

// Groups of two or more files sharing a hash, largest wasted space first (stable).
[[nodiscard]] std::vector<DuplicateGroup> find_duplicates(std::vector<HashedFile> hashed);

[[nodiscard]] ScanResult make_scan_result(std::vector<DuplicateGroup> groups, std::uint64_t total_files_scanned,
                                          std::vector<ScanErrorEntry> errors, std::uint64_t duration_ms);

}  // namespace pairwick
