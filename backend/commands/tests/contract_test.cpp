// Decoding of ScanOptions and the wire forms of the commands' own records.
#include <gtest/gtest.h>

#include <limits>

#include "commands/contract.hpp"

namespace pairwick {
namespace {

// Both strings are literals in the table below, so a row owns nothing. The error is the decoder's
// whole message and is compared exactly.
struct DecodeCase {
    const char* json;
    const char* error;  // nullptr: accepted
};

// The fixture carries no state; it gives TEST_P a suite to attach the rows to. GoogleTest runs
// them as Rules/ScanOptionsDecoding, while the TEST cases further down run as plain
// ScanOptionsDecoding, so a filter needs *ScanOptionsDecoding* to catch both.
class ScanOptionsDecoding : public ::testing::TestWithParam<DecodeCase> {};

TEST_P(ScanOptionsDecoding, AcceptsOrRejectsWithTheDecoderMessage) {
    const auto& param = GetParam();
    // A row has to be well-formed JSON: the parser throws on bad syntax, which fails the test
    // before the decoder has been asked.
    const auto decoded = decode_scan_options(nlohmann::json::parse(param.json));
    if (param.error == nullptr) {
        EXPECT_TRUE(decoded.ok()) << (decoded.ok() ? "" : decoded.error());
    } else {
        // Has to stop here on a wrongly accepted row, as the next line reads an error that a
        // success does not carry.
        ASSERT_FALSE(decoded.ok());
        EXPECT_EQ(decoded.error(), param.error);
    }
}

// The numbers walk the edges of an unsigned 64-bit size. 18446744073709551615 is 2^64 - 1 and
// passes; one more no longer fits an integer, so the JSON parser yields a double and the message
// speaks of floating point. 1.0 and 1e3 are doubles too and are refused although their values are
// whole. Null passes for the optional sizes and lists, but not for rootPaths, followSymlinks or
// includeHidden. An array is read by position, one to five places, which is why ["/a"] fails: its
// first place, the root list, holds a string.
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
        DecodeCase{R"({"rootPaths":[],"skipPatterns":null,"maxFileSize":null})", nullptr},
        DecodeCase{R"({"rootPaths":[],"skipPatterns":"node_modules"})",
                   R"(invalid type: string "node_modules", expected a sequence)"},
        DecodeCase{R"({"rootPaths":[],"maxFileSize":-1})", "invalid value: integer `-1`, expected u64"},
        DecodeCase{R"({"rootPaths":[],"includeHidden":null})", "invalid type: null, expected a boolean"},
        DecodeCase{R"({"rootPaths":[],"oneFileSystem":"yes"})", R"(invalid type: string "yes", expected a boolean)"},
        DecodeCase{R"({"rootPaths":[],"acrossRootsOnly":0})", "invalid type: integer `0`, expected a boolean"},
        DecodeCase{R"({"rootPaths":[],"diskMode":"usb"})", "unknown variant `usb`, expected one of `auto`, `hdd`, `ssd`"},
        DecodeCase{R"({"rootPaths":[],"diskMode":true})", "invalid type: boolean `true`, expected a string"},
        DecodeCase{R"([])", "invalid length 0, expected struct ScanOptions with 1 to 5 elements"},
        DecodeCase{R"([[],null,null,null,false,1])", "invalid length 6, expected struct ScanOptions with 1 to 5 elements"},
        DecodeCase{R"([[],-1])", "invalid value: integer `-1`, expected u64"},
        DecodeCase{R"([[],null,null,null,null])", "invalid type: null, expected a boolean"},
        DecodeCase{R"("/a")", R"(invalid type: string "/a", expected struct ScanOptions)"},
        DecodeCase{R"(null)", "invalid type: null, expected struct ScanOptions"}));

TEST(ScanOptionsDecoding, FillsEveryFieldFromBothForms) {
    // The keys come in a different order from the array's places, which are roots, smallest size,
    // included extensions, excluded extensions and following links. Both forms carry the same
    // values, so one set of expectations serves for both.
    const auto object = decode_scan_options(nlohmann::json::parse(
        R"({"followSymlinks":true,"excludeExtensions":["tmp"],"includeExtensions":[],"minFileSize":18446744073709551615,
            "rootPaths":["/b","/a"]})"));
    const auto array = decode_scan_options(nlohmann::json::parse(R"([["/b","/a"],18446744073709551615,[],["tmp"],true])"));
    for (const auto* decoded : {&object, &array}) {
        ASSERT_TRUE(decoded->ok());
        const auto& options = decoded->value();
        // With "/b" ahead of "/a", a decoder that sorted the roots would fail here.
        EXPECT_EQ(options.root_paths, (std::vector<std::string>{"/b", "/a"}));
        // The largest u64 has to arrive digit for digit: a detour through a double would round it
        // up to 2^64, and a signed 64-bit integer cannot hold it.
        EXPECT_EQ(options.min_file_size, std::numeric_limits<std::uint64_t>::max());
        // An optional without a value is unequal to an empty vector, so this fails if [] is
        // decoded as absent.
        EXPECT_EQ(options.include_extensions, std::vector<std::string>{});  // present but empty
        EXPECT_EQ(options.exclude_extensions, std::vector<std::string>{"tmp"});
        EXPECT_TRUE(options.follow_symlinks);
    }

    // Missing trailing elements and absent keys take the defaults.
    const auto minimal = decode_scan_options(nlohmann::json::parse(R"([["/a"],null])"));
    ASSERT_TRUE(minimal.ok());
    // The text sends null in the second place and stops there, so this line covers an explicit
    // null and the next three cover places left out.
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

// The keys beyond the array form's five: absent, they leave today's scan as it was.
TEST(ScanOptionsDecoding, AddedKeysInTheObjectForm) {
    // The three switches are sent as the opposite of the defaults checked in the second half, so a
    // key the decoder ignored would show up as a wrong value.
    const auto set = decode_scan_options(nlohmann::json::parse(
        R"({"rootPaths":["/a"],"skipPatterns":["node_modules","Pictures/backup*"],"maxFileSize":4096,
            "includeHidden":false,"oneFileSystem":true,"acrossRootsOnly":true})"));
    ASSERT_TRUE(set.ok()) << set.error();
    EXPECT_EQ(set.value().skip_patterns, (std::vector<std::string>{"node_modules", "Pictures/backup*"}));
    EXPECT_EQ(set.value().max_file_size, 4096U);
    EXPECT_FALSE(set.value().include_hidden);
    EXPECT_TRUE(set.value().one_file_system);
    EXPECT_TRUE(set.value().across_roots_only);

    const auto absent = decode_scan_options(nlohmann::json::parse(R"({"rootPaths":["/a"]})"));
    ASSERT_TRUE(absent.ok());
    EXPECT_TRUE(absent.value().skip_patterns.empty());
    EXPECT_FALSE(absent.value().max_file_size.has_value());
    // Hidden files are included by default, while the other two switches start as false. Decoding
    // a missing includeHidden as false would quietly shrink the scan of a page that does not send
    // the key.
    EXPECT_TRUE(absent.value().include_hidden);
    EXPECT_FALSE(absent.value().one_file_system);
    EXPECT_FALSE(absent.value().across_roots_only);
}

TEST(DeleteResultJson, KeepsKeyOrderAndRequestOrder) {
    // The lists stand in the order deleted, failed, trashed, with "/b" before "/a", so sorting by
    // path would change the text. The quotes in one reason have to be escaped, and a failure with
    // an empty path is still written.
    const DeleteResult result{{"/b", "/a"}, {{"/c", "why \"not\""}, {"", "empty"}}, {{"/b", "/T/files/b"}, {"/a", "/T/files/a"}}};
    // Compared as text, since two parsed nlohmann::json objects are equal whatever order their
    // keys were written in.
    EXPECT_EQ(dump_compact(to_json(result)),
              R"({"deleted":["/b","/a"],"failed":[{"path":"/c","reason":"why \"not\""},{"path":"","reason":"empty"}],)"
              R"("trashed":[{"path":"/b","entry":"/T/files/b"},{"path":"/a","entry":"/T/files/a"}]})");
    // Empty deleted and failed lists are still written as [], while trashed is left out when it
    // has no items, so a reader has to take a missing trashed as none.
    EXPECT_EQ(dump_compact(to_json(DeleteResult{})), R"({"deleted":[],"failed":[]})");
}

// `entries` is optional (null as absent); when sent, every item needs both strings.
TEST(RestoreArgs, EntriesAreOptionalAndCheckedWhenSent) {
    const auto decode = [](const char* text) { return decode_restore_files_args(nlohmann::json::parse(text)); };
    const auto absent = decode(R"({"filePaths":["/a"]})");
    ASSERT_TRUE(absent.ok());
    EXPECT_FALSE(absent.value().entries.has_value());
    EXPECT_FALSE(decode(R"({"filePaths":["/a"],"entries":null})").value().entries.has_value());
    // The item carries a key the decoder does not know, which is ignored rather than refused.
    const auto sent = decode(R"({"filePaths":["/a"],"entries":[{"path":"/a","entry":"/T/files/a","extra":1}]})");
    ASSERT_TRUE(sent.ok());
    EXPECT_EQ(*sent.value().entries, (std::vector<TrashedEntry>{{"/a", "/T/files/a"}}));

    // The first row shows that filePaths is required even when entries is there. The others fail
    // inside entries, so their text names the argument and the command ahead of the decoder's own
    // reason.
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
        // A failed assertion leaves the whole test, loop included, so rows after a wrongly
        // accepted one are not run; the streamed text says which row it was.
        ASSERT_FALSE(decoded.ok()) << text;
        EXPECT_EQ(decoded.error(), error);
    }
}

// The identities and roots a page sends are optional, checked when sent, and reach the record an
// action checks against, with the longest root that holds the file.
TEST(ActionArgs, IdentitiesAndRootsReachTheScanRecord) {
    const auto parse = [](const char* text) { return nlohmann::json::parse(text); };
    const auto decoded = decode_delete_files_args(parse(
        R"({"filePaths":["/r/sub/a"],"useTrash":true,)"
        R"("verify":[{"path":"/r/sub/a","size":3,"modified":"5","keep":"/r/b",)"
        R"("identity":"2049:18446744073709551615","keepIdentity":"2049:7"}],)"
        R"("roots":[{"path":"/r","identity":"2049:2"},{"path":"/r/sub/","identity":"2049:3"}]})"));
    ASSERT_TRUE(decoded.ok()) << decoded.error();
    const auto& request = decoded.value();
    ASSERT_EQ(request.roots.size(), 2U);
    // The entries of verify are filed under the file's path. at() throws on a missing key, so an
    // entry stored under another path fails the test here.
    const ShownFile& shown = request.verify->at("/r/sub/a");
    const auto record = scan_record_of(shown, "/r/sub/a", request.roots);
    EXPECT_EQ(record.size, 3U);
    EXPECT_EQ(record.keep, "/r/b");
    // ~0ULL is 18446744073709551615, the inode as sent, so the part after the colon has to be read
    // as a full unsigned 64-bit number.
    EXPECT_EQ(record.identity, (FileIdentity{2049, ~0ULL}));
    EXPECT_EQ(record.keep_identity, (FileIdentity{2049, 7}));
    // Both roots hold /r/sub/a, and "/r/sub/" with seven characters wins over "/r" with two. Its
    // trailing slash stays as sent, and the identity on the next line has to come from the same
    // root: 2049:3, not 2049:2.
    EXPECT_EQ(record.root, "/r/sub/");
    EXPECT_EQ(record.root_identity, (FileIdentity{2049, 3}));
    // Outside every root, and from a page that sends no identities: nothing is made up.
    const auto bare = scan_record_of(ShownFile{3, std::nullopt, std::nullopt}, "/elsewhere/a", request.roots);
    // An optional counts as true when it holds a value, so this one line fails if one of the five
    // was filled in.
    EXPECT_FALSE(bare.identity || bare.keep_identity || bare.root || bare.root_identity || bare.keep);

    // A root's path is a wire path: an escaped one stands for bytes that are not UTF-8.
    const auto escaped = decode_replace_files_args(parse(
        R"({"filePaths":[],"verify":[],"roots":[{"path":"\u0000/r%FF","identity":"1:2"}],"protectedFolders":null})"));
    ASSERT_TRUE(escaped.ok()) << escaped.error();
    // The leading NUL marks the path as escaped and %FF stands for the single byte 0xff, so the
    // five characters /r%FF become three bytes.
    EXPECT_EQ(escaped.value().roots.at(0).path, "/r\xff");
    EXPECT_TRUE(decode_delete_files_args(parse(R"({"filePaths":[],"useTrash":false,"roots":null})")).ok());

    const std::pair<const char*, const char*> refused[] = {
        {R"({"filePaths":[],"useTrash":false,"verify":[{"path":"/a","size":1,"identity":2049}]})",
         "invalid args `verify` for command `delete_files`: invalid type: integer `2049`, expected a file identity "
         "`DEVICE:INODE`"},
        {R"({"filePaths":[],"useTrash":false,"verify":[{"path":"/a","size":1,"keepIdentity":"1:-2"}]})",
         R"(invalid args `verify` for command `delete_files`: invalid type: string "1:-2", expected a file identity `DEVICE:INODE`)"},
        {R"({"filePaths":[],"useTrash":false,"roots":{}})",
         "invalid args `roots` for command `delete_files`: invalid type: map, expected a sequence"},
        {R"({"filePaths":[],"useTrash":false,"roots":[{"path":"/r"}]})",
         "invalid args `roots` for command `delete_files`: missing field `identity`"},
        {R"({"filePaths":[],"verify":[],"roots":[{"identity":"1:2"}]})",
         "invalid args `roots` for command `replace_files`: missing field `path`"},
        {R"({"filePaths":[],"verify":[],"roots":[{"path":"\u0000/a%zz","identity":"1:2"}]})",
         R"(invalid args `roots` for command `replace_files`: invalid type: string "\u0000/a%zz", expected a wire path)"},
    };
    for (const auto& [text, error] : refused) {
        const auto json = parse(text);
        // A row picks its decoder by its shape: with useTrash it goes to delete_files, without it
        // to replace_files. A new delete row must therefore send useTrash, or it is checked
        // against the other command's messages.
        const bool replace = !json.contains("useTrash");
        // Rows here must be ones the decoder refuses, since error() is read without asking ok()
        // first.
        const std::string message =
            replace ? decode_replace_files_args(json).error() : decode_delete_files_args(json).error();
        EXPECT_EQ(message, error) << text;
    }
}

}  // namespace
}  // namespace pairwick
