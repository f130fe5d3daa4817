// Reading a saved result back: what the engine writes comes back whole, what is not a result is
// refused with its reason, and the totals are those of the groups read.
#include <gtest/gtest.h>

#include "records.hpp"
#include "result_file.hpp"
#include "test_support.hpp"

namespace pairwick {
namespace {

// Feeds built results and hand-written JSON to decode_result_text and read_result_file, and checks
// which side of the returned variant comes back: a ScanResult or a string with the reason for
// refusal. One helper builds file entries for the round trip; the other turns either outcome into
// text, so reasons can be compared directly. Decoding is tested on text in memory, and just the
// last test needs files on disk.
FileInfo file(std::string path, std::uint64_t size, OptionalSeconds modified = std::nullopt) {
    FileInfo info;
    info.path = std::move(path);
    info.size = size;
    info.modified = modified;
    return info;
}

// A decoded result yields "(decoded)", so an unexpected success shows up as a mismatch instead of
// an exception. That string is static because a reference is returned; the other branch refers
// into read and is valid only as long as read lives.
const std::string& problem(const ResultOrProblem& read) {
    static const std::string none = "(decoded)";
    const auto* text = std::get_if<std::string>(&read);
    return text ? *text : none;
}

TEST(ResultFile, WhatTheEngineWritesComesBackWhole) {
    ScanResult result;
    auto odd = file("/h/caf\xef\xbf\xbd.jpg", 5, 1700000000);
    // The lone byte e9 is not UTF-8, so path carries the replacement character ef bf bd and the
    // real name needs this field to survive.
    odd.os_path_bytes = RawName(std::string("/h/caf\xe9.jpg"));
    auto trashed = file("/h/.local/share/Trash/files/a.jpg", 5);
    trashed.location = CopyLocation::Trash;
    result.duplicate_groups.push_back({"aa", 5, {file("/h/a.jpg", 5, 1), odd, trashed}});
    result.duplicate_groups.push_back({"bb", 9, {file("/h/b", 9), file("/h/c", 9)}});
    result.errors.push_back({"/h/locked", "Permission denied"});
    result.total_files_scanned = 40;
    // These two must agree with the groups, since totals are recounted on reading: 3 + 2 files
    // make 5, and 2 * 5 + 1 * 9 spare bytes make 19.
    result.total_duplicates_found = 5;
    result.total_wasted_space = 19;
    result.duration_ms = 1234;

    auto read = decode_result_text(to_json_text(result));
    ASSERT_TRUE(std::holds_alternative<ScanResult>(read)) << problem(read);
    const auto& back = std::get<ScanResult>(read);
    // Written again, it is the same text: every key the page and the actions read survived.
    EXPECT_EQ(to_json_text(back), to_json_text(result));
    EXPECT_EQ(back.duplicate_groups[0].files[1].os_path(), "/h/caf\xe9.jpg");
    EXPECT_EQ(back.duplicate_groups[0].files[2].location, CopyLocation::Trash);
}

TEST(ResultFile, IdentityRootsAndRecountedTotals) {
    const auto read = decode_result_text(R"({"duplicateGroups":[
        {"hash":"aa","size":3,"files":[{"path":"/r/a","size":3,"identity":"2049:77"},{"path":"/r/b","size":3,"modified":null}]},
        {"hash":"cc","size":3,"files":[{"path":"/r/lonely","size":3}]}],
        "totalWastedSpace":999,"roots":[{"path":"/r","identity":"2049:2"}]})");
    ASSERT_TRUE(std::holds_alternative<ScanResult>(read)) << problem(read);
    const auto& result = std::get<ScanResult>(read);
    ASSERT_EQ(result.duplicate_groups.size(), 1U);  // a group of one is no group
    EXPECT_EQ(result.duplicate_groups[0].files[0].identity, (FileIdentity{2049, 77}));
    // The 999 in the text is ignored: two files of 3 bytes leave one spare copy, 3 bytes.
    EXPECT_EQ(result.total_wasted_space, 3U);
    EXPECT_EQ(result.total_duplicates_found, 2U);
    // The text gives no scanned total, so this is the 2 files of the kept group; /r/lonely is not
    // counted.
    EXPECT_EQ(result.total_files_scanned, 2U);
    ASSERT_EQ(result.roots.size(), 1U);
    EXPECT_EQ(result.roots[0].path, "/r");
    EXPECT_EQ(result.roots[0].identity, (FileIdentity{2049, 2}));
}

TEST(ResultFile, WhatIsNotAResultIsRefusedWithItsReason) {
    const std::pair<std::string_view, std::string_view> cases[] = {
        {"group,hash,size,path", "the text is not JSON"},
        {"[1,2]", "the text is not a JSON object"},
        {R"({"groups":[]})", R"(the result has no "duplicateGroups")"},
        {R"({"duplicateGroups":[{"hash":"a","size":1,"files":[{"size":1}]}]})", R"(a file has no "path")"},
        {R"({"duplicateGroups":[{"hash":"a","size":-1,"files":[]}]})", "a group's size is not a whole number"},
        {R"({"duplicateGroups":[{"hash":"a","size":1,"files":[{"path":"/x","size":2}]}]})", "/x is not the size of its group"},
        {R"({"duplicateGroups":[{"hash":"a","size":1,"files":[{"path":"/x","size":1,"modified":"soon"}]}]})",
         "the time of /x is not whole seconds"},
        {R"({"duplicateGroups":[{"hash":"a","size":1,"files":[{"path":"/x","size":1,"identity":"12"}]}]})",
         "a file's identity is not DEVICE:INODE"},
        {R"({"duplicateGroups":[{"hash":"a","size":1,"files":[{"path":"/x","size":1,"location":"cloud"}]}]})",
         R"(unknown location "cloud")"},
        {R"({"duplicateGroups":[{"hash":"a","size":1,"files":[{"path":"/x","size":1,"rawPath":"\u0000%zz"}]}]})",
         "the rawPath of /x is malformed"},
    };
    // The text is printed to name the failing case, and EXPECT lets the remaining ones run.
    for (const auto& [text, why] : cases) EXPECT_EQ(problem(decode_result_text(text)), why) << text;
}

TEST(ResultFile, ReadsARegularFileOnly) {
    testing::TempDir dir;
    const auto saved = dir.write("saved.json", R"({"duplicateGroups":[]})");
    EXPECT_TRUE(std::holds_alternative<ScanResult>(read_result_file(saved)));
    EXPECT_EQ(problem(read_result_file(dir / "missing.json")), "No such file or directory (os error 2)");
    EXPECT_EQ(problem(read_result_file(dir.mkdir("folder.json"))), "not a file");
    // The second argument caps the size in bytes: the saved text has 22, over the 8 allowed here,
    // though the same file was read above.
    EXPECT_EQ(problem(read_result_file(saved, 8)), "too large for a saved result");
}

}  // namespace
}  // namespace pairwick
