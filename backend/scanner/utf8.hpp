// UTF-8 checks and conversions for path texts and extensions.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace pairwick {

[[nodiscard]] bool utf8_valid(std::string_view bytes);

// The length of the longest well-formed start of `bytes` that holds no NUL (which C strings
// cannot carry): where GLib's g_utf8_validate stopped.
[[nodiscard]] std::size_t utf8_valid_prefix(std::string_view bytes);

// Each maximal ill-formed subsequence becomes one U+FFFD.
[[nodiscard]] std::string utf8_lossy(std::string_view bytes);

// The full Unicode lower-case mapping (SpecialCasing included, no locale tailoring).
// Ill-formed input is made valid first.
[[nodiscard]] std::string utf8_lowercase(std::string_view text);

}  // namespace pairwick
