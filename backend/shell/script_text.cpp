/*
 * Builds script source from plain text: js_call turns each argument into a literal with
 * js_string_literal, which repairs the UTF-8 before escaping it byte by byte.
 */
#include "script_text.hpp"

#include <utility>

#include <fmt/format.h>
#include <glib.h>

#include "handles.hpp"

namespace pairwick::shell {

std::string js_string_literal(std::string_view text) {
    g_chars valid(g_utf8_make_valid(text.data(), static_cast<gssize>(text.size())));
    const std::string_view utf8(valid.get());

    std::string out;
    out.reserve(utf8.size() + 2);
    out.push_back('"');
    for (std::size_t i = 0; i < utf8.size(); ++i) {
        const auto c = static_cast<unsigned char>(utf8[i]);
        // U+2028 and U+2029 (E2 80 A8/A9) end a line in older script parsers.
        if (c == 0xE2 && i + 2 < utf8.size() && static_cast<unsigned char>(utf8[i + 1]) == 0x80 &&
            (static_cast<unsigned char>(utf8[i + 2]) == 0xA8 || static_cast<unsigned char>(utf8[i + 2]) == 0xA9)) {
            out += static_cast<unsigned char>(utf8[i + 2]) == 0xA8 ? "\\u2028" : "\\u2029";
            // The loop's own step passes the third byte.
            i += 2;
        } else if (c == '"' || c == '\\' || c == '<' || c == '>' || c < 0x20 || c == 0x7F) {
            out += fmt::format("\\u{:04x}", c);
        } else {
            out.push_back(static_cast<char>(c));
        }
    }
    out.push_back('"');
    return out;
}

// The function name goes in unescaped, so it must already be valid script; f with a and b gives
// f("a","b").
std::string js_call(std::string_view function_name, std::initializer_list<std::string_view> args) {
    std::string out(function_name);
    out.push_back('(');
    bool first = true;
    for (auto arg : args) {
        if (!std::exchange(first, false)) out.push_back(',');
        out += js_string_literal(arg);
    }
    out.push_back(')');
    return out;
}

}  // namespace pairwick::shell
