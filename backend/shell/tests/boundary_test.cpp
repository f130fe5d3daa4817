// What crosses into the page: string literals in evaluated scripts, and the origin checks that
// decide who may call.
#include <string>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "origin.hpp"
#include "script_text.hpp"

namespace {

using pairwick::shell::js_string_literal;

TEST(ScriptText, NastyInputsBecomeInertLiterals) {
    const struct {
        // The explicit length 8 keeps the bytes after the embedded NUL, which a plain C string
        // would cut off. In the expected text the literal is split before "byte" because the b
        // would otherwise be read as another hex digit of \xbd.
        std::string input;
        std::string literal;
    } cases[] = {
        {"", R"("")"},
        {"plain /path/file.txt", R"("plain /path/file.txt")"},
        {"say \"hi\"", R"("say \u0022hi\u0022")"},
        {"C:\\dir\\", R"("C:\u005cdir\u005c")"},
        {"</script><script>alert(1)</script>", R"("\u003c/script\u003e\u003cscript\u003ealert(1)\u003c/script\u003e")"},
        {"a\u2028b\u2029c", R"("a\u2028b\u2029c")"},
        {"line\nfeed\r\ttab\x01", R"("line\u000afeed\u000d\u0009tab\u0001")"},
        {"'single' `tick` ${x}", R"("'single' `tick` ${x}")"},
        {"caf\xc3\xa9 \xf0\x9f\x93\x81", "\"caf\xc3\xa9 \xf0\x9f\x93\x81\""},  // valid UTF-8 kept, astral too
        {"bad\xff\xfe", "\"bad\xef\xbf\xbd\xef\xbf\xbd\""},                      // invalid bytes -> U+FFFD
        {"cut\xe2\x80", "\"cut\xef\xbf\xbd\xef\xbf\xbd\""},                  // truncated sequence, byte by byte
        {std::string("nul\0byte", 8), "\"nul\xef\xbf\xbd" "byte\""},
    };
    for (const auto& c : cases) EXPECT_EQ(js_string_literal(c.input), c.literal) << c.input;
}

TEST(ScriptText, LiteralReadsBackAsTheValidText) {
    // Only \u escapes are used, so the literal is also JSON; reading it back gives the text.
    const std::string json_payload = R"({"path":"/tmp/a\"b</script>","n":1})";
    EXPECT_EQ(nlohmann::json::parse(js_string_literal(json_payload)).get<std::string>(), json_payload);
    // Each argument becomes a string literal, so the payload null arrives as the text "null", for
    // the page to parse.
    EXPECT_EQ(pairwick::shell::js_call("window.__pairwickEvent", {"scan_progress", "null"}),
              R"(window.__pairwickEvent("scan_progress","null"))");
}

// An origin is the lowercased scheme and host plus any explicit port; path, query and fragment are
// dropped. The whole host is kept, so localhost.evil.example cannot pass for localhost. A URI
// without a host has no origin.
TEST(Origins, OfTheAddressesTheViewMayShow) {
    const struct {
        const char* uri;
        std::optional<std::string> origin;
    } cases[] = {
        {"pairwick://localhost/index.html", "pairwick://localhost"},
        {"PAIRWICK://LocalHost/assets/x.js?v=1#top", "pairwick://localhost"},
        {"pairwick://localhost.evil.example/index.html", "pairwick://localhost.evil.example"},
        {"http://127.0.0.1:5173/", "http://127.0.0.1:5173"},
        {"https://example.org", "https://example.org"},
        {"about:blank", std::nullopt},
        {"data:text/html,<p>hi</p>", std::nullopt},
        {"not a uri", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(pairwick::shell::origin_of(c.uri), c.origin) << c.uri;
}

TEST(Origins, ExternalSchemesGoToTheDefaultHandler) {
    // The scheme is matched without regard to case.
    for (const char* uri : {"http://example.org", "HTTPS://example.org/x", "mailto:a@b.c", "tel:+123"}) {
        EXPECT_TRUE(pairwick::shell::is_external_scheme(uri)) << uri;
    }
    // The page's own scheme is not external, and a bare "http" without a colon is no scheme at
    // all.
    for (const char* uri : {"file:///etc/passwd", "javascript:alert(1)", "pairwick://localhost/", "ftp://x", "http"}) {
        EXPECT_FALSE(pairwick::shell::is_external_scheme(uri)) << uri;
    }
}

}  // namespace
