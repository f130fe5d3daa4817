// Paths as they travel to the page and back, without losing a byte.
//
// A path whose bytes are valid UTF-8 travels as itself. Any other path travels escaped: U+0000
// first (no real path holds it, so an escaped path never equals a plain one), then the path with
// every byte of an ill-formed sequence as %XX and "%" as %25. Records still carry the display
// text (U+FFFD for ill-formed bytes) for people; the escaped form is what identifies the file.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace pairwick {

[[nodiscard]] std::string to_wire_path(std::string_view os_path);

// The exact bytes a wire path stands for; none for a malformed escape or a NUL in the result.
[[nodiscard]] std::optional<std::string> from_wire_path(std::string_view wire_path);

// True when the text is in the escaped form (so the display text differs from it).
[[nodiscard]] bool is_escaped_wire_path(std::string_view wire_path);

}  // namespace pairwick
