// Which copy of a group stays when the others are cleaned up. The page's ui/src/lib/keepRule.ts
// chooses the same way; both follow this order, each step narrowing the candidates of the last:
//   0. copies that can stay: not in a trash, not in a snapshot (those go on their own); when
//      none can, all of them, and the caller leaves the group alone;
//   1. protected: copies in a protected folder, when any of the candidates is in one;
//   2. preferred folders in their order: the copies in the first preferred folder that holds
//      any of the candidates;
//   3. the keep rule (first found, oldest, newest, shortest or longest path);
//   4. ties: the copy met first in the walk.
// No protected file is ever acted on, whichever copy stays.
#pragma once

#include <cstddef>
#include <optional>
#include <string_view>
#include <vector>

#include "records.hpp"

namespace pairwick::actions {

enum class KeepRule { First, Oldest, Newest, Shortest, Longest };

// "first", "oldest", "newest", "shortest", "longest".
[[nodiscard]] std::optional<KeepRule> parse_keep_rule(std::string_view name);

// Whether the copy can be the one that stays: not in a trash, not in a snapshot.
[[nodiscard]] bool can_stay(const FileInfo& file);

// The position of a file's first preferred folder, for a file in none.
inline constexpr std::size_t NOT_PREFERRED = static_cast<std::size_t>(-1);

// The index of the copy that stays (0 for an empty group). When no copy can stay, the rule picks
// among all and the caller must leave the group alone (check can_stay of the result).
// `is_protected` has one flag per file, `preference` the position of each file's first preferred
// folder (NOT_PREFERRED for none); both may be shorter, or empty, for files in none.
// Oldest and newest compare whole seconds, and a file of unknown time loses to every known
// one; shortest and longest count the Unicode code points of the display path.
[[nodiscard]] std::size_t kept_index(const std::vector<FileInfo>& files, KeepRule rule,
                                     const std::vector<bool>& is_protected,
                                     const std::vector<std::size_t>& preference = {});

}  // namespace pairwick::actions
