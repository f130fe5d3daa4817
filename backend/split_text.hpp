// Splitting text at one separator, as lists of extensions, path components and file lists need.
#pragma once

#include <string_view>
#include <vector>

namespace pairwick {

// The non-empty parts of `text` between `separator`s, in order; views into `text`.
[[nodiscard]] inline std::vector<std::string_view> split_text(std::string_view text, char separator) {
    std::vector<std::string_view> parts;
    while (!text.empty()) {
        const auto end = text.find(separator);
        if (end != 0) parts.push_back(text.substr(0, end));
        if (end == std::string_view::npos) break;
        text.remove_prefix(end + 1);
    }
    return parts;
}

}  // namespace pairwick
