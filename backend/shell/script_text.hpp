// Text that goes into scripts we evaluate in the page. Everything the page did not write itself
// (event names, JSON from the backend, paths) passes through here first.
#pragma once

#include <initializer_list>
#include <string>
#include <string_view>

namespace pairwick::shell {

// A double-quoted JavaScript string literal holding `text`. Invalid UTF-8 becomes U+FFFD; quotes,
// backslashes, control characters, U+2028/U+2029 and '<' (so no "</script>") are \u-escaped.
[[nodiscard]] std::string js_string_literal(std::string_view text);

// A call expression `function_name(literal, literal, ...)` over string arguments.
[[nodiscard]] std::string js_call(std::string_view function_name, std::initializer_list<std::string_view> args);

}  // namespace pairwick::shell
