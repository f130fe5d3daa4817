// clear_fingerprint_cache: forgets every fingerprint remembered between scans (the "Clear"
// button beside the cache's setting). Takes no arguments; resolves with null.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace pairwick {

namespace command {
inline constexpr std::string_view clear_fingerprint_cache = "clear_fingerprint_cache";
}  // namespace command

// None when nothing of the cache is left, else why not. A scan running with the cache keeps its
// open copy to the end; what it writes then is gone with it.
[[nodiscard]] std::optional<std::string> clear_fingerprint_cache();

}  // namespace pairwick
