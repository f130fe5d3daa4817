// A result written as parts must apply back to exactly the value of its whole text, in parts
// near their size, with a large group's files after the part that holds the group.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "records.hpp"
#include "result_parts.hpp"
#include "tests/apply_parts.hpp"

namespace pairwick {
namespace {

using nlohmann::json;

// Builds results with group and result_of, collects the parts that write_result_parts emits, and
// compares what they add up to with the parsed output of to_json_text. Both sides are compared as
// JSON values, so the order of keys does not matter there. Other checks look at the exact text of
// the first part, the parts' lengths, where a large group's files begin, and how close the size
// estimate comes.
const auto apply = testing::apply_parts;

// Parts are kept in the order they are emitted, which matters because a later part can address a
// group that an earlier one added.
std::vector<JsonPart> parts_of(const ScanResult& result, std::size_t part_size) {
    std::vector<JsonPart> parts;
    write_result_parts(result, part_size, [&](JsonPart part) { parts.push_back(std::move(part)); });
    return parts;
}

// Files cycle through the optional fields: 0 has an identity but no time, 1 a time but no
// identity, 2 both, 3 neither.
DuplicateGroup group(int number, int files) {
    DuplicateGroup g{.hash = "0123456789abcdef0123456789abcdef", .size = 7, .files = {}};
    for (int f = 0; f < files; ++f) {
        FileInfo file;
        file.path = "/data/d" + std::to_string(number) + "/f" + std::to_string(f);
        file.size = 7;
        if (f % 3 != 0) file.modified = 1797413024 + f;
        // Inodes stay distinct across groups of up to 100000 files: file 2 of group 7 gets 700002.
        if (f % 2 == 0) file.identity = {2049, static_cast<std::uint64_t>(number) * 100000 + static_cast<std::uint64_t>(f)};
        g.files.push_back(std::move(file));
    }
    return g;
}

ScanResult result_of(std::vector<DuplicateGroup> groups, int errors) {
    ScanResult result;
    result.duplicate_groups = std::move(groups);
    for (int e = 0; e < errors; ++e) result.errors.push_back({"/data/unreadable" + std::to_string(e), "Permission denied"});
    // The totals are fixed, not counted from the groups; the tests only need both written forms to
    // carry the same values.
    result.total_files_scanned = 123456;
    result.total_duplicates_found = 99;
    result.total_wasted_space = 1ull << 40;
    result.duration_ms = 4321;
    result.roots = {{"/data", {2049, 2}}, {"/data/d1", {2049, 3}}};
    return result;
}

TEST(ResultParts, ApplyToTheValueOfTheWholeText) {
    std::vector<DuplicateGroup> mixed;
    for (int g = 0; g < 300; ++g) mixed.push_back(group(g, g == 17 ? 5000 : 2));
    // Names that need escapes, a name that is not UTF-8 and copies that are not ordinary ones.
    mixed[3].files[0].path = "/data/\"quoted\"\\\t\u00e9";
    mixed[4].files[1].path = "/data/caf\xef\xbf\xbd";
    mixed[4].files[1].os_path_bytes = RawName("/data/caf\xe9");
    mixed[5].files[0].location = CopyLocation::Trash;

    struct Case {
        const char* what;
        ScanResult result;
        std::size_t part_size;
    };
    // Part sizes go from 1, smaller than a single group's text, to 1 << 20, roomy enough for a
    // whole small result; at 4096 the group of 5000 files cannot fit in one part.
    const Case cases[] = {
        {"nothing found", result_of({}, 0), 64},
        {"one part would hold it all", result_of({group(1, 2)}, 1), 1 << 20},
        {"a part per group", result_of({group(1, 2), group(2, 3)}, 0), 1},
        {"mixed groups, one large, and many problems", result_of(mixed, 2000), 4096},
    };
    for (const auto& c : cases) {
        const auto parts = parts_of(c.result, c.part_size);
        EXPECT_EQ(apply(parts), json::parse(to_json_text(c.result))) << c.what;
    }
}

TEST(ResultParts, LargeGroupFilesFollowTheirGroupAndPartsStayNearTheirSize) {
    std::vector<DuplicateGroup> groups;
    for (int g = 0; g < 3000; ++g) groups.push_back(group(g, g == 7 ? 20000 : 2));
    const auto result = result_of(std::move(groups), 0);
    const std::size_t part_size = 64 * 1024;
    const auto parts = parts_of(result, part_size);

    EXPECT_EQ(parts[0].text,
              R"({"duplicateGroups":[],"totalFilesScanned":123456,"totalDuplicatesFound":99,)"
              R"("totalWastedSpace":1099511627776,"errors":[],"durationMs":4321,)"
              R"("roots":[{"path":"/data","identity":"2049:2"},{"path":"/data/d1","identity":"2049:3"}]})");
    // A part may overshoot, but by less than 200 characters: 65735 is the longest that passes.
    for (const auto& part : parts) EXPECT_LT(part.text.size(), part_size + 200) << part.path;
    // The part that ends with group 7 (its files written empty) comes right before its files.
    std::size_t first_files = 0;
    while (first_files < parts.size() && parts[first_files].path != R"(["duplicateGroups",7,"files"])") ++first_files;
    // A search without a match ends at parts.size(), and a match at 0 or 1 would leave no groups
    // part before it; both must stop the test before first_files - 1 is used as an index.
    ASSERT_LT(first_files, parts.size());
    ASSERT_GT(first_files, 1u);
    const json before = json::parse(parts[first_files - 1].text);
    EXPECT_EQ(parts[first_files - 1].path, R"(["duplicateGroups"])");
    EXPECT_EQ(before.back()["files"], json::array());
    EXPECT_EQ(apply(parts), json::parse(to_json_text(result)));
}

TEST(ResultParts, ApproximateSizeIsNearTheText) {
    std::vector<DuplicateGroup> groups;
    for (int g = 0; g < 1000; ++g) groups.push_back(group(g, 2 + g % 5));
    const auto result = result_of(std::move(groups), 10);
    // Estimate over real length: a text of 100000 characters must be estimated above 70000 and
    // below 130000.
    const double ratio = static_cast<double>(approximate_json_size(result)) / static_cast<double>(to_json_text(result).size());
    EXPECT_GT(ratio, 0.7);
    EXPECT_LT(ratio, 1.3);
}

}  // namespace
}  // namespace pairwick
