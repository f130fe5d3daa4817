// A cleanup removes only true surplus copies: each way the scan's word could be stale or wrong
// (links read through, names that are not UTF-8, files changed or gone since the scan, equal
// digests of unequal bytes) is reproduced on a small tree, scanned and deleted through the
// commands as the page calls them.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <set>

#include "commands/contract.hpp"
#include "commands/delete_command.hpp"
#include "commands/restore_command.hpp"
#include "commands/scan_command.hpp"
#include "support.hpp"
#include "wire_path.hpp"

namespace pairwick {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using testing::read_file;
using testing::RecordingEmitter;
using testing::TempTree;

// The result as the page receives it.
json scan(const std::vector<std::string>& roots, bool follow = false) {
    AppState state;
    RecordingEmitter emitter(state);
    ScanOptions options;
    options.root_paths = roots;
    options.follow_symlinks = follow;
    auto outcome = start_scan(options, emitter, state);
    EXPECT_TRUE(outcome.ok());
    return outcome.ok() ? json::parse(to_json_text(outcome.value())) : json::object();
}

std::string id_of(const json& file) {
    return file.contains("rawPath") ? file.at("rawPath").get<std::string>() : file.at("path").get<std::string>();
}

// The page's "Delete All Duplicates": every file but the first of each group, each checked
// against the first.
json delete_all_duplicates(const json& result, bool use_trash) {
    json paths = json::array();
    json verify = json::array();
    for (const auto& group : result["duplicateGroups"]) {
        for (std::size_t i = 1; i < group["files"].size(); ++i) {
            const auto& file = group["files"][i];
            paths.push_back(id_of(file));
            verify.push_back({{"path", id_of(file)},
                              {"size", file["size"]},
                              {"modified", file["modified"]},
                              {"keep", id_of(group["files"][0])}});
        }
    }
    return {{"filePaths", paths}, {"useTrash", use_trash}, {"verify", verify}};
}

json call_delete(const json& args) {
    auto request = decode_delete_files_args(args);
    EXPECT_TRUE(request.ok()) << request.error();
    return json::parse(dump_compact(to_json(delete_files(std::move(request.value())))));
}

json shown(const fs::path& path, const std::optional<std::string>& keep) {
    struct stat st {};
    ::lstat(path.c_str(), &st);
    return {{"path", path.string()},
            {"size", st.st_size},
            {"modified", std::to_string(st.st_mtim.tv_sec)},
            {"keep", keep ? json(*keep) : json(nullptr)}};
}

std::map<std::string, std::string> reasons(const json& result) {
    std::map<std::string, std::string> out;
    for (const auto& failure : result["failed"]) out[failure["path"]] = failure["reason"];
    return out;
}

// Unfollowed links are counted but never grouped: equal link texts may lead to different files,
// and a link never stands in for the file it names.
TEST(VerifiedDeletion, UnfollowedLinksAreNeverGroupedNorStandInForAFile) {
    TempTree tree;
    const std::string song(300'000, 's');
    const auto music = tree.write("Music/song.mp3", song);
    const auto backup = tree.write("Backup/song.mp3", song);
    const auto links = tree.dir("Links");
    fs::create_symlink("../Music/song.mp3", links / "a");
    fs::create_symlink("../Music/song.mp3", links / "b");
    // Same link text, different targets: a/l -> t ("one"), b/l -> t ("two").
    tree.write("Other/a/t", "one");
    tree.write("Other/b/t", "two");
    fs::create_symlink("t", tree.path() / "Other/a/l");
    fs::create_symlink("t", tree.path() / "Other/b/l");

    const auto result = scan({links.string(), (tree.path() / "Music").string(), (tree.path() / "Backup").string(),
                              (tree.path() / "Other").string()});
    EXPECT_EQ(result["totalFilesScanned"], 8);
    ASSERT_EQ(result["duplicateGroups"].size(), 1U);
    EXPECT_EQ(result["totalWastedSpace"], 300'000);
    for (const auto& file : result["duplicateGroups"][0]["files"]) {
        EXPECT_FALSE(fs::is_symlink(file["path"].get<std::string>())) << file["path"];
    }
    const auto deleted = call_delete(delete_all_duplicates(result, false));
    EXPECT_EQ(deleted["failed"], json::array());
    EXPECT_EQ(read_file(music), song);
    EXPECT_FALSE(fs::exists(backup));
    for (const auto& link : {links / "a", links / "b", tree.path() / "Other/a/l", tree.path() / "Other/b/l"}) {
        EXPECT_TRUE(fs::is_symlink(link)) << link;
    }

    // A crafted request that keeps only a link to the file being deleted.
    const auto refused = call_delete({{"filePaths", {music.string()}},
                                      {"useTrash", false},
                                      {"verify", {shown(music, (links / "a").string())}}});
    EXPECT_EQ(reasons(refused), (std::map<std::string, std::string>{{music.string(), "No identical copy remains"}}));
    EXPECT_EQ(read_file(music), song);
}

TEST(VerifiedDeletion, NamesThatAreNotUtf8AreDeletedByTheirRealBytesOnly) {
    TempTree tree;
    tree.write("a\xff.jpg", "twin");
    tree.write("a\xfe.jpg", "twin");
    const auto look_alike = tree.write("a\uFFFD.jpg", "unique");

    const auto result = scan({tree.path().string()});
    ASSERT_EQ(result["duplicateGroups"].size(), 1U);
    const auto& files = result["duplicateGroups"][0]["files"];
    // Both show as the look-alike's text; only their raw paths tell them apart.
    EXPECT_EQ(files[0]["path"], look_alike.string());
    EXPECT_EQ(files[1]["path"], look_alike.string());
    EXPECT_NE(id_of(files[0]), id_of(files[1]));

    const auto deleted = call_delete(delete_all_duplicates(result, false));
    EXPECT_EQ(deleted["deleted"], json::array({id_of(files[1])}));
    EXPECT_EQ(read_file(look_alike), "unique");
    const std::string gone = *from_wire_path(id_of(files[1]));
    const std::string kept = *from_wire_path(id_of(files[0]));
    EXPECT_FALSE(fs::exists(gone));
    EXPECT_EQ(read_file(kept), "twin");

    // The scan of a folder whose own name is not UTF-8 finds it by its wire path.
    tree.write("dir\xff/x", "one");
    tree.write("dir\xff/y", "one");
    const auto inner = scan({to_wire_path((tree.path() / "dir\xff").string())});
    EXPECT_EQ(inner["totalDuplicatesFound"], 2);
}

// Between the scan and the click, minutes or days pass.
TEST(VerifiedDeletion, FilesChangedOrGoneSinceTheScanAreLeftAlone) {
    struct Case {
        const char* name;
        std::function<void(const fs::path& copy, const fs::path& kept)> change;
        std::string reason;  // empty: deleted
    };
    const Case cases[] = {
        {"unchanged", [](const fs::path&, const fs::path&) {}, ""},
        {"copy edited, same length",
         [](const fs::path& copy, const fs::path&) {
             std::ofstream(copy) << "EDITED";
             // Edited a minute later: the scan's time is in whole seconds.
             struct stat st {};
             ::stat(copy.c_str(), &st);
             const timespec times[2] = {st.st_atim, {st.st_mtim.tv_sec + 60, 0}};
             ::utimensat(AT_FDCWD, copy.c_str(), times, 0);
         },
         "Changed since the scan"},
        {"copy grown", [](const fs::path& copy, const fs::path&) { std::ofstream(copy, std::ios::app) << "!"; },
         "Changed since the scan"},
        {"kept copy deleted", [](const fs::path&, const fs::path& kept) { fs::remove(kept); }, "No identical copy remains"},
        {"kept copy moved away",
         [](const fs::path&, const fs::path& kept) { fs::rename(kept, kept.string() + ".moved"); },
         "No identical copy remains"},
        // Same length and time as scanned: only the bytes tell (an MD5 collision looks like this).
        {"kept copy differs in its bytes",
         [](const fs::path&, const fs::path& kept) {
             struct stat st {};
             ::stat(kept.c_str(), &st);
             std::ofstream(kept) << "secret";
             const timespec times[2] = {st.st_atim, st.st_mtim};
             ::utimensat(AT_FDCWD, kept.c_str(), times, 0);
         },
         "No identical copy remains"},
        {"kept copy now a link to the copy",
         [](const fs::path& copy, const fs::path& kept) {
             fs::remove(kept);
             fs::create_symlink(copy, kept);
         },
         "No identical copy remains"},
        {"kept copy is the same file on disk",
         [](const fs::path& copy, const fs::path& kept) {
             fs::remove(kept);
             fs::create_hard_link(copy, kept);
         },
         ""},
    };
    for (const bool trash : {false, true}) {
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(c.name) + (trash ? ", trash" : ", permanent"));
            TempTree tree;
            const auto kept = tree.write("a/photo.jpg", "pixels");
            const auto copy = tree.write("b/photo.jpg", "pixels");
            const auto result = scan({(tree.path() / "a").string(), (tree.path() / "b").string()});
            const auto args = delete_all_duplicates(result, trash);
            ASSERT_EQ(args["filePaths"], json::array({copy.string()}));

            c.change(copy, kept);
            const auto deleted = call_delete(args);

            if (c.reason.empty()) {
                EXPECT_EQ(deleted["deleted"], json::array({copy.string()}));
                EXPECT_FALSE(fs::exists(fs::symlink_status(copy)));
            } else {
                EXPECT_EQ(reasons(deleted), (std::map<std::string, std::string>{{copy.string(), c.reason}}));
                EXPECT_TRUE(fs::exists(fs::symlink_status(copy)));
            }
        }
    }
}

TEST(VerifiedDeletion, RequestsThatLeaveNoCopyOrAskUncheckedPaths) {
    TempTree tree;
    const auto one = tree.write("one", "same");
    const auto two = tree.write("two", "same");
    const auto three = tree.write("three", "same");
    const auto other = tree.write("other", "else");

    // The kept copy named in the request itself, and a path sent without its record.
    const auto refused = call_delete({{"filePaths", {one.string(), two.string(), other.string()}},
                                      {"useTrash", false},
                                      {"verify", {shown(one, two.string()), shown(two, three.string())}}});
    EXPECT_EQ(refused["deleted"], json::array({two.string()}));
    EXPECT_EQ(reasons(refused), (std::map<std::string, std::string>{
                                    {one.string(), "The kept copy is also marked for deletion"},
                                    {other.string(), "Not among the files the scan showed"}}));

    // Every copy marked by the user: no copy to compare with, size and time still checked.
    std::ofstream(three, std::ios::app) << "+";
    const auto all = call_delete({{"filePaths", {one.string()}}, {"useTrash", false}, {"verify", {shown(one, std::nullopt)}}});
    EXPECT_EQ(all["deleted"], json::array({one.string()}));
    const auto stale = json{{"path", three.string()}, {"size", 4}, {"modified", nullptr}, {"keep", nullptr}};
    const auto changed = call_delete({{"filePaths", {three.string()}}, {"useTrash", false}, {"verify", {stale}}});
    EXPECT_EQ(reasons(changed), (std::map<std::string, std::string>{{three.string(), "Changed since the scan"}}));

    // Missing files keep the wording of the unchecked call.
    const auto missing = call_delete({{"filePaths", {one.string()}}, {"useTrash", false}, {"verify", {shown(one, std::nullopt)}}});
    EXPECT_EQ(reasons(missing), (std::map<std::string, std::string>{{one.string(), "No such file or directory (os error 2)"}}));

    for (const auto& bad : {json{{"filePaths", json::array()}, {"useTrash", true}, {"verify", 3}},
                            json{{"filePaths", json::array()}, {"useTrash", true}, {"verify", {{{"path", "/x"}}}}},
                            json{{"filePaths", json::array()}, {"useTrash", true}, {"protectedFolders", {1}}},
                            json{{"filePaths", json::array()},
                                 {"useTrash", true},
                                 {"verify", {{{"path", "/x"}, {"size", 1}, {"modified", "99999999999999999999"}}}}},
                            json{{"filePaths", json::array()},
                                 {"useTrash", true},
                                 {"verify", {{{"path", "/x"}, {"size", 1}, {"modified", "-1"}}}}}}) {
        EXPECT_FALSE(decode_delete_files_args(bad).ok()) << bad;
    }
}

TEST(VerifiedDeletion, NothingUnderAProtectedFolderGoesHoweverItIsNamed) {
    TempTree tree;
    const auto kept = tree.write("photos/IMG_0001.jpg", "pixels");
    const auto backup = tree.write("backup/deep/IMG_0001.jpg", "pixels");
    fs::create_directory_symlink(tree.path() / "backup", tree.path() / "backup-link");
    const std::string via_link = (tree.path() / "backup-link/deep/IMG_0001.jpg").string();
    const std::string parent_of_protected = (tree.path() / "backup").string();

    for (const auto& protect : {tree.path() / "backup", tree.path() / "backup-link", tree.path() / "backup/deep/"}) {
        SCOPED_TRACE(protect.string());
        for (const bool trash : {false, true}) {
            const auto result = call_delete({{"filePaths", {backup.string(), via_link}},
                                             {"useTrash", trash},
                                             {"verify", {shown(backup, kept.string()), shown(via_link, kept.string())}},
                                             {"protectedFolders", {protect.string()}}});
            EXPECT_EQ(reasons(result), (std::map<std::string, std::string>{{backup.string(), "In a protected folder"},
                                                                          {via_link, "In a protected folder"}}));
        }
    }
    // Trashing the folder that holds a protected one would take it along.
    const auto holder = call_delete({{"filePaths", {parent_of_protected}},
                                     {"useTrash", true},
                                     {"protectedFolders", {(tree.path() / "backup/deep").string()}}});
    EXPECT_EQ(reasons(holder), (std::map<std::string, std::string>{{parent_of_protected, "In a protected folder"}}));
    EXPECT_EQ(read_file(backup), "pixels");

    const auto unprotected = call_delete({{"filePaths", {backup.string()}},
                                          {"useTrash", false},
                                          {"verify", {shown(backup, kept.string())}},
                                          {"protectedFolders", {(tree.path() / "photos").string()}}});
    EXPECT_EQ(unprotected["deleted"], json::array({backup.string()}));
}

// The walk reaches any depth; hashing and deletion follow it past PATH_MAX.
TEST(VerifiedDeletion, PathsLongerThanPathMax) {
    TempTree tree;
    const std::string segment(200, 'd');
    // Made one step at a time: no single call may take the whole path.
    int fd = ::open(tree.path().c_str(), O_PATH | O_DIRECTORY);
    for (int i = 0; i * 201 < 5000; ++i) {
        ASSERT_EQ(::mkdirat(fd, segment.c_str(), 0755), 0);
        const int next = ::openat(fd, segment.c_str(), O_PATH | O_DIRECTORY);
        ::close(fd);
        fd = next;
    }
    for (const char* name : {"x", "y"}) {
        const int file = ::openat(fd, name, O_WRONLY | O_CREAT, 0644);
        ASSERT_EQ(::write(file, "long", 4), 4);
        ::close(file);
    }
    const auto result = scan({tree.path().string()});
    ASSERT_EQ(result["duplicateGroups"].size(), 1U);
    EXPECT_GT(result["duplicateGroups"][0]["files"][0]["path"].get<std::string>().size(), 4096U);

    // The trash takes the entry from its folder, so depth does not matter; undo walks back down.
    const auto trashed = call_delete(delete_all_duplicates(result, true));
    EXPECT_EQ(trashed["failed"], json::array());
    ASSERT_EQ(trashed["trashed"].size(), 1U);
    const auto restored = restore_files(RestoreRequest{{trashed["trashed"][0]["path"].get<std::string>()},
                                                       std::vector<TrashedEntry>{{trashed["trashed"][0]["path"],
                                                                                  trashed["trashed"][0]["entry"]}}});
    EXPECT_TRUE(restored.failed.empty()) << restored.failed[0].reason;
    const auto removed = call_delete(delete_all_duplicates(result, false));
    EXPECT_EQ(removed["failed"], json::array());
    EXPECT_EQ(removed["deleted"].size(), 1U);
    struct stat st {};
    EXPECT_EQ(::fstatat(fd, "x", &st, 0) + ::fstatat(fd, "y", &st, 0), -1);  // exactly one left

    // Taken down from the bottom: a recursive removal by path would stop at PATH_MAX.
    ::unlinkat(fd, "x", 0);
    ::unlinkat(fd, "y", 0);
    while (true) {
        const int up = ::openat(fd, "..", O_PATH | O_DIRECTORY);
        ::close(fd);
        fd = up;
        if (::unlinkat(fd, segment.c_str(), AT_REMOVEDIR) != 0) break;
    }
    ::close(fd);
}

}  // namespace
}  // namespace pairwick
