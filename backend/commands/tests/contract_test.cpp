// Decoding of ScanOptions and the wire forms of the commands' own records.
#include <gtest/gtest.h>

#include <limits>

#include "commands/contract.hpp"

namespace pairwick {
namespace {

struct DecodeCase {
    const char* json;
    const char* error;  // nullptr: accepted
};

class ScanOptionsDecoding : public ::testing::TestWithParam<DecodeCase> {};

TEST_P(ScanOptionsDecoding, AcceptsOrRejectsWithTheDecoderMessage) {
    const auto& param = GetParam();
    const auto decoded = decode_scan_options(nlohmann::json::parse(param.json));
    if (param.error == nullptr) {
        EXPECT_TRUE(decoded.ok()) << (decoded.ok() ? "" : decoded.error());
    } else {
        ASSERT_FALSE(decoded.ok());
        EXPECT_EQ(decoded.error(), param.error);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Rules, ScanOptionsDecoding,
    ::testing::Values(
        DecodeCase{R"({"rootPaths":[]})", nullptr},
        DecodeCase{R"({"rootPaths":["/a"],"unknown":{"x":1},"minFileSize":null,"includeExtensions":null,
                       "excludeExtensions":null,"followSymlinks":false})", nullptr},
        DecodeCase{R"({"rootPaths":[],"minFileSize":18446744073709551615})", nullptr},
        DecodeCase{R"([["/a"]])", nullptr},
        DecodeCase{R"([["/a"],0,["jpg"],null,true])", nullptr},
        DecodeCase{R"(["/a"])", R"(invalid type: string "/a", expected a sequence)"},
        DecodeCase{R"({"minFileSize":1})", "missing field `rootPaths`"},
        DecodeCase{R"({"rootPaths":null})", "invalid type: null, expected a sequence"},
        DecodeCase{R"({"rootPaths":"/a"})", R"(invalid type: string "/a", expected a sequence)"},
        DecodeCase{R"({"rootPaths":["/a",1]})", "invalid type: integer `1`, expected a string"},
        DecodeCase{R"({"rootPaths":[],"minFileSize":-1})", "invalid value: integer `-1`, expected u64"},
        DecodeCase{R"({"rootPaths":[],"minFileSize":1.5})", "invalid type: floating point `1.5`, expected u64"},
        DecodeCase{R"({"rootPaths":[],"minFileSize":1.0})", "invalid type: floating point `1.0`, expected u64"},
        DecodeCase{R"({"rootPaths":[],"minFileSize":1e3})", "invalid type: floating point `1000.0`, expected u64"},
        DecodeCase{R"({"rootPaths":[],"minFileSize":18446744073709551616})",
                   "invalid type: floating point `1.8446744073709552e+19`, expected u64"},
        DecodeCase{R"({"rootPaths":[],"minFileSize":"10"})", R"(invalid type: string "10", expected u64)"},
        DecodeCase{R"({"rootPaths":[],"minFileSize":true})", "invalid type: boolean `true`, expected u64"},
        DecodeCase{R"({"rootPaths":[],"includeExtensions":["jpg",3]})", "invalid type: integer `3`, expected a string"},
        DecodeCase{R"({"rootPaths":[],"excludeExtensions":{}})", "invalid type: map, expected a sequence"},
        DecodeCase{R"({"rootPaths":[],"followSymlinks":null})", "invalid type: null, expected a boolean"},
        DecodeCase{R"({"rootPaths":[],"followSymlinks":1})", "invalid type: integer `1`, expected a boolean"},
        DecodeCase{R"({"rootPaths":[],"diskMode":"usb"})", "unknown variant `usb`, expected one of `auto`, `hdd`, `ssd`"},
        DecodeCase{R"({"rootPaths":[],"diskMode":true})", "invalid type: boolean `true`, expected a string"},
        DecodeCase{R"([])", "invalid length 0, expected struct ScanOptions with 1 to 5 elements"},
        DecodeCase{R"([[],null,null,null,false,1])", "invalid length 6, expected struct ScanOptions with 1 to 5 elements"},
        DecodeCase{R"([[],-1])", "invalid value: integer `-1`, expected u64"},
        DecodeCase{R"([[],null,null,null,null])", "invalid type: null, expected a boolean"},
        DecodeCase{R"("/a")", R"(invalid type: string "/a", expected struct ScanOptions)"},
        DecodeCase{R"(null)", "invalid type: null, expected struct ScanOptions"}));

TEST(ScanOptionsDecoding, FillsEveryFieldFromBothForms) {
    const auto object = decode_scan_options(nlohmann::json::parse(
        R"({"followSymlinks":true,"excludeExtensions":["tmp"],"includeExtensions":[],"minFileSize":18446744073709551615,
            "rootPaths":["/b","/a"]})"));
    const auto array = decode_scan_options(nlohmann::json::parse(R"([["/b","/a"],18446744073709551615,[],["tmp"],true])"));
    for (const auto* decoded : {&object, &array}) {
        ASSERT_TRUE(decoded->ok());
        const auto& options = decoded->value();
        EXPECT_EQ(options.root_paths, (std::vector<std::string>{"/b", "/a"}));
        EXPECT_EQ(options.min_file_size, std::numeric_limits<std::uint64_t>::max());
        EXPECT_EQ(options.include_extensions, std::vector<std::string>{});  // present but empty
        EXPECT_EQ(options.exclude_extensions, std::vector<std::string>{"tmp"});
        EXPECT_TRUE(options.follow_symlinks);
    }

    // Missing trailing elements and absent keys take the defaults.
    const auto minimal = decode_scan_options(nlohmann::json::parse(R"([["/a"],null])"));
    ASSERT_TRUE(minimal.ok());
    EXPECT_FALSE(minimal.value().min_file_size.has_value());
    EXPECT_FALSE(minimal.value().include_extensions.has_value());
    EXPECT_FALSE(minimal.value().exclude_extensions.has_value());
    EXPECT_FALSE(minimal.value().follow_symlinks);
    EXPECT_EQ(minimal.value().disk_mode, DiskMode::Auto);

    // The disk mode is an object key only: the array form keeps its five places.
    const auto hdd = decode_scan_options(nlohmann::json::parse(R"({"rootPaths":["/a"],"diskMode":"hdd"})"));
    ASSERT_TRUE(hdd.ok());
    EXPECT_EQ(hdd.value().disk_mode, DiskMode::Hdd);
}

TEST(DeleteResultJson, KeepsKeyOrderAndRequestOrder) {
    const DeleteResult result{{"/b", "/a"}, {{"/c", "why \"not\""}, {"", "empty"}}, {{"/b", "/T/files/b"}, {"/a", "/T/files/a"}}};
    EXPECT_EQ(dump_compact(to_json(result)),
              R"({"deleted":["/b","/a"],"failed":[{"path":"/c","reason":"why \"not\""},{"path":"","reason":"empty"}],)"
              R"("trashed":[{"path":"/b","entry":"/T/files/b"},{"path":"/a","entry":"/T/files/a"}]})");
    EXPECT_EQ(dump_compact(to_json(DeleteResult{})), R"({"deleted":[],"failed":[]})");
}

// `entries` is optional (null as absent); when sent, every item needs both strings.
TEST(RestoreArgs, EntriesAreOptionalAndCheckedWhenSent) {
    const auto decode = [](const char* text) { return decode_restore_files_args(nlohmann::json::parse(text)); };
    const auto absent = decode(R"({"filePaths":["/a"]})");
    ASSERT_TRUE(absent.ok());
    EXPECT_FALSE(absent.value().entries.has_value());
    EXPECT_FALSE(decode(R"({"filePaths":["/a"],"entries":null})").value().entries.has_value());
    const auto sent = decode(R"({"filePaths":["/a"],"entries":[{"path":"/a","entry":"/T/files/a","extra":1}]})");
    ASSERT_TRUE(sent.ok());
    EXPECT_EQ(*sent.value().entries, (std::vector<TrashedEntry>{{"/a", "/T/files/a"}}));

    const std::pair<const char*, const char*> refused[] = {
        {R"({"entries":[]})", "command restore_files missing required key filePaths"},
        {R"({"filePaths":[],"entries":{}})",
         "invalid args `entries` for command `restore_files`: invalid type: map, expected a sequence"},
        {R"({"filePaths":[],"entries":["/a"]})",
         R"(invalid args `entries` for command `restore_files`: invalid type: string "/a", expected struct TrashedEntry)"},
        {R"({"filePaths":[],"entries":[{"path":"/a"}]})",
         "invalid args `entries` for command `restore_files`: missing field `entry`"},
        {R"({"filePaths":[],"entries":[{"path":1,"entry":"/e"}]})",
         "invalid args `entries` for command `restore_files`: invalid type: integer `1`, expected a string"},
    };
    for (const auto& [text, error] : refused) {
        const auto decoded = decode(text);
        ASSERT_FALSE(decoded.ok()) << text;
        EXPECT_EQ(decoded.error(), error);
    }
}

}  // namespace
}  // namespace pairwick
