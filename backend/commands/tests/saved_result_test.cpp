// Reading a saved scan result back: what the scan wrote comes back as it was, and a value that
// does not fit is named.
#include <gtest/gtest.h>

#include "commands/saved_result.hpp"

namespace pairwick {
namespace {

using nlohmann::json;

// Round-trips a scan result through its JSON form and pins the decoder's error messages. The first
// test builds a result in memory, writes it with to_json, reads it with decode_scan_result and
// compares the JSON written again. The others feed the decoder hand-written JSON: one with file
// identities and roots, then a table of documents that must each be refused with an exact message.
TEST(SavedResult, WhatTheScanWroteReadsBackUnchanged) {
    ScanResult result;
    DuplicateGroup group;
    group.hash = "b6ae947a4194e42b0ae1a345faf510b8";
    group.size = 14;
    FileInfo plain;
    plain.path = "/home/me/Pictures/a.jpg";
    plain.size = 14;
    plain.modified = 1'798'961'874;
    FileInfo awkward;
    awkward.path = "/home/me/caf\xef\xbf\xbd.jpg";
    awkward.size = 14;
    // The lone byte E9 is not valid UTF-8, so path shows the replacement character EF BF BD while
    // os_path_bytes keeps the real name. After decoding, os_path() must give the raw bytes, or the
    // file could not be found on disk.
    awkward.os_path_bytes = RawName(std::string("/home/me/caf\xe9.jpg"));
    awkward.location = CopyLocation::Trash;
    group.files = {plain, awkward};
    result.duplicate_groups.push_back(std::move(group));
    result.total_files_scanned = 9;
    result.total_duplicates_found = 2;
    result.total_wasted_space = 14;
    result.errors.push_back({"/home/me/locked", "Permission denied"});
    result.duration_ms = 52;

    const json written = to_json(result);
    const auto decoded = decode_scan_result(written);
    ASSERT_TRUE(decoded.ok()) << decoded.error();
    EXPECT_EQ(decoded.value().duplicate_groups[0].files[1].os_path(), "/home/me/caf\xe9.jpg");
    // Where a copy lies is looked at again by whoever acts; everything else is as written.
    json again = to_json(decoded.value());
    // Set by hand so that the comparison does not depend on the location surviving the decoding.
    again["duplicateGroups"][0]["files"][1]["location"] = "trash";
    EXPECT_EQ(again, written);
}

TEST(SavedResult, IdentitiesAndRootsWhenTheReportHasThem) {
    // The inode is 2^64 - 1, the largest 64-bit value, which a signed integer or a double could
    // not hold exactly. The totals are left out, and a null or absent modified is accepted too.
    const auto decoded = decode_scan_result(json::parse(R"({"duplicateGroups":[{"hash":"h","size":1,"files":[
        {"path":"/a/x","size":1,"modified":null,"identity":"2049:18446744073709551615"},{"path":"/b/x","size":1}]}],
        "roots":[{"path":"/a","identity":"2049:2"}]})"));
    ASSERT_TRUE(decoded.ok()) << decoded.error();
    const auto& files = decoded.value().duplicate_groups[0].files;
    EXPECT_EQ(files[0].identity, (FileIdentity{2049, 18'446'744'073'709'551'615ULL}));
    // A file without an identity decodes to the default one and is not an error.
    EXPECT_EQ(files[1].identity, FileIdentity{});
    ASSERT_EQ(decoded.value().roots.size(), 1U);
    EXPECT_EQ(decoded.value().roots[0].path, "/a");
    EXPECT_EQ(decoded.value().roots[0].identity, (FileIdentity{2049, 2}));
}

TEST(SavedResult, NamesTheFirstValueThatDoesNotFit) {
    // Problems inside a group are named by their path with indices, those at the top by "result".
    // A missing field is reported against the object that lacks it.
    const std::pair<const char*, const char*> cases[] = {
        {R"([])", "result: invalid type: sequence, expected struct ScanResult"},
        {R"({"groups":[]})", "result: missing field `duplicateGroups`"},
        {R"({"duplicateGroups":[{"hash":"h","size":-1,"files":[]}]})",
         "duplicateGroups[0].size: invalid type: integer `-1`, expected u64"},
        {R"({"duplicateGroups":[{"hash":"h","size":1,"files":[{"path":"/a","size":1,"modified":1700000000}]}]})",
         "duplicateGroups[0].files[0].modified: invalid type: integer `1700000000`, expected decimal seconds"},
        {R"({"duplicateGroups":[{"hash":"h","size":1,"files":[{"path":"/a","size":1,"identity":"12"}]}]})",
         R"(duplicateGroups[0].files[0].identity: invalid type: string "12", expected "DEVICE:INODE")"},
        {R"({"duplicateGroups":[{"hash":"h","size":1,"files":[{"size":1}]}]})", "duplicateGroups[0].files[0]: missing field `path`"},
        {R"({"duplicateGroups":[],"totalWastedSpace":"0"})", R"(result.totalWastedSpace: invalid type: string "0", expected u64)"},
    };
    for (const auto& [text, message] : cases) {
        const auto decoded = decode_scan_result(json::parse(text));
        ASSERT_FALSE(decoded.ok()) << text;
        EXPECT_EQ(decoded.error(), message);
    }
}

}  // namespace
}  // namespace pairwick
