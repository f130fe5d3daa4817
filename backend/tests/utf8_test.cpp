// The engine's UTF-8 code against GLib, which did this work before and stays the reference here
// (only the tests link it): validation where g_utf8_validate stopped, lowering as GLib's tables
// lowered, for every code point.
#include <glib.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "scanner/utf8.hpp"

namespace pairwick {
namespace {

std::size_t glib_valid_prefix(std::string_view bytes) {
    const char* end = nullptr;
    g_utf8_validate(bytes.data(), static_cast<gssize>(bytes.size()), &end);
    return static_cast<std::size_t>(end - bytes.data());
}

std::string encoded(gunichar c) {
    char buffer[6];
    return {buffer, static_cast<std::size_t>(g_unichar_to_utf8(c, buffer))};
}

// utf8_lowercase as it was written on GLib's character tables.
bool glib_cased(gunichar c) { return g_unichar_isupper(c) || g_unichar_islower(c) || g_unichar_istitle(c); }

bool glib_case_ignorable(gunichar c) {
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

std::string glib_lowercase(const std::string& valid) {
    std::vector<gunichar> chars;
    for (const char* p = valid.c_str(); *p != '\0'; p = g_utf8_next_char(p)) chars.push_back(g_utf8_get_char(p));
    std::string out;
    for (std::size_t i = 0; i < chars.size(); ++i) {
        const gunichar c = chars[i];
        if (c == 0x0130) {
            out += "i\xcc\x87";
        } else if (c == 0x03a3) {
            bool cased_before = false;
            for (std::size_t k = i; k > 0;) {
                if (glib_case_ignorable(chars[--k])) continue;
                cased_before = glib_cased(chars[k]);
                break;
            }
            bool final = cased_before;
            for (std::size_t j = i + 1; final && j < chars.size(); ++j) {
                if (glib_case_ignorable(chars[j])) continue;
                final = !glib_cased(chars[j]);
                break;
            }
            out += encoded(final ? 0x03c2 : 0x03c3);
        } else {
            out += encoded(g_unichar_tolower(c));
        }
    }
    return out;
}

// Every lead byte with every second byte; for three- and four-byte leads every third byte too,
// and a fourth from the values either side of each limit. NULs and truncations included.
TEST(Utf8, ValidPrefixEndsWhereGLibsValidationEnds) {
    const unsigned char edges[] = {0x00, 0x41, 0x7f, 0x80, 0x8f, 0x90, 0x9f, 0xa0, 0xbf, 0xc0, 0xf4, 0xff};
    std::size_t checked = 0;
    const auto check = [&](const std::string& bytes) {
        ASSERT_EQ(utf8_valid_prefix(bytes), glib_valid_prefix(bytes)) << ::testing::PrintToString(bytes);
        ++checked;
    };
    for (int lead = 0; lead < 256; ++lead) {
        for (int second = 0; second < 256; ++second) {
            const std::string two{static_cast<char>(lead), static_cast<char>(second)};
            check(two);
            check("ab" + two + "cd");
            if (lead < 0xe0) continue;
            for (int third = 0; third < 256; ++third) {
                const std::string three = two + static_cast<char>(third);
                check(three);
                if (lead < 0xf0) continue;
                for (const unsigned char fourth : edges) check(three + static_cast<char>(fourth) + "z");
            }
        }
    }
    for (const std::string& bytes : {std::string(), std::string("a\0b", 3), std::string("\xc3\xa9\0", 3)}) check(bytes);
    EXPECT_GT(checked, 8'000'000U);
}

// Each code point alone, and after and before a capital sigma in a word, which shows whether
// the code point counts as cased, as ignorable, or as neither.
TEST(Utf8, LowercaseMatchesGLibForEveryCodePoint) {
    const std::string sigma = "\xce\xa3";
    for (gunichar c = 1; c < 0x110000; ++c) {
        if (c >= 0xd800 && c < 0xe000) continue;
        const std::string text = encoded(c);
        for (const std::string& word : {text, "a" + text + sigma, "a" + sigma + text}) {
            ASSERT_EQ(utf8_lowercase(word), glib_lowercase(word)) << "U+" << std::hex << c;
        }
    }
}

}  // namespace
}  // namespace pairwick
