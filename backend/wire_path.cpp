/*
 * Converts between a path's raw bytes and a text form fit for UTF-8 transport. Encoding returns a
 * valid path after one check, and otherwise alternates between copying the longest valid run and
 * escaping a single byte. Decoding picks the form from the first byte and refuses malformed input
 * instead of repairing it.
 */
#include "wire_path.hpp"

#include "scanner/utf8.hpp"

namespace pairwick {

namespace {

constexpr char ESCAPE_MARK = '\0';
constexpr std::string_view HEX_DIGITS = "0123456789ABCDEF";

int hex_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

// Taking the byte unsigned keeps both digit indexes within 0 to 15: 0xC3 gives 12 and 3, hence
// "%C3".
void append_escaped_byte(std::string& out, unsigned char byte) {
    out += '%';
    out += HEX_DIGITS[byte >> 4];
    out += HEX_DIGITS[byte & 0xf];
}

}  // namespace

std::string to_wire_path(std::string_view os_path) {
    if (utf8_valid_prefix(os_path) == os_path.size()) return std::string(os_path);

    std::string out(1, ESCAPE_MARK);
    out.reserve(os_path.size() + 8);
    std::string_view rest = os_path;
    while (!rest.empty()) {
        const std::size_t valid = utf8_valid_prefix(rest);
        for (const char c : rest.substr(0, valid)) {
            // Without this, a file literally named "%41" in an escaped path would come back as
            // "A".
            if (c == '%') {
                out += "%25";
            } else {
                out += c;
            }
        }
        rest.remove_prefix(valid);
        // Escaping one byte at a time covers a maximal ill-formed subpart of any length.
        if (!rest.empty()) {
            append_escaped_byte(out, static_cast<unsigned char>(rest.front()));
            rest.remove_prefix(1);
        }
    }
    return out;
}

std::optional<std::string> from_wire_path(std::string_view wire_path) {
    if (!is_escaped_wire_path(wire_path)) {
        if (wire_path.find('\0') != std::string_view::npos) return std::nullopt;
        return std::string(wire_path);
    }
    std::string out;
    out.reserve(wire_path.size());
    for (std::size_t i = 1; i < wire_path.size(); ++i) {
        const char c = wire_path[i];
        if (c == '\0') return std::nullopt;
        if (c != '%') {
            out += c;
            continue;
        }
        // Two digits must follow, so a text ending in "%4" is refused before either is read.
        if (i + 2 >= wire_path.size()) return std::nullopt;
        const int high = hex_value(wire_path[i + 1]);
        const int low = hex_value(wire_path[i + 2]);
        // "%00" is refused because it would put a NUL into the path; digits of either case are
        // accepted.
        if (high < 0 || low < 0 || (high == 0 && low == 0)) return std::nullopt;
        out += static_cast<char>(high * 16 + low);
        i += 2;
    }
    return out;
}

bool is_escaped_wire_path(std::string_view wire_path) { return !wire_path.empty() && wire_path.front() == ESCAPE_MARK; }

}  // namespace pairwick
