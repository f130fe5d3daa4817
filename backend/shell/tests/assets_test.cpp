/*
 * Checks the embedded page files: that the set generated from the fixture directory matches the
 * disk, how a request path finds its asset, what a damaged stream gives, and which media type a
 * path gets. The lookup tests build an AssetSet, pick an asset with find or with resolve, which
 * adds fallbacks, and unpack it with decompress where the content matters. The entry document test
 * uses the program's own page instead of the fixture.
 */
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

#include "assets.hpp"

namespace pairwick::shell {
AssetSet fixture_assets();  // generated from fixture_page/
}

namespace {

using pairwick::shell::AssetSet;
namespace fs = std::filesystem;

std::string read(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream data;
    // An empty file sets failbit on data, yet str() still returns an empty string, so empty files
    // compare correctly.
    data << in.rdbuf();
    return data.str();
}

TEST(EmbeddedAssets, EveryFileComesBackByteForByteUnderItsAbsolutePath) {
    const AssetSet set = pairwick::shell::fixture_assets();
    std::size_t files = 0;
    for (const auto& item : fs::recursive_directory_iterator(FIXTURE_PAGE_DIR)) {
        if (!item.is_regular_file()) continue;
        ++files;
        const auto key = "/" + item.path().lexically_relative(FIXTURE_PAGE_DIR).generic_string();
        const auto* asset = set.find(key);
        ASSERT_NE(asset, nullptr) << key;
        // decompress returns an optional; an empty one never equals a string, so a failed unpack
        // fails here too.
        EXPECT_EQ(pairwick::shell::decompress(*asset), read(item.path())) << key;
    }
    // The loop shows that no file is missing; the equal count shows that the set holds nothing
    // extra.
    EXPECT_EQ(set.all().size(), files);
}

TEST(EmbeddedAssets, ScriptsCarryTheirSha256HashSource) {
    const AssetSet set = pairwick::shell::fixture_assets();
    EXPECT_EQ(set.find("/assets/app-1a2b.js")->script_hash, "'sha256-ogmL2SsQv4uBbSS3VWsc6MSah50TBIkGXvEFHBfgQvY='");
    EXPECT_EQ(set.find("/index.html")->script_hash, "");
}

TEST(EmbeddedAssets, MissingPathsFallBackInOrder) {
    const AssetSet set = pairwick::shell::fixture_assets();
    const struct {
        const char* request;
        const char* served;
    } cases[] = {
        {"/index.html", "/index.html"},
        {"/assets/app-1a2b.js", "/assets/app-1a2b.js"},
        {"/about", "/about.html"},              // ".html" appended
        {"/docs", "/docs/index.html"},          // "/index.html" appended
        {"/docs/", "/docs/index.html"},
        {"/favicon.svg", "/index.html"},        // finally the entry document
        {"/", "/index.html"},
        {"", "/index.html"},
        {"/ASSETS/app-1a2b.js", "/index.html"},  // paths are case-sensitive
        {"/assets/app-1a2b.js/", "/index.html"},
    };
    // The first candidate that exists wins, so /about stops at /about.html and does not reach the
    // entry document.
    for (const auto& c : cases) {
        const auto* asset = set.resolve(c.request);
        ASSERT_NE(asset, nullptr) << c.request;
        EXPECT_EQ(asset->path, c.served) << c.request;
    }
}

TEST(EmbeddedAssets, SetWithoutEntryDocumentAnswersMissingPathsWithNothing) {
    const AssetSet set = pairwick::shell::fixture_assets();
    // Without /index.html the last fallback has nothing to serve, so callers of resolve must
    // handle null.
    const AssetSet no_entry(set.all().first(1));  // "/about.html" sorts first
    EXPECT_EQ(no_entry.resolve("/nothing"), nullptr);
}

TEST(EmbeddedAssets, DamagedStreamIsReportedNotServed) {
    const unsigned char junk[] = {0xff, 0x00, 0x13, 0x37};
    const pairwick::shell::EmbeddedAsset asset{"/x.js", junk, sizeof junk, 100, ""};
    EXPECT_EQ(pairwick::shell::decompress(asset), std::nullopt);
}

TEST(EmbeddedAssets, TheProgramsPageHasAnEntryDocument) {
    const AssetSet set = pairwick::shell::page_assets();
    const auto* entry = set.find(pairwick::shell::entry_document);
    ASSERT_NE(entry, nullptr);
    const auto html = pairwick::shell::decompress(*entry);
    ASSERT_TRUE(html.has_value());
    EXPECT_NE(html->find("<title>Pairwick</title>"), std::string::npos);
}

// Only the last extension counts, in either case: .PNG is image/png, and a dot in a directory name
// is ignored.
TEST(MimeTypes, FollowTheExtension) {
    const struct {
        const char* path;
        const char* type;
    } cases[] = {
        {"/index.html", "text/html"},
        {"/assets/index-CcrCjhoq.js", "text/javascript"},
        {"/assets/worker.mjs", "text/javascript"},
        {"/assets/index-Dj3zh6xj.css", "text/css"},
        {"/favicon.svg", "image/svg+xml"},
        {"/icon.PNG", "image/png"},
        {"/fonts/a.woff2", "font/woff2"},
        {"/data.json", "application/json"},
        {"/module.wasm", "application/wasm"},
        {"/README", "application/octet-stream"},
        {"/archive.tar.zst", "application/octet-stream"},
        {"/dir.d/file", "application/octet-stream"},
    };
    for (const auto& c : cases) EXPECT_EQ(pairwick::shell::mime_type_for(c.path), c.type) << c.path;
}

}  // namespace
