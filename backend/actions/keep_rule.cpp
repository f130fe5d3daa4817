/*
 * Chooses the one copy of a group that stays. kept_index first learns whether any copy can stay
 * and whether any of those is protected, then scans again with those two facts as filters and lets
 * beats settle the rest. Both passes run in list order, which is what makes ties predictable.
 */
#include "actions/keep_rule.hpp"

#include <algorithm>

namespace pairwick::actions {

namespace {

// Display paths are valid UTF-8: every byte that does not continue a sequence starts a code point.
std::size_t code_points(const std::string& text) {
    // The two-byte sequence C3 A9 counts as one, since A9 & C0 is 80.
    return static_cast<std::size_t>(
        std::count_if(text.begin(), text.end(), [](char c) { return (static_cast<unsigned char>(c) & 0xC0) != 0x80; }));
}

// Whether `a` beats `b` under the rule (strictly: a tie keeps the earlier copy).
bool beats(KeepRule rule, const FileInfo& a, const FileInfo& b) {
    switch (rule) {
    case KeepRule::Oldest:
    case KeepRule::Newest:
        // Testing `a` first makes two unknown times a tie, so the earlier copy stays.
        if (!a.modified) return false;
        if (!b.modified) return true;
        return rule == KeepRule::Oldest ? *a.modified < *b.modified : *a.modified > *b.modified;
    case KeepRule::Shortest: return code_points(a.path) < code_points(b.path);
    case KeepRule::Longest: return code_points(a.path) > code_points(b.path);
    case KeepRule::First: break;
    }
    return false;
}

}  // namespace

std::optional<KeepRule> parse_keep_rule(std::string_view name) {
    if (name == "first") return KeepRule::First;
    if (name == "oldest") return KeepRule::Oldest;
    if (name == "newest") return KeepRule::Newest;
    if (name == "shortest") return KeepRule::Shortest;
    if (name == "longest") return KeepRule::Longest;
    return std::nullopt;
}

bool can_stay(const FileInfo& file) {
    return file.location != CopyLocation::Trash && file.location != CopyLocation::Snapshot;
}

std::size_t kept_index(const std::vector<FileInfo>& files, KeepRule rule, const std::vector<bool>& is_protected) {
    const auto shielded = [&](std::size_t i) { return i < is_protected.size() && is_protected[i]; };
    bool any_protected = false;
    bool any_can_stay = false;
    for (std::size_t i = 0; i < files.size(); ++i) {
        // A protected copy in a trash must not count here: the second pass would then skip both it
        // and the unprotected copies, leaving nothing chosen.
        any_protected = any_protected || (shielded(i) && can_stay(files[i]));
        any_can_stay = any_can_stay || can_stay(files[i]);
    }
    std::optional<std::size_t> best;
    for (std::size_t i = 0; i < files.size(); ++i) {
        if (any_can_stay && !can_stay(files[i])) continue;
        if (any_protected && !shielded(i)) continue;
        // With Oldest and times 5, 3, 3 the choice moves to index 1 and stays there.
        if (!best || beats(rule, files[i], files[*best])) best = i;
    }
    return best.value_or(0);
}

}  // namespace pairwick::actions
