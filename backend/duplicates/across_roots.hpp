// Groups that span more than one scanned folder: a copy kept inside one folder (a project's own
// backup, an album exported twice) is often meant to be there, so these can be asked for alone.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "records.hpp"

namespace pairwick {

// The index of the root that holds `os_path`: the longest of them, since a root may lie inside
// another; none when no root holds it. Roots are the operating system's paths as walked.
[[nodiscard]] std::optional<std::size_t> holding_root(std::string_view os_path, const std::vector<std::string>& roots);

// Keeps, in their order, the groups whose files lie under two or more of the roots.
[[nodiscard]] std::vector<DuplicateGroup> groups_across_roots(std::vector<DuplicateGroup> groups,
                                                              const std::vector<std::string>& roots);

}  // namespace pairwick
