/*
 * Checks, repairs and lower-cases UTF-8 text. The validity checks, the repair and the decoding
 * loop all step through their input with sequence_length, which judges one sequence at a time.
 * Lower-casing takes a short way for pure ASCII; other text is made valid, decoded to code points,
 * mapped one by one and encoded again. The code points are kept in a list because capital sigma
 * depends on its neighbours on both sides.
 */
#include "scanner/utf8.hpp"

#include <algorithm>
#include <cstdint>
#include <iterator>
#include <vector>

namespace pairwick {
namespace {

// Length of the well-formed sequence at the start of `bytes`, or, when it is ill-formed,
// 0 and in `skip` the length of its maximal subpart (at least 1).
std::size_t sequence_length(std::string_view bytes, std::size_t& skip) {
    const auto b = [&](std::size_t i) { return static_cast<unsigned char>(bytes[i]); };
    // Reads the first byte unchecked, so `bytes` must not be empty; the callers' loops see to
    // that.
    const unsigned char lead = b(0);
    skip = 1;
    if (lead < 0x80) return 1;
    std::size_t length = 0;
    // Bounds for the second byte only. After 0xe0 and 0xf0 the raised low bound rejects overlong
    // forms, after 0xed the lowered high bound rejects surrogates, and after 0xf4 it rejects
    // values above U+10FFFF. The leads 0xc0 and 0xc1, which could only start overlong forms, end
    // in the last branch.
    unsigned char low = 0x80;
    unsigned char high = 0xbf;
    if (lead >= 0xc2 && lead <= 0xdf) {
        length = 2;
    } else if (lead >= 0xe0 && lead <= 0xef) {
        length = 3;
        if (lead == 0xe0) low = 0xa0;
        if (lead == 0xed) high = 0x9f;
    } else if (lead >= 0xf0 && lead <= 0xf4) {
        length = 4;
        if (lead == 0xf0) low = 0x90;
        if (lead == 0xf4) high = 0x8f;
    } else {
        return 0;
    }
    for (std::size_t i = 1; i < length; ++i) {
        if (i >= bytes.size()) return 0;
        const unsigned char c = b(i);
        const unsigned char lo = i == 1 ? low : 0x80;
        const unsigned char hi = i == 1 ? high : 0xbf;
        if (c < lo || c > hi) return 0;
        // Counts the bytes accepted so far. For e2 82 41 the third byte fails with skip at 2, so
        // the 0x41 is left to be read as a character of its own.
        skip = i + 1;
    }
    return length;
}

struct LowerCase {
    char32_t from;
    char32_t to;
};
struct CaseRun {
    char32_t first;
    char32_t last;
    std::uint8_t kind;
};
constexpr std::uint8_t CASED = 1;
constexpr std::uint8_t CASE_IGNORABLE = 2;

#include "scanner/case_tables.inc"

// GLib's Lu, Ll or Lt (cased), or Cf, Lm, Me, Mn or Sk (case-ignorable by category); else 0.
std::uint8_t case_kind(char32_t c) {
    // Finds the first run that starts after c; the one before it is the only run that can hold c.
    // This needs CASE_RUNS sorted by `first` and free of overlaps.
    const auto* run = std::upper_bound(std::begin(CASE_RUNS), std::end(CASE_RUNS), c,
                                       [](char32_t code, const CaseRun& r) { return code < r.first; });
    if (run == std::begin(CASE_RUNS)) return 0;
    --run;
    return c <= run->last ? run->kind : 0;
}

char32_t simple_lower(char32_t c) {
    // Binary search, so LOWER_CASE must be sorted by `from`. A character without an entry is
    // returned unchanged.
    const auto* entry = std::lower_bound(std::begin(LOWER_CASE), std::end(LOWER_CASE), c,
                                         [](const LowerCase& e, char32_t code) { return e.from < code; });
    return entry != std::end(LOWER_CASE) && entry->from == c ? entry->to : c;
}

bool is_cased(char32_t c) { return case_kind(c) == CASED; }

bool is_case_ignorable(char32_t c) {
    if (case_kind(c) == CASE_IGNORABLE) return true;
    return c == '\'' || c == '.' || c == ':' || c == '^' || c == '`' || c == 0x00b7 || c == 0x2018 || c == 0x2019;
}

// Capital sigma lowers to final sigma at the end of a word (Unicode's Final_Sigma condition).
bool final_sigma(const std::vector<char32_t>& text, std::size_t at) {
    // The nearest character that is not case-ignorable decides on each side: cased before, and not
    // cased or nothing after. In "ΣΑΣ" the first sigma has nothing before it and becomes σ, the
    // last becomes ς; a sigma standing alone becomes σ.
    std::size_t i = at;
    bool cased_before = false;
    while (i > 0) {
        const char32_t c = text[--i];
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

// Expects a valid code point and picks the shortest form. U+03C3 takes two bytes: 0xc0 | 0x0f
// gives cf, 0x80 | 0x03 gives 83.
void append_utf8(std::string& out, char32_t c) {
    const auto byte = [](char32_t bits) { return static_cast<char>(bits); };
    if (c < 0x80) {
        out += byte(c);
    } else if (c < 0x800) {
        out += byte(0xc0 | (c >> 6));
        out += byte(0x80 | (c & 0x3f));
    } else if (c < 0x10000) {
        out += byte(0xe0 | (c >> 12));
        out += byte(0x80 | ((c >> 6) & 0x3f));
        out += byte(0x80 | (c & 0x3f));
    } else {
        out += byte(0xf0 | (c >> 18));
        out += byte(0x80 | ((c >> 12) & 0x3f));
        out += byte(0x80 | ((c >> 6) & 0x3f));
        out += byte(0x80 | (c & 0x3f));
    }
}

// The code point of the well-formed sequence of `length` bytes at `p`.
char32_t decode(const char* p, std::size_t length) {
    // Goes through unsigned char because a plain char may be signed, and a byte such as 0xce would
    // then widen to a huge value. The bytes ce a3 give 0x0e << 6 | 0x23, which is 0x3a3.
    const auto b = [&](std::size_t i) { return static_cast<char32_t>(static_cast<unsigned char>(p[i])); };
    switch (length) {
        case 1: return b(0);
        case 2: return (b(0) & 0x1f) << 6 | (b(1) & 0x3f);
        case 3: return (b(0) & 0x0f) << 12 | (b(1) & 0x3f) << 6 | (b(2) & 0x3f);
        default: return (b(0) & 0x07) << 18 | (b(1) & 0x3f) << 12 | (b(2) & 0x3f) << 6 | (b(3) & 0x3f);
    }
}

}  // namespace

std::size_t utf8_valid_prefix(std::string_view bytes) {
    std::size_t valid = 0;
    std::size_t skip = 0;
    while (valid < bytes.size() && bytes[valid] != '\0') {
        const std::size_t n = sequence_length(bytes.substr(valid), skip);
        if (n == 0) break;
        valid += n;
    }
    return valid;
}

// A NUL counts as valid here, unlike in utf8_valid_prefix; empty text is valid.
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
            // U+FFFD takes three bytes and may stand for a single bad one, so the result can
            // outgrow the reserved size.
            out += "\xef\xbf\xbd";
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

    const std::string valid = utf8_valid(text) ? std::string(text) : utf8_lossy(text);
    // Up to the first NUL, as GLib's walk over a C string went.
    std::vector<char32_t> chars;
    std::size_t skip = 0;
    for (std::string_view rest(valid.c_str()); !rest.empty();) {
        // n cannot be 0, which would keep the loop from advancing: the text is valid by now, and
        // cutting it at a NUL never splits a sequence.
        const std::size_t n = sequence_length(rest, skip);
        chars.push_back(decode(rest.data(), n));
        rest.remove_prefix(n);
    }

    std::string out;
    out.reserve(valid.size());
    for (std::size_t i = 0; i < chars.size(); ++i) {
        const char32_t c = chars[i];
        if (c == 0x0130) {
            // The one unconditional multi-character lower-case mapping: I with dot above.
            out += "i\xcc\x87";
        } else if (c == 0x03a3) {
            // final_sigma looks at the undecided input in `chars`, not at `out`, so letters
            // already lowered do not affect the choice.
            append_utf8(out, final_sigma(chars, i) ? 0x03c2 : 0x03c3);
        } else {
            append_utf8(out, simple_lower(c));
        }
    }
    return out;
}

}  // namespace pairwick
