/*
 * Pins the exact text in which scan records, errors, paths and identities travel as JSON, together
 * with the rules for finding a file's root and for counting wasted space. Most expectations are
 * whole strings, not parsed fields, so key order, left-out keys and number formats are checked
 * too. Tables of cases go through to_json and dump_compact, and the two direct writers,
 * to_json_text and write_json_text, are held to the text that route gives. Records are built in
 * memory, so no test needs the disk or another test.
 */
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <string>

#include "app_error.hpp"
#include "records.hpp"
#include "wire_path.hpp"

namespace pairwick {
namespace {

// Leaves identity, other_names, os_path_bytes and location at their defaults, which is why texts
// expected from a plain file() have no keys for them.
FileInfo file(std::string path, std::uint64_t size, std::optional<std::uint64_t> modified) {
    FileInfo f;
    f.path = std::move(path);
    f.size = size;
    f.modified = modified;
    return f;
}

TEST(RecordsJson, FileInfoKeysNullsEscapesAndExactNumbers) {
    struct Case {
        FileInfo input;
        std::string expected;
    };
    // As a double this would round up to 18446744073709551616, so the case for it fails if the
    // size ever passes through floating point.
    const std::uint64_t max = std::numeric_limits<std::uint64_t>::max();
    // Zero and missing stay apart: modified 0 becomes "0", nullopt becomes null. The size is a
    // JSON number, the time a string.
    const Case cases[] = {
        {file("/a/b.txt", 10, 0), R"({"path":"/a/b.txt","size":10,"modified":"0"})"},
        {file("/a/b.txt", 0, std::nullopt), R"({"path":"/a/b.txt","size":0,"modified":null})"},
        {file("/x", max, 1700000000), R"({"path":"/x","size":18446744073709551615,"modified":"1700000000"})"},
        // UTF-8 as is; quote, backslash and control characters escaped
        {file("/Ünïcödé/日本\u2028", 1, 1), "{\"path\":\"/Ünïcödé/日本\u2028\",\"size\":1,\"modified\":\"1\"}"},
        {file("C:\\dir\\\"q\"\t\x01", 1, 1), R"({"path":"C:\\dir\\\"q\"\t\u0001","size":1,"modified":"1"})"},
    };
    for (const auto& c : cases) EXPECT_EQ(dump_compact(to_json(c.input)), c.expected);
}

// With no os_path_bytes set there is no rawPath: the single byte 0xFF turns into one U+FFFD, and
// the real name cannot be had back from this text.
TEST(RecordsJson, IllFormedUtf8IsReplacedNotThrown) {
    EXPECT_EQ(dump_compact(to_json(file("/bad\xff", 1, 1))), "{\"path\":\"/bad\uFFFD\",\"size\":1,\"modified\":\"1\"}");
}

// The real bytes of a name that is not UTF-8 travel escaped beside the display text, and come
// back to exactly those bytes; valid names travel as they are.
TEST(RecordsJson, IllFormedNamesCarryTheirRealBytes) {
    // The percent sign in the name is deliberate. In an escaped path it must itself become %25, or
    // decoding would take it for the start of an escape; so the bytes 0xFF and % give %FF%25.
    FileInfo f = file("/t/a\uFFFD%.jpg", 3, 1);
    f.os_path_bytes = std::make_shared<const std::string>("/t/a\xff%.jpg");
    const std::string text = dump_compact(to_json(f));
    EXPECT_EQ(text, "{\"path\":\"/t/a\uFFFD%.jpg\",\"size\":3,\"modified\":\"1\",\"rawPath\":\"\\u0000/t/a%FF%25.jpg\"}");
    const auto raw = Json::parse(text)["rawPath"].get<std::string>();
    EXPECT_EQ(from_wire_path(raw), "/t/a\xff%.jpg");
    // The identity travels as text, so a page with double-precision numbers keeps it exact.
    f.identity = {std::numeric_limits<std::uint64_t>::max(), 9007199254740993};
    // The second number of the identity is 2^53 + 1, the smallest whole number a double cannot
    // hold: it would come back as 9007199254740992.
    f.other_names = true;
    EXPECT_TRUE(dump_compact(to_json(f)).find(
                    R"("modified":"1","identity":"18446744073709551615:9007199254740993","otherNames":true,"rawPath")") !=
                std::string::npos)
        << dump_compact(to_json(f));
    // Where the copy lives comes last, and only for a copy that is not an ordinary one.
    f.location = CopyLocation::Trash;
    EXPECT_TRUE(dump_compact(to_json(f)).ends_with(R"(,"rawPath":"\u0000/t/a%FF%25.jpg","location":"trash"})"))
        << dump_compact(to_json(f));

    // A leading zero byte marks a wire path as escaped. No file name on Linux can contain one, so
    // the mark cannot clash with a real path. It is built by length because a string made from a
    // plain literal would end at the zero.
    const std::string NUL(1, '\0');
    // Without the mark nothing is decoded: %41 in a valid name stays three characters and does not
    // become "A". With it, only the ill-formed bytes (and percent signs) are escaped, and the "y"
    // after the surrogate stays as it is.
    const std::pair<std::string, std::string> cases[] = {
        {"/plain/ünï %41.txt", "/plain/ünï %41.txt"},
        {"/x/\xc3", NUL + "/x/%C3"},
        {"/x/\xed\xa0\x80y", NUL + "/x/%ED%A0%80y"},  // a surrogate is ill-formed
        {"\xfe\xff", NUL + "%FE%FF"},
    };
    for (const auto& [os_path, wire] : cases) {
        EXPECT_EQ(to_wire_path(os_path), wire);
        EXPECT_EQ(from_wire_path(wire), os_path);
    }
    // In turn: an escape cut short, digits that are not hex, an escape that would put a zero byte
    // into the path, and a zero byte anywhere but at the start.
    for (const std::string& bad : {NUL + "/a%F", NUL + "/a%zz", NUL + "/a%00", "/a" + NUL + "b"}) {
        EXPECT_EQ(from_wire_path(bad), std::nullopt);
    }
}

TEST(RecordsJson, ScanResultWithGroupsAndErrors) {
    ScanResult result;
    result.duplicate_groups.push_back({"d41d8cd98f00b204e9800998ecf8427e", 3, {file("/a", 3, 5), file("/b", 3, {})}});
    // The totals are set by hand and written as given; to_json does not work them out from the
    // groups.
    result.total_files_scanned = 12;
    result.total_duplicates_found = 2;
    result.total_wasted_space = 3;
    result.errors.push_back({"", "IO error: boom"});
    result.duration_ms = 42;
    // An empty list of roots is still written as [], while optional parts such as folder copies
    // are left out altogether.
    EXPECT_EQ(dump_compact(to_json(result)),
              R"({"duplicateGroups":[{"hash":"d41d8cd98f00b204e9800998ecf8427e","size":3,"files":[)"
              R"({"path":"/a","size":3,"modified":"5"},{"path":"/b","size":3,"modified":null}]}],)"
              R"("totalFilesScanned":12,"totalDuplicatesFound":2,"totalWastedSpace":3,)"
              R"("errors":[{"path":"","message":"IO error: boom"}],"durationMs":42,"roots":[]})");
    EXPECT_EQ(to_json_text(result), dump_compact(to_json(result)));
}

// The direct writer must give the document's exact text for every shape of result.
TEST(RecordsJson, DirectResultTextMatchesTheDocument) {
    const std::uint64_t max = std::numeric_limits<std::uint64_t>::max();
    ScanResult empty;
    ScanResult awkward;
    // 0x1F is the last character JSON requires to be escaped and 0x7F lies outside that range, so
    // both writers must draw the line at the same place.
    awkward.duplicate_groups.push_back({"h1", max, {file("/q\"uote\\back", max, max), file("/tab\tnl\n\x01\x1f\x7f", 0, 0)}});
    awkward.duplicate_groups.push_back({"h2", 7, {file("/ünï/コード/😀", 7, {}), file("/bad\xff\xfe", 7, 1), file("/c", 7, 2)}});
    awkward.duplicate_groups[1].files[1].os_path_bytes = std::make_shared<const std::string>("/bad\xff\xfe");
    awkward.duplicate_groups[1].files[0].location = CopyLocation::Snapshot;
    awkward.duplicate_groups[1].files[1].location = CopyLocation::Trash;
    awkward.duplicate_groups[1].files[2].location = CopyLocation::ReadOnly;
    awkward.total_files_scanned = max;
    awkward.errors.push_back({"/x\"y", "Permission denied: /x\"y"});
    awkward.errors.push_back({"/bad\xc3", "I/O \r\n"});
    awkward.duration_ms = max;
    awkward.duplicate_groups[0].files[0].identity = {max, max};
    // Zero in one half only: writers that disagreed on when an identity counts as missing would
    // part here.
    awkward.duplicate_groups[1].files[2].identity = {0, 5};
    awkward.duplicate_groups[1].files[2].other_names = true;
    awkward.roots = {{"/ünï", {2049, 7}}, {"/bad\xff/", {max, 0}}, {"rel\"", {1, 2}}};
    // Past one block of the stream writer too.
    ScanResult large;
    large.duplicate_groups.push_back({"h3", 1, {}});
    // About 150 KB of text. Each name ends in a quote, so escapes fall at many different offsets
    // within the writer's blocks.
    for (int i = 0; i < 3000; ++i) large.duplicate_groups[0].files.push_back(file("/large/" + std::to_string(i) + "\"", 1, i));
    for (const ScanResult* result : {&empty, &awkward, &large}) {
        const std::string document = dump_compact(to_json(*result));
        EXPECT_EQ(to_json_text(*result), document);
        char* streamed = nullptr;
        std::size_t length = 0;
        std::FILE* stream = ::open_memstream(&streamed, &length);
        ASSERT_NE(stream, nullptr);
        write_json_text(stream, *result);
        // open_memstream fills in the pointer and the length only on a flush or close, so closing
        // must come before the comparison. The buffer then belongs to the test, which has to free
        // it.
        std::fclose(stream);
        EXPECT_EQ(std::string(streamed, length), document);
        std::free(streamed);
    }
}

TEST(RecordsJson, IdentityWireTextsAndTheirLimits) {
    EXPECT_EQ(wire_text(FileIdentity{2049, 131}), "2049:131");
    // Stricter than strtoull, which skips leading spaces, takes a sign and reads "-1" as the
    // largest value. A number one past 64 bits must be refused, not wrapped to 0, and "0:0" is a
    // value, not a failure.
    const std::pair<std::string_view, std::optional<FileIdentity>> cases[] = {
        {"2049:131", FileIdentity{2049, 131}},
        {"0:0", FileIdentity{0, 0}},
        {"18446744073709551615:18446744073709551615", FileIdentity{~0ULL, ~0ULL}},
        {"18446744073709551616:1", std::nullopt},  // past 64 bits
        {"2049", std::nullopt},
        {"2049:", std::nullopt},
        {":131", std::nullopt},
        {"1:2:3", std::nullopt},
        {"-1:2", std::nullopt},
        {"+1:2", std::nullopt},
        {" 1:2", std::nullopt},
        {"1:2 ", std::nullopt},
        {"0x1:2", std::nullopt},
    };
    for (const auto& [text, expected] : cases) EXPECT_EQ(identity_from_wire(text), expected) << text;
}

// A file belongs to the longest root that holds it, on whole names only.
TEST(Records, RootHoldingAFile) {
    // Deliberately not in order of length, so taking the first match would fail. A root may end in
    // a slash, be "/" itself, or be a single file.
    const std::vector<ScannedRoot> roots = {{"/data", {1, 1}}, {"/data/photos/", {1, 2}}, {"/", {1, 3}},
                                            {"rel", {1, 4}}, {"/data/one.jpg", {1, 5}}};
    // "/data/photosold" begins with the letters of "/data/photos", but the name goes on, so it
    // falls back to "/data". "/data/photos" matches the root written with a final slash, and the
    // root comes back as it was written.
    const std::pair<std::string_view, const char*> cases[] = {
        {"/data/a.jpg", "/data"},
        {"/data/photos/a.jpg", "/data/photos/"},
        {"/data/photos", "/data/photos/"},
        {"/data/photosold/a.jpg", "/data"},
        {"/database/a.jpg", "/"},
        {"/data/one.jpg", "/data/one.jpg"},
        {"/data/one.jpg.bak", "/data"},
        {"rel/a", "rel"},
        {"relative/a", nullptr},
        {"other", nullptr},
    };
    for (const auto& [path, expected] : cases) {
        const ScannedRoot* root = root_holding(roots, path);
        if (expected != nullptr) {
            ASSERT_NE(root, nullptr) << path;
            EXPECT_EQ(root->path, expected) << path;
        } else {
            EXPECT_EQ(root, nullptr) << path;
        }
    }
}

// Here missing values are written as null and their keys stay, unlike the optional keys of a file.
TEST(RecordsJson, ScanProgressAndPhases) {
    EXPECT_EQ(dump_compact(to_json(ScanProgress{5, std::nullopt, ScanPhase::Hashing, std::nullopt})),
              R"({"filesScanned":5,"filesTotal":null,"currentPhase":"hashing","message":null})");
    EXPECT_EQ(dump_compact(to_json(ScanProgress{1, 9, ScanPhase::Counting, "hi"})),
              R"({"filesScanned":1,"filesTotal":9,"currentPhase":"counting","message":"hi"})");

    const std::pair<ScanPhase, std::string_view> phases[] = {
        {ScanPhase::Counting, "counting"},     {ScanPhase::Grouping, "grouping"}, {ScanPhase::Hashing, "hashing"},
        {ScanPhase::Finalizing, "finalizing"}, {ScanPhase::Complete, "complete"}, {ScanPhase::Cancelled, "cancelled"},
    };
    for (const auto& [phase, text] : phases) EXPECT_EQ(wire_text(phase), text);
}

TEST(Records, WastedSpace) {
    FileInfo linked = file("/l", 10, 0);
    linked.other_names = true;  // removing it frees nothing
    // The results fit size times one less than the number of files without other names: three give
    // 10 x 2 = 20, two beside a linked one give 10 x 1 = 10. With none of them the count must stop
    // at zero, since an unsigned subtraction would wrap to a huge number.
    const std::pair<std::vector<FileInfo>, std::uint64_t> cases[] = {
        {{file("/a", 10, 0), file("/b", 10, 0), file("/c", 10, 0)}, 20},
        {{file("/a", 10, 0), linked, file("/c", 10, 0)}, 10},
        {{linked, file("/c", 10, 0)}, 0},
        {{linked, linked}, 0},
        {{file("/a", 0, 0), file("/b", 0, 0)}, 0},
        {{file("/a", 10, 0)}, 0},
        {{}, 0},
    };
    for (const auto& [files, wasted] : cases) {
        // An empty list has no files[0] to take the size from, hence the 0.
        EXPECT_EQ((DuplicateGroup{"h", files.empty() ? 0 : files[0].size, files}.wasted_space()), wasted);
    }
}

TEST(AppErrorTest, CodesTextsAndResponses) {
    struct Case {
        AppError error;
        std::string code, display, user, json;
    };
    // The JSON message is the user text, not the display text: a refused permission says "Access
    // denied" there. The path key appears only for errors that carry a path.
    const Case cases[] = {
        {AppError::io_text("disk on fire"), "IO_ERROR", "IO error: disk on fire", "File operation failed: disk on fire",
         R"({"code":"IO_ERROR","message":"File operation failed: disk on fire"})"},
        {AppError::path_not_found("/p"), "PATH_NOT_FOUND", "Path not found: /p", "Path not found: /p",
         R"({"code":"PATH_NOT_FOUND","message":"Path not found: /p","path":"/p"})"},
        {AppError::permission_denied("/p"), "PERMISSION_DENIED", "Permission denied: /p", "Access denied: /p",
         R"({"code":"PERMISSION_DENIED","message":"Access denied: /p","path":"/p"})"},
        {AppError::cancelled(), "CANCELLED", "Scan cancelled", "Scan was cancelled",
         R"({"code":"CANCELLED","message":"Scan was cancelled"})"},
        {AppError::invalid_path("/p"), "INVALID_PATH", "Invalid path: /p", "Invalid path: /p",
         R"({"code":"INVALID_PATH","message":"Invalid path: /p","path":"/p"})"},
        {AppError::scan_in_progress(), "SCAN_IN_PROGRESS", "A scan is already in progress", "A scan is already running",
         R"({"code":"SCAN_IN_PROGRESS","message":"A scan is already running"})"},
        {AppError::no_active_scan(), "NO_ACTIVE_SCAN", "No scan is currently running", "No scan is currently running",
         R"({"code":"NO_ACTIVE_SCAN","message":"No scan is currently running"})"},
        {AppError::delete_failed("/p"), "DELETE_FAILED", "Failed to delete file: /p", "Could not delete: /p",
         R"({"code":"DELETE_FAILED","message":"Could not delete: /p","path":"/p"})"},
        {AppError::trash_failed("/p"), "TRASH_FAILED", "Failed to move to trash: /p", "Could not move to trash: /p",
         R"({"code":"TRASH_FAILED","message":"Could not move to trash: /p","path":"/p"})"},
        {AppError::file_disappeared("/p \"q\""), "FILE_DISAPPEARED", "File no longer exists: /p \"q\"",
         "File was removed: /p \"q\"",
         R"({"code":"FILE_DISAPPEARED","message":"File was removed: /p \"q\"","path":"/p \"q\""})"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.code);
        EXPECT_EQ(c.error.code(), c.code);
        EXPECT_EQ(c.error.display_text(), c.display);
        EXPECT_EQ(c.error.user_message(), c.user);
        EXPECT_EQ(to_error_json(c.error), c.json);
    }
}

// The words come from the system and the number is added after them, so even a code the system
// does not know, such as 99999, can still be told apart.
TEST(AppErrorTest, OsErrorTextNamesTheNumber) {
    EXPECT_EQ(os_error_text(ENOENT), "No such file or directory (os error 2)");
    EXPECT_EQ(AppError::io(EACCES).display_text(), "IO error: Permission denied (os error 13)");
    EXPECT_EQ(os_error_text(99999), "Unknown error 99999 (os error 99999)");
}

}  // namespace
}  // namespace pairwick
