// Large values reach the page in parts; applying the parts in order must give back the value.
#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "json_parts.hpp"
#include "tests/apply_parts.hpp"

namespace {

using nlohmann::json;
using pairwick::shell::JsonPart;
using pairwick::shell::split_json;

const auto apply = pairwick::testing::apply_parts;

std::vector<std::pair<std::string, std::string>> listed(const std::vector<JsonPart>& parts) {
    std::vector<std::pair<std::string, std::string>> out;
    for (const auto& part : parts) out.emplace_back(part.path, part.text);
    return out;
}

TEST(JsonParts, LargeArraysFollowTheirParentInOrder) {
    using Parts = std::vector<std::pair<std::string, std::string>>;
    EXPECT_EQ(listed(split_json(R"({"a":[1,2,3],"b":{"c":[4,5]},"d":"x"})", 4)),
              (Parts{{"", R"({"a":[],"b":{"c":[]},"d":"x"})"},
                     {R"(["a"])", "[1,2]"},
                     {R"(["a"])", "[3]"},
                     {R"(["b","c"])", "[4,5]"}}));
    // An array inside an item comes right after the part holding the item, before the next items.
    EXPECT_EQ(listed(split_json(R"([{"f":[1,2,3]},{"f":[4]}])", 6)),
              (Parts{{"", "[]"}, {"[]", R"([{"f":[]}])"}, {R"([0,"f"])", "[1,2,3]"}, {"[]", R"([{"f":[4]}])"}}));
    // Small values, scalars and long strings are never opened.
    EXPECT_EQ(listed(split_json(R"( {"a":[1,2]} )", 100)), (Parts{{"", R"({"a":[1,2]})"}}));
    EXPECT_EQ(listed(split_json(R"("a long string, [not] {an} array")", 4)),
              (Parts{{"", R"("a long string, [not] {an} array")"}}));
    EXPECT_EQ(listed(split_json("[]", 0)), (Parts{{"", "[]"}}));
}

TEST(JsonParts, TextWhoseStructureCannotBeReadComesWhole) {
    for (const std::string text : {R"([1,2)", R"({"a":"b)", R"({"a" 1})", R"([1 2])", "]", "", "[1],", R"({1:2})"}) {
        const auto parts = split_json(text, 1);
        ASSERT_EQ(parts.size(), 1u) << text;
        EXPECT_EQ(parts[0].text, text);
    }
}

// Random documents shaped like scan results (objects holding arrays of objects holding arrays,
// keys and strings with escapes, brackets and quotes), cut at many sizes.
json random_value(std::mt19937& random, int depth) {
    const auto pick = [&](int n) { return static_cast<int>(random() % static_cast<unsigned>(n)); };
    static const std::string texts[] = {"",           "a",          "with \"quotes\"",
                                        "[brackets]", "{braces}",   "back\\slash",
                                        "caf\u00e9 \u2028", "/home/ann/Pictures/beach.jpg"};
    switch (depth <= 0 ? pick(3) : pick(5)) {
        case 0:
            return pick(1000) - 500;
        case 1:
            return texts[pick(8)];
        case 2:
            return pick(2) == 0 ? json(nullptr) : json(pick(2) == 0);
        case 3: {
            json array = json::array();
            for (int n = pick(depth >= 3 ? 200 : 12); n > 0; --n) array.push_back(random_value(random, depth - 1));
            return array;
        }
        default: {
            json object = json::object();
            for (int n = pick(5); n > 0; --n) {
                object[texts[pick(8)] + std::to_string(pick(3))] = random_value(random, depth - 1);
            }
            return object;
        }
    }
}

TEST(JsonParts, PartsRebuildTheValueAndStayNearTheirSize) {
    std::mt19937 random(7);
    for (int round = 0; round < 60; ++round) {
        const json value = random_value(random, 4);
        const std::string text = value.dump(round % 3 == 0 ? 1 : -1);  // with and without blanks
        for (std::size_t size : {0, 1, 16, 100, 1000, 1 << 20}) {
            const auto parts = split_json(text, size);
            EXPECT_EQ(apply(parts), value) << "part size " << size << ": " << text;
            std::size_t total = 0;
            for (const auto& part : parts) total += part.text.size();
            // Only brackets and commas are added: a few per part.
            EXPECT_LE(total, text.size() + 4 * parts.size()) << text;
        }
    }
}

TEST(JsonParts, ScanSizedResultInBoundedParts) {
    json groups = json::array();
    for (int g = 0; g < 3000; ++g) {
        json files = json::array();
        for (int f = 0; f < (g == 7 ? 20000 : 2); ++f) {
            files.push_back({{"path", "/data/d" + std::to_string(g) + "/f" + std::to_string(f)},
                             {"size", 7},
                             {"modified", "1797413024"}});
        }
        groups.push_back({{"hash", "0123456789abcdef0123456789abcdef"}, {"size", 7}, {"files", std::move(files)}});
    }
    const json result = {
        {"duplicateGroups", std::move(groups)}, {"totalFilesScanned", 26000}, {"errors", json::array()}};
    const std::string text = result.dump();
    const auto parts = split_json(text, 64 * 1024);
    EXPECT_EQ(apply(parts), result);
    for (const auto& part : parts) EXPECT_LT(part.text.size(), 64 * 1024 + 200) << part.path;
    // The large group's files come in parts of their own, addressed by the group's place.
    // Keys come in nlohmann's order.
    EXPECT_EQ(parts[0].text, R"({"duplicateGroups":[],"errors":[],"totalFilesScanned":26000})");
    EXPECT_TRUE(std::any_of(parts.begin(), parts.end(),
                            [](const JsonPart& p) { return p.path == R"(["duplicateGroups",7,"files"])"; }));
}

}  // namespace
