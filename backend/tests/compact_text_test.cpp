#include <gtest/gtest.h>

#include <linux/limits.h>

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "compact_text.hpp"
#include "records.hpp"
#include "wire_path.hpp"

namespace pairwick {
namespace {

// Texts a path can hold: empty, within std::string's own 15 bytes, at the allocator's 40-byte
// step, bytes that are not UTF-8, and longer than PATH_MAX.
std::vector<std::string> sample_texts() {
    std::string deep;
    while (deep.size() <= PATH_MAX + 100) deep += "/folder-with-a-long-name";
    return {"", "/", "/a/b", std::string(39, 'x'), std::string(40, 'y'), "/h/caf\xe9/\xff\xfe.jpg",
            "/Ünïcödé/日本\u2028", deep + "/last"};
}

TEST(CompactText, KeepsEveryByteThroughCopiesAndMoves) {
    for (const auto& text : sample_texts()) {
        const CompactText made(text);
        EXPECT_EQ(made.view(), text);
        EXPECT_EQ(made.size(), text.size());
        EXPECT_EQ(made.empty(), text.empty());
        EXPECT_EQ(std::string(made.c_str()), text);
        EXPECT_EQ(made.c_str()[made.size()], '\0');

        CompactText copy = made;
        EXPECT_EQ(copy, made);
        EXPECT_NE(copy.c_str(), made.empty() ? nullptr : made.c_str());  // its own bytes
        CompactText moved = std::move(copy);
        EXPECT_EQ(moved.view(), text);
        EXPECT_TRUE(copy.empty());  // NOLINT(bugprone-use-after-move): a moved-from text is empty
        copy = moved;
        moved = CompactText("/other");
        EXPECT_EQ(copy.view(), text);
        copy = copy;  // NOLINT(misc-redundant-expression)
        EXPECT_EQ(copy.view(), text);
    }
}

TEST(CompactText, ComparesAndOrdersAsItsBytes) {
    auto texts = sample_texts();
    std::vector<CompactText> paths(texts.begin(), texts.end());
    std::sort(texts.begin(), texts.end());
    std::sort(paths.begin(), paths.end());
    for (std::size_t i = 0; i < texts.size(); ++i) {
        EXPECT_EQ(paths[i], texts[i]);
        EXPECT_EQ(std::hash<CompactText>{}(paths[i]), std::hash<std::string_view>{}(texts[i]));
    }
    EXPECT_LT(CompactText("/a/b"), CompactText("/a/c"));
    EXPECT_LT(CompactText("/a"), "/a/");
    EXPECT_EQ("/a/b" + CompactText("/c"), "/a/b/c");
    EXPECT_EQ(fmt::format("[{}]", CompactText("/a b")), "[/a b]");
}

TEST(CompactText, RecordsKeepDisplayAndRawNamesApart) {
    FileInfo file;
    file.path = "/h/caf\xef\xbf\xbd.jpg";
    EXPECT_EQ(file.os_path(), file.path);
    file.os_path_bytes = RawName(std::string_view("/h/caf\xe9.jpg"));
    EXPECT_EQ(file.os_path(), "/h/caf\xe9.jpg");
    const FileInfo copy = file;
    EXPECT_EQ(copy.os_path(), "/h/caf\xe9.jpg");
    EXPECT_EQ(copy.path, "/h/caf\xef\xbf\xbd.jpg");
    const Json json = to_json(copy);
    EXPECT_EQ(json["path"], "/h/caf\xef\xbf\xbd.jpg");
    EXPECT_EQ(json["rawPath"], to_wire_path("/h/caf\xe9.jpg"));
}

}  // namespace
}  // namespace pairwick
