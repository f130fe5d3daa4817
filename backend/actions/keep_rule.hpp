// Which copy of a group stays when the others are cleaned up. The rule picks it among the copies
// that can stay (not in a trash, not in a snapshot: those go on their own); a file in a
// protected folder is always kept, so when a group has protected files that can stay the rule
// picks among them, and no protected file is ever acted on. Ties go to the copy met first.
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

// The index of the copy that stays (0 for an empty group). When no copy can stay, the rule picks
// among all and the caller must leave the group alone (check can_stay of the result). `is_protected` has one flag per file.
// Oldest and newest compare whole seconds, and a file of unknown time loses to every known
// one; shortest and longest count the Unicode code points of the display path.
[[nodiscard]] std::size_t kept_index(const std::vector<FileInfo>& files, KeepRule rule,
                                     const std::vector<bool>& is_protected);

}  // namespace pairwick::actions
