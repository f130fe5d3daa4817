/*
 * Checks that CompactText keeps the bytes of a path unchanged and behaves like a plain string when
 * compared, sorted, hashed, joined and formatted. One list of sample texts feeds the copy and the
 * ordering tests, while the thread test makes its own in bulk. The last test follows a display
 * path and a raw name through a file record and its JSON.
 */
#include <gtest/gtest.h>

#include <linux/limits.h>

#include <algorithm>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "compact_text.hpp"
#include "records.hpp"
#include "wire_path.hpp"

namespace pairwick {
namespace {

// Texts a path can hold: empty, within std::string's own 15 bytes, at malloc's 40-byte step,
// bytes that are not UTF-8, longer than PATH_MAX, and longer than the blocks texts share.
std::vector<std::string> sample_texts() {
    // Each round adds 24 bytes, so with a PATH_MAX of 4096 the loop stops at 4200, the first
    // multiple above 4196; "/last" then makes 4205.
    std::string deep;
    while (deep.size() <= PATH_MAX + 100) deep += "/folder-with-a-long-name";
    // With a terminating zero, 39 characters fill 40 bytes and 40 characters need 41, so these two
    // lie on either side of the step.
    return {"", "/", "/a/b", std::string(39, 'x'), std::string(40, 'y'), "/h/caf\xe9/\xff\xfe.jpg",
            "/Ünïcödé/日本\u2028", deep + "/last", std::string(200 * 1024, 'z')};
}

TEST(CompactText, KeepsEveryByteThroughCopiesAndMoves) {
    for (const auto& text : sample_texts()) {
        const CompactText made(text);
        EXPECT_EQ(made.view(), text);
        EXPECT_EQ(made.size(), text.size());
        EXPECT_EQ(made.empty(), text.empty());
        // Reading up to the first zero gives the whole text back, since no sample holds a zero
        // byte itself.
        EXPECT_EQ(std::string(made.c_str()), text);
        EXPECT_EQ(made.c_str()[made.size()], '\0');

        // Kept on the heap so that it can be destroyed while its copy is still in use.
        auto original = std::make_unique<CompactText>(text);
        CompactText copy = *original;
        original.reset();  // a copy outlives the text it was made from
        EXPECT_EQ(copy, made);
        CompactText moved = std::move(copy);
        EXPECT_EQ(moved.view(), text);
        EXPECT_TRUE(copy.empty());  // NOLINT(bugprone-use-after-move): a moved-from text is empty
        // A moved-from text must accept a new value, and replacing the source afterwards must not
        // change what was assigned from it.
        copy = moved;
        moved = CompactText("/other");
        EXPECT_EQ(copy.view(), text);
        // Self-assignment must not release the text before it has been copied.
        copy = copy;  // NOLINT(misc-redundant-expression)
        EXPECT_EQ(copy.view(), text);
    }
}

// Texts are made on threads that end before them, and dropped on others, across many blocks.
TEST(CompactText, TextsOutliveTheThreadsThatMadeThemAndDieAnywhere) {
    constexpr int THREADS = 4;
    constexpr int PER_THREAD = 20000;
    std::vector<std::vector<CompactText>> made(THREADS);
    {
        std::vector<std::thread> makers;
        for (int t = 0; t < THREADS; ++t) {
            makers.emplace_back([&made, t] {
                // Each maker appends to its own inner vector, and the outer one has its full size
                // already, so no lock is needed.
                for (int i = 0; i < PER_THREAD; ++i) made[t].emplace_back(fmt::format("/tree/{}/file-{:08}", t, i));
            });
        }
        for (auto& maker : makers) maker.join();
    }
    std::vector<std::thread> droppers;
    for (int t = 0; t < THREADS; ++t) {
        droppers.emplace_back([&made, t] {
            // Thread t empties the texts of maker t + 1, and the last wraps round to 0, so no two
            // droppers share a vector.
            auto& texts = made[(t + 1) % THREADS];
            // Dropping just the even places leaves live texts between released ones; the odd ones
            // are compared below to show that no neighbour's release damaged them.
            for (std::size_t i = 0; i < texts.size(); i += 2) texts[i] = CompactText();
        });
    }
    for (auto& dropper : droppers) dropper.join();
    for (int t = 0; t < THREADS; ++t) {
        for (int i = 1; i < PER_THREAD; i += 2) ASSERT_EQ(made[t][i], fmt::format("/tree/{}/file-{:08}", t, i));
    }
}

// Strings and compact texts are sorted separately, so agreement at every place shows that both
// follow the same byte order, non-UTF-8 bytes included.
TEST(CompactText, ComparesAndOrdersAsItsBytes) {
    auto texts = sample_texts();
    std::vector<CompactText> paths(texts.begin(), texts.end());
    std::sort(texts.begin(), texts.end());
    std::sort(paths.begin(), paths.end());
    for (std::size_t i = 0; i < texts.size(); ++i) {
        EXPECT_EQ(paths[i], texts[i]);
        // Equal hashes let a compact text and a view of the same bytes meet in one hash table.
        EXPECT_EQ(std::hash<CompactText>{}(paths[i]), std::hash<std::string_view>{}(texts[i]));
    }
    EXPECT_LT(CompactText("/a/b"), CompactText("/a/c"));
    EXPECT_LT(CompactText("/a"), "/a/");
    EXPECT_EQ("/a/b" + CompactText("/c"), "/a/b/c");
    EXPECT_EQ(fmt::format("[{}]", CompactText("/a b")), "[/a b]");
}

TEST(CompactText, RecordsKeepDisplayAndRawNamesApart) {
    FileInfo file;
    // The display path carries the UTF-8 replacement character where the raw name has the byte e9,
    // which is not valid UTF-8 there.
    file.path = "/h/caf\xef\xbf\xbd.jpg";
    // Without a raw name, the display path serves as the system's path too.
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
