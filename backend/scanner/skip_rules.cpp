/*
 * Decides by name or path whether an entry is left out of a walk. The constructor sorts the
 * patterns once into name globs and lists of path components; skips then tries the cheaper tests
 * first: hidden name, name globs, path globs. The rules own copies of their patterns, while the
 * pieces of a path under test are views into the caller's text and last only for that call.
 */
#include "scanner/skip_rules.hpp"

#include <fnmatch.h>

#include <optional>
#include <span>

#include "split_text.hpp"

namespace pairwick {

namespace {

// "a//b" and "./a" name the same entry as "a/b" and "a".
std::vector<std::string_view> components_of(std::string_view path) {
    auto parts = split_text(path, '/');
    std::erase(parts, ".");
    return parts;
}

bool glob_matches(const std::string& pattern, std::string_view text) {
    const std::string name(text);  // fnmatch wants NUL-terminated text
    return ::fnmatch(pattern.c_str(), name.c_str(), 0) == 0;
}

bool glob_matches(const std::string& pattern, const std::string& text) {
    return ::fnmatch(pattern.c_str(), text.c_str(), 0) == 0;
}

bool components_match(std::span<const std::string> pattern, std::span<const std::string_view> parts) {
    // The pattern must use up the whole path: "a/b" does not match "a/b/c".
    if (pattern.empty()) return parts.empty();
    if (pattern.front() == "**") {
        // Runs up to and including parts.size(), so "**" may take nothing or all that is left; a
        // final "**" thus still matches when no parts remain.
        for (std::size_t skipped = 0; skipped <= parts.size(); ++skipped) {
            if (components_match(pattern.subspan(1), parts.subspan(skipped))) return true;
        }
        return false;
    }
    return !parts.empty() && glob_matches(pattern.front(), parts.front()) &&
           components_match(pattern.subspan(1), parts.subspan(1));
}

}  // namespace

SkipRules::SkipRules(const ScanOptions& options) : include_hidden_(options.include_hidden) {
    for (std::string_view pattern : options.skip_patterns) {
        while (pattern.size() > 1 && pattern.back() == '/') pattern.remove_suffix(1);
        if (pattern.empty()) continue;
        // Trailing slashes are gone by now, so "cache/" counts as a plain name.
        if (pattern.find('/') == std::string_view::npos) {
            names_.emplace_back(pattern);
            continue;
        }
        PathPattern path{pattern.front() == '/', {}};
        for (const auto part : components_of(pattern)) path.components.emplace_back(part);
        paths_.push_back(std::move(path));
    }
}

bool SkipRules::skips(std::string_view path, std::size_t root_length, std::string_view name) const {
    if (!include_hidden_ && name.starts_with('.')) return true;
    if (!names_.empty()) {
        const std::string text(name);  // once for every pattern
        for (const auto& pattern : names_) {
            if (glob_matches(pattern, text)) return true;
        }
    }
    if (paths_.empty()) return false;
    // substr throws when its start lies past the end, hence the clamp.
    const auto below_root = components_of(path.substr(std::min(root_length, path.size())));
    std::optional<std::vector<std::string_view>> whole;
    for (const auto& pattern : paths_) {
        // Split at most once, and only when an absolute pattern is reached.
        if (pattern.absolute && !whole) whole = components_of(path);
        if (components_match(pattern.components, pattern.absolute ? *whole : below_root)) return true;
    }
    return false;
}

}  // namespace pairwick
