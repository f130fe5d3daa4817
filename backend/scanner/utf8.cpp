/*
 * Checks, repairs and lower-cases UTF-8 text. The check and the repair step through the bytes with
 * the same decoder, which yields either the length of a well-formed sequence or the number of
 * bytes to give up on, so the two agree on what is ill-formed. Lower-casing handles pure ASCII
 * byte by byte; other text is repaired if needed, decoded to code points, mapped and encoded
 * again, because capital sigma depends on its neighbours on both sides.
 */
#include "scanner/utf8.hpp"

#include <glib.h>

#include <cstdint>
#include <vector>

namespace pairwick {
namespace {

// Length of the well-formed sequence at the start of `bytes`, or, when it is ill-formed,
// 0 and in `skip` the length of its maximal subpart (at least 1).
std::size_t sequence_length(std::string_view bytes, std::size_t& skip) {
    // The cast matters where char is signed: bytes from 0x80 up would otherwise compare as
    // negative. Reading the lead needs a non-empty view, which both callers' loops ensure.
    const auto b = [&](std::size_t i) { return static_cast<unsigned char>(bytes[i]); };
    const unsigned char lead = b(0);
    skip = 1;
    if (lead < 0x80) return 1;
    std::size_t length = 0;
    // These bounds apply to the second byte only; later ones may be anything from 0x80 to 0xbf.
    unsigned char low = 0x80;
    unsigned char high = 0xbf;
    // 0xc0 and 0xc1 are left out because they could only spell ASCII in two bytes.
    if (lead >= 0xc2 && lead <= 0xdf) {
        length = 2;
    } else if (lead >= 0xe0 && lead <= 0xef) {
        length = 3;
        // A smaller second byte would be an overlong form of a code point below U+0800.
        if (lead == 0xe0) low = 0xa0;
        // From 0xa0 on, the sequence would encode a surrogate, U+D800 to U+DFFF.
        if (lead == 0xed) high = 0x9f;
    } else if (lead >= 0xf0 && lead <= 0xf4) {
        length = 4;
        // A smaller second byte would be an overlong form of a code point below U+10000.
        if (lead == 0xf0) low = 0x90;
        // From 0x90 on, the value would exceed U+10FFFF.
        if (lead == 0xf4) high = 0x8f;
    } else {
        return 0;
    }
    for (std::size_t i = 1; i < length; ++i) {
        if (i >= bytes.size()) return 0;
        const unsigned char c = b(i);
        const unsigned char lo = i == 1 ? low : 0x80;
        const unsigned char hi = i == 1 ? high : 0xbf;
        // The offending byte is not counted in `skip`, so it is read again as a lead: for E2 41
        // the skip stays 1 and the 'A' survives.
        if (c < lo || c > hi) return 0;
        skip = i + 1;
    }
    return length;
}

bool is_cased(gunichar c) { return g_unichar_isupper(c) || g_unichar_islower(c) || g_unichar_istitle(c); }

// The sigma search looks straight through these, so an apostrophe or accent inside a word does not
// end it.
bool is_case_ignorable(gunichar c) {
    switch (g_unichar_type(c)) {
        case G_UNICODE_NON_SPACING_MARK:
        case G_UNICODE_ENCLOSING_MARK:
        case G_UNICODE_FORMAT:
        case G_UNICODE_MODIFIER_LETTER:
        case G_UNICODE_MODIFIER_SYMBOL: return true;
        default: break;
    }
    return c == '\'' || c == '.' || c == ':' || c == '^' || c == '`' || c == 0x00b7 || c == 0x2018 || c == 0x2019;
}

// Capital sigma lowers to final sigma at the end of a word (Unicode's Final_Sigma condition).
bool final_sigma(const std::vector<gunichar>& text, std::size_t at) {
    std::size_t i = at;
    bool cased_before = false;
    while (i > 0) {
        const gunichar c = text[--i];
        if (is_case_ignorable(c)) continue;
        cased_before = is_cased(c);
        break;
    }
    if (!cased_before) return false;
    for (std::size_t j = at + 1; j < text.size(); ++j) {
        if (is_case_ignorable(text[j])) continue;
        return !is_cased(text[j]);
    }
    return true;
}

void append_utf8(std::string& out, gunichar c) {
    char buffer[6];
    const gint n = g_unichar_to_utf8(c, buffer);
    out.append(buffer, static_cast<std::size_t>(n));
}

}  // namespace

bool utf8_valid(std::string_view bytes) {
    std::size_t skip = 0;
    while (!bytes.empty()) {
        const std::size_t n = sequence_length(bytes, skip);
        if (n == 0) return false;
        bytes.remove_prefix(n);
    }
    return true;
}

std::string utf8_lossy(std::string_view bytes) {
    std::string out;
    out.reserve(bytes.size());
    std::size_t skip = 0;
    while (!bytes.empty()) {
        const std::size_t n = sequence_length(bytes, skip);
        if (n == 0) {
            out += "\xef\xbf\xbd";
            // `skip` is at least 1, so the loop always advances.
            bytes.remove_prefix(skip);
        } else {
            out.append(bytes.substr(0, n));
            bytes.remove_prefix(n);
        }
    }
    return out;
}

std::string utf8_lowercase(std::string_view text) {
    bool ascii = true;
    for (const char c : text) ascii = ascii && static_cast<unsigned char>(c) < 0x80;
    if (ascii) {
        std::string out(text);
        for (char& c : out) {
            if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + ('a' - 'A'));
        }
        return out;
    }

    // GLib's decoding calls below require valid UTF-8, so repair has to come first.
    const std::string valid = utf8_valid(text) ? std::string(text) : utf8_lossy(text);
    std::vector<gunichar> chars;
    for (const char* p = valid.c_str(); *p != '\0'; p = g_utf8_next_char(p)) chars.push_back(g_utf8_get_char(p));

    std::string out;
    out.reserve(valid.size());
    for (std::size_t i = 0; i < chars.size(); ++i) {
        const gunichar c = chars[i];
        if (c == 0x0130) {
            // The one unconditional multi-character lower-case mapping: I with dot above.
            out += "i\xcc\x87";
        } else if (c == 0x03a3) {
            append_utf8(out, final_sigma(chars, i) ? 0x03c2 : 0x03c3);
        } else {
            append_utf8(out, g_unichar_tolower(c));
        }
    }
    return out;
}

}  // namespace pairwick
