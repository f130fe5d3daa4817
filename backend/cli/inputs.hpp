// What pairwick-cli reads besides its arguments: a report it wrote earlier (--from), to act on
// instead of scanning, and a list of files to scan (--files-from). "-" is standard input.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "records.hpp"

namespace pairwick::cli {

// The result a --json run printed, with each copy's location (trash, snapshot, read-only)
// looked at again now; or why it cannot be read.
[[nodiscard]] std::variant<ScanResult, std::string> load_report(const std::string& path);

// The entries of a list, one a line or each ended by a NUL byte; empty ones are left out.
[[nodiscard]] std::variant<std::vector<std::string>, std::string> read_file_list(const std::string& path,
                                                                                 bool nul_separated);

// The listed paths that are files now, as wire paths for the scan's roots; `skipped` hears of
// each other one (it is missing, or a folder) with its reason.
[[nodiscard]] std::vector<std::string> files_to_scan(
    const std::vector<std::string>& listed, const std::function<void(const std::string& path, std::string_view why)>& skipped);

}  // namespace pairwick::cli
