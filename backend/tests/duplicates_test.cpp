/*
 * Checks how hashed files become duplicate groups and how groups become a scan result. The helpers
 * build records in memory, so paths need not exist and hashes are plain labels such as "a" or
 * "h1". The first two tests look at the groups and the log, and the later two pass the groups on
 * to make_scan_result, as a scan's last step would need them: totals first, then the texts of the
 * kept files.
 */
#include <gtest/gtest.h>

#include "duplicates/duplicates.hpp"
#include "test_support.hpp"

namespace pairwick {
namespace {

using testing::LogCapture;

HashedFile hashed(std::string path, std::uint64_t size, std::string hash) {
    FileInfo f;
    f.path = std::move(path);
    f.size = size;
    return {std::move(f), std::move(hash), {}};
}

// `count` files of `size` bytes sharing `hash`.
std::vector<HashedFile> copies(const std::string& hash, int count, std::uint64_t size) {
    // The path joins hash and index, as in "/a/0" and "/a/1", so files stay distinct as long as
    // each hash is used once in a test.
    std::vector<HashedFile> out;
    for (int i = 0; i < count; ++i) out.push_back(hashed("/" + hash + "/" + std::to_string(i), size, hash));
    return out;
}

std::vector<HashedFile> concat(std::initializer_list<std::vector<HashedFile>> parts) {
    std::vector<HashedFile> out;
    for (const auto& part : parts) out.insert(out.end(), part.begin(), part.end());
    return out;
}

TEST(FindDuplicates, LargestWastedSpaceFirst) {
    struct Case {
        std::vector<HashedFile> input;
        // A group wastes its size times one less than its files, as one copy has to stay: four
        // files of 100 bytes waste 300, and six waste 500.
        std::vector<std::uint64_t> wasted;  // in output order
    };
    const Case cases[] = {
        // 300, 500, 300: the 500 group first, the two 300 groups in either order
        {concat({copies("a", 4, 100), copies("b", 6, 100), copies("c", 2, 300)}), {500, 300, 300}},
        // empty files waste nothing and sort last
        {concat({copies("e", 5, 0), copies("s", 2, 1)}), {1, 0}},
        // a hash held by one file makes no group
        {concat({copies("u", 1, 50), copies("d", 2, 7)}), {7}},
        {{}, {}},
    };
    for (const auto& c : cases) {
        const auto groups = find_duplicates(c.input);
        std::vector<std::uint64_t> wasted;
        // Comparing the amounts alone leaves the order of equal groups open, as the first case
        // needs.
        for (const auto& g : groups) wasted.push_back(g.wasted_space());
        EXPECT_EQ(wasted, c.wasted);
    }
}

// The hashes alternate in the input, so files must be gathered from places that are not adjacent.
// Group h2 wastes 9 and h1 wastes 2 × 3 = 6, which puts h2 first although h1 is met first.
TEST(FindDuplicates, FilesKeepInputOrderAndGroupsTakeTheFirstSize) {
    LogCapture capture;
    const auto groups = find_duplicates(
        {hashed("/A/x", 3, "h1"), hashed("/A/y", 9, "h2"), hashed("/B/x", 3, "h1"), hashed("/B/y", 9, "h2"),
         hashed("/C/x", 3, "h1"), hashed("/lonely", 3, "h3")});
    ASSERT_EQ(groups.size(), 2U);
    EXPECT_EQ(groups[0].hash, "h2");
    EXPECT_EQ(groups[0].size, 9U);
    EXPECT_EQ(groups[1].hash, "h1");
    ASSERT_EQ(groups[1].files.size(), 3U);
    EXPECT_EQ(groups[1].files[0].path, "/A/x");
    EXPECT_EQ(groups[1].files[1].path, "/B/x");
    EXPECT_EQ(groups[1].files[2].path, "/C/x");
    // Two files of h2 and three of h1 make 5; the lonely file belongs to no group and is not
    // counted.
    EXPECT_TRUE(capture.has_message("Found 2 duplicate groups with 5 total files"));

    (void)find_duplicates({});
    // Empty input still writes its summary line, with zeros.
    EXPECT_TRUE(capture.has_message("Found 0 duplicate groups with 0 total files"));
}

TEST(MakeScanResult, Totals) {
    // The small group wastes 2 × 10 and the big one 1 × 100, giving 120. The duplicates found are
    // all files in groups, 3 + 2 = 5, including the copy of each that is not counted as waste.
    auto groups = find_duplicates(concat({copies("small", 3, 10), copies("big", 2, 100)}));
    // The 40 scanned files, the error and the duration are handed in and must come out unchanged;
    // they do not follow from the groups.
    const auto result = make_scan_result(std::move(groups), 40, {{"", "IO error: x"}}, 1234);
    ASSERT_EQ(result.duplicate_groups.size(), 2U);
    EXPECT_EQ(result.duplicate_groups[0].size, 100U);
    EXPECT_EQ(result.total_files_scanned, 40U);
    EXPECT_EQ(result.total_duplicates_found, 5U);
    EXPECT_EQ(result.total_wasted_space, 120U);
    ASSERT_EQ(result.errors.size(), 1U);
    EXPECT_EQ(result.errors[0].message, "IO error: x");
    EXPECT_EQ(result.duration_ms, 1234U);
}

// Keeping 2 of 100 walked files, the result copies their texts anew: every byte stays.
TEST(MakeScanResult, AResultOfFewWalkedFilesKeepsEveryPathAndRawName) {
    auto files = copies("same", 2, 10);
    // Just the second file gets a raw name, so the result holds one record with it and one
    // without.
    files[1].file.path = "/h/caf\xef\xbf\xbd.jpg";
    files[1].file.os_path_bytes = RawName(std::string_view("/h/caf\xe9.jpg"));
    // Saved now, because `files` is moved into the grouping on the next line.
    const std::string first_path = files[0].file.path;
    const auto result = make_scan_result(find_duplicates(std::move(files)), 100, {}, 1);
    ASSERT_EQ(result.duplicate_groups.size(), 1U);
    const auto& kept = result.duplicate_groups[0].files;
    ASSERT_EQ(kept.size(), 2U);
    EXPECT_EQ(kept[0].path, first_path);
    // With no raw name set, the system path must still equal the display path after the copying.
    EXPECT_EQ(kept[0].os_path(), first_path);
    EXPECT_EQ(kept[1].path, "/h/caf\xef\xbf\xbd.jpg");
    EXPECT_EQ(kept[1].os_path(), "/h/caf\xe9.jpg");
}

}  // namespace
}  // namespace pairwick
