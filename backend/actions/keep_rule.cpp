/*
 * Picks the copy to keep by shrinking a list of indices into the group, then running one pass of
 * the keep rule over what is left. A step that favours no candidate changes nothing, so the list
 * of a non-empty group never runs empty.
 */
#include "actions/keep_rule.hpp"

#include <algorithm>
#include <functional>

namespace pairwick::actions {

namespace {

// Display paths are valid UTF-8: every byte that does not continue a sequence starts a code point.
std::size_t code_points(const std::string& text) {
    // Continuation bytes have the form 10xxxxxx: "é" is C3 A9, where C3 counts and A9 does not, so
    // two bytes make one code point.
    return static_cast<std::size_t>(
        std::count_if(text.begin(), text.end(), [](char c) { return (static_cast<unsigned char>(c) & 0xC0) != 0x80; }));
}

// Whether `a` beats `b` under the rule (strictly: a tie keeps the earlier copy).
bool beats(KeepRule rule, const FileInfo& a, const FileInfo& b) {
    switch (rule) {
    case KeepRule::Oldest:
    case KeepRule::Newest:
        // An unknown time never wins, under either rule; two unknown times tie.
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

std::size_t kept_index(const std::vector<FileInfo>& files, KeepRule rule, const std::vector<bool>& is_protected,
                       const std::vector<std::size_t>& preference) {
    // Indices past the end of a shorter vector read as unprotected here, and as not preferred
    // below.
    const auto shielded = [&](std::size_t i) { return i < is_protected.size() && is_protected[i]; };
    const auto rank = [&](std::size_t i) { return i < preference.size() ? preference[i] : NOT_PREFERRED; };
    bool any_can_stay = false;
    for (const auto& file : files) any_can_stay = any_can_stay || can_stay(file);
    std::vector<std::size_t> candidates;
    for (std::size_t i = 0; i < files.size(); ++i) {
        if (!any_can_stay || can_stay(files[i])) candidates.push_back(i);
    }
    // Each step keeps the candidates it favours, when it favours any.
    const auto narrow = [&candidates](auto favoured) {
        if (std::any_of(candidates.begin(), candidates.end(), favoured)) std::erase_if(candidates, std::not_fn(favoured));
    };
    if (any_can_stay) narrow(shielded);
    // NOT_PREFERRED is the largest size_t, so any real position is lower. Ranks {none, 2, 1, 1}
    // leave indices 2 and 3; when all are none, every candidate matches and stays.
    std::size_t best_rank = NOT_PREFERRED;
    for (const std::size_t i : candidates) best_rank = std::min(best_rank, rank(i));
    narrow([&](std::size_t i) { return rank(i) == best_rank; });

    std::optional<std::size_t> best;
    for (const std::size_t i : candidates) {
        // Candidates are in walk order and a tie does not replace `best`: times 100, 50, 50 under
        // Oldest give index 1.
        if (!best || beats(rule, files[i], files[*best])) best = i;
    }
    return best.value_or(0);
}

}  // namespace pairwick::actions
