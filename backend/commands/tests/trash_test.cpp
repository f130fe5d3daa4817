// The trash by descriptor and its undo under attack and accident: a folder swapped for a link
// between the checks and the move, trash folders planted or left unsafe by someone else, undo of
// an older batch, a link put in the way back, and paths reached through a link to another mount.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <functional>
#include <iterator>

#include <fmt/format.h>

#include "actions/file_checks.hpp"
#include "actions/trash_info.hpp"
#include "commands/delete_command.hpp"
#include "commands/restore_command.hpp"
#include "support.hpp"

namespace pairwick {
namespace {

namespace fs = std::filesystem;
using testing::read_file;
using testing::TempTree;
using Paths = std::vector<std::string>;

const std::string UID = std::to_string(::getuid());

DeleteRequest verified_trash(const std::string& path, const std::string& keep) {
    struct stat st {};
    ::lstat(path.c_str(), &st);
    DeleteRequest request{{path}, true, std::map<std::string, ShownFile>{}, {}};
    (*request.verify)[path] = ShownFile{static_cast<std::uint64_t>(st.st_size),
                                        static_cast<std::uint64_t>(st.st_mtim.tv_sec), keep};
    return request;
}

RestoreResult undo(const DeleteResult& deleted) {
    Paths paths;
    for (const auto& item : deleted.trashed) paths.push_back(item.path);
    return restore_files(RestoreRequest{paths, deleted.trashed});
}

std::size_t files_in(const fs::path& folder) {
    std::error_code ignored;
    return static_cast<std::size_t>(std::distance(fs::directory_iterator(folder, ignored), fs::directory_iterator()));
}

// Between the checks and the move the folder is renamed and a link to a protected folder put in
// its place. The move works on the folder that was checked: the checked file goes, the file the
// link leads to stays. When the entry itself was replaced, the last look stops the move and no
// info file is left behind.
TEST(TrashByDescriptor, WhatIsSwappedInAfterTheChecksIsNeverTrashed) {
    struct Case {
        const char* name;
        bool swap_entry;  // false: swap the folder for a link
    };
    for (const Case c : {Case{"folder becomes a link", false}, Case{"entry replaced", true}}) {
        SCOPED_TRACE(c.name);
        TempTree tree;
        const auto keep = tree.write("keep/photo.jpg", "holiday").string();
        const auto copy = tree.write("album/photo.jpg", "holiday").string();
        const auto precious = tree.write("protected/photo.jpg", "only copy").string();
        const auto info_before = files_in(testing::trash_dir() / "info");

        const auto result = delete_files(verified_trash(copy, keep), {}, [&](const actions::CheckedFile& file) {
            if (c.swap_entry) {
                fs::rename(copy, tree.path() / "moved-away.jpg");
                std::ofstream(copy) << "holiday";
            } else {
                fs::rename(tree.path() / "album", tree.path() / "album.old");
                fs::create_directory_symlink(tree.path() / "protected", tree.path() / "album");
            }
            return actions::still_as_checked(file) ? std::nullopt
                                                     : std::optional<std::string>(actions::CHANGED_SINCE_SCAN);
        });

        EXPECT_EQ(read_file(precious), "only copy");
        EXPECT_EQ(read_file(keep), "holiday");
        if (c.swap_entry) {
            EXPECT_TRUE(result.deleted.empty());
            ASSERT_EQ(result.failed.size(), 1U);
            EXPECT_EQ(result.failed[0].reason, "Changed since the scan");
            EXPECT_TRUE(result.trashed.empty());
            EXPECT_EQ(files_in(testing::trash_dir() / "info"), info_before);
        } else {
            EXPECT_EQ(result.deleted, Paths{copy});
            ASSERT_EQ(result.trashed.size(), 1U);
            EXPECT_EQ(read_file(result.trashed[0].entry), "holiday");
            EXPECT_FALSE(fs::exists(tree.path() / "album.old" / "photo.jpg"));
        }
    }
}

// Undo restores exactly the batch it belongs to, even when a later file of the same path is in
// the trash too (the later one got the next free name), and never takes an entry for a path its
// info file does not name.
TEST(TrashUndo, AnOlderBatchGetsItsOwnFileBack) {
    TempTree tree;
    const auto path = tree.write("notes/todo.txt", "first").string();
    const auto first = delete_files({path}, true);
    std::ofstream(path) << "second";
    const auto second = delete_files({path}, true);
    ASSERT_EQ(first.trashed.size(), 1U);
    ASSERT_EQ(second.trashed.size(), 1U);
    EXPECT_NE(first.trashed[0].entry, second.trashed[0].entry);
    EXPECT_EQ(fs::path(second.trashed[0].entry).filename().string().substr(0, 5), "todo.");

    const auto other = tree.write("notes/other.txt", "x").string();
    const auto swapped = restore_files(RestoreRequest{{other}, std::vector<TrashedEntry>{{other, first.trashed[0].entry}}});
    ASSERT_EQ(swapped.failed.size(), 1U);
    EXPECT_EQ(swapped.failed[0].reason, "Not found in the trash");

    EXPECT_EQ(undo(first).restored, Paths{path});
    EXPECT_EQ(read_file(path), "first");
    const auto again = undo(second);
    ASSERT_EQ(again.failed.size(), 1U);
    EXPECT_EQ(again.failed[0].reason, "A file already exists at this path");
    EXPECT_EQ(read_file(second.trashed[0].entry), "second");
}

// A folder on the way back that became a link is refused, and the item stays in the trash; a
// folder that is simply gone is made again.
TEST(TrashUndo, ALinkPutInTheWayBackIsRefused) {
    TempTree tree;
    const auto path = tree.write("docs/sub/letter.txt", "dear").string();
    const auto elsewhere = tree.dir("elsewhere");
    const auto trashed = delete_files({path}, true);
    ASSERT_EQ(trashed.trashed.size(), 1U);
    fs::rename(tree.path() / "docs", tree.path() / "docs.moved");
    fs::create_directory(tree.path() / "docs");
    fs::create_directory_symlink(elsewhere, tree.path() / "docs" / "sub");

    const auto refused = undo(trashed);
    ASSERT_EQ(refused.failed.size(), 1U);
    EXPECT_EQ(refused.failed[0].reason, "A folder on the way to this path is now a link");
    EXPECT_EQ(files_in(elsewhere), 0U);
    EXPECT_EQ(read_file(trashed.trashed[0].entry), "dear");

    fs::remove(tree.path() / "docs" / "sub");
    EXPECT_EQ(undo(trashed).restored, Paths{path});
    EXPECT_EQ(read_file(path), "dear");
}

// A name of 255 bytes cannot have NAME.trashinfo beside it: its item gets a shorter name (cut at
// a character's start), and undo brings it back under its own name.
TEST(TrashUndo, LongestNamesGoAndComeBack) {
    TempTree tree;
    // 255 bytes, with a two-byte character where the cut falls.
    const auto path = tree.write(std::string(240, 'n') + "\xC3\xA9" + std::string(9, 'n') + ".txt", "long").string();
    const auto trashed = delete_files({path}, true);
    ASSERT_EQ(trashed.trashed.size(), 1U) << (trashed.failed.empty() ? "" : trashed.failed[0].reason);
    const auto entry_name = fs::path(trashed.trashed[0].entry).filename().string();
    EXPECT_EQ(entry_name, std::string(240, 'n') + ".txt");
    EXPECT_EQ(undo(trashed).restored, Paths{path});
    EXPECT_EQ(read_file(path), "long");
}

// On another mount the trash is $topdir/.Trash/$uid only when .Trash is a real sticky folder and
// $uid in it the user's; otherwise $topdir/.Trash-$uid, which must itself be the user's own
// folder, private and not a link, or the item is refused and stays.
// An info file's Path is made of names only: "..", "." and empty names are refused, so a restore
// never walks out of the drive the item came from.
TEST(TrashInfo, PathsOfNamesOnly) {
    const std::pair<const char*, bool> cases[] = {
        {"report.pdf", true},
        {"music/song.mp3", true},
        {"/home/ann/a%20b.txt", true},
        {"..%2e", true},  // a name of three characters
        {"../outside/x", false},
        {"music/../../x", false},
        {"music/..", false},
        {"%2E%2E/x", false},
        {"./report.pdf", false},
        {"music/./song.mp3", false},
        {"music//song.mp3", false},
        {"music/", false},
        {"//etc/passwd", false},
        {"/", false},
    };
    for (const auto& [path, accepted] : cases) {
        const auto info = actions::parse_trash_info(fmt::format("[Trash Info]\nPath={}\nDeletionDate=2099-01-01T00:00:00\n", path));
        EXPECT_EQ(info.has_value(), accepted) << path;
    }
}

// An item whose info file was changed to lead outside is left in the trash, and nothing is made
// on the way.
TEST(TrashUndo, AnInfoPathLeadingOutIsNotFollowed) {
    TempTree tree;
    const auto path = tree.write("docs/report.pdf", "report").string();
    const auto trashed = delete_files({path}, true).trashed;
    ASSERT_EQ(trashed.size(), 1U);
    const auto info = testing::trash_dir() / "info" / (fs::path(trashed[0].entry).filename().string() + ".trashinfo");
    ASSERT_TRUE(fs::exists(info)) << info;
    const auto outside = (tree.path() / "docs" / ".." / "made" / "report.pdf").string();
    std::ofstream(info, std::ios::trunc) << "[Trash Info]\nPath=" << outside << "\nDeletionDate=2099-01-01T00:00:00\n";

    const auto result = restore_files(RestoreRequest{{outside}, std::vector<TrashedEntry>{{outside, trashed[0].entry}}});
    EXPECT_TRUE(result.restored.empty());
    ASSERT_EQ(result.failed.size(), 1U);
    EXPECT_FALSE(fs::exists(tree.path() / "made"));
    EXPECT_TRUE(fs::exists(trashed[0].entry));
}

TEST(TopTrash, UnsafeTrashFoldersAreNeverUsed) {
    TempTree tree;
    const testing::LoopImage drive(tree, "ext4", "8M");
    if (!drive.ready()) GTEST_SKIP() << "an ext4 image cannot be made and mounted here";
    const auto& where = drive.path();
    const auto shared = where / ".Trash";
    const auto own = where / (".Trash-" + UID);
    const auto decoy = where / "decoy";
    constexpr uid_t STRANGER = 54321;

    struct Case {
        const char* name;
        std::function<void()> prepare;
        std::optional<fs::path> used;  // none: refused
    };
    const Case cases[] = {
        {"sticky .Trash with the user's folder", [&] { fs::create_directories(shared / UID); ::chmod(shared.c_str(), 01777); },
         shared / UID},
        {".Trash not sticky", [&] { fs::create_directories(shared / UID); ::chmod(shared.c_str(), 0777); }, own},
        {".Trash a link to a sticky folder",
         [&] {
             fs::create_directories(decoy / UID);
             ::chmod(decoy.c_str(), 01777);
             fs::create_directory_symlink(decoy, shared);
         },
         own},
        {"the user's folder in .Trash owned by another",
         [&] {
             fs::create_directories(shared / UID);
             ::chmod(shared.c_str(), 01777);
             ::chown((shared / UID).c_str(), STRANGER, STRANGER);
         },
         own},
        {".Trash-$uid a link", [&] { fs::create_directories(decoy); fs::create_directory_symlink(decoy, own); }, std::nullopt},
        {".Trash-$uid owned by another",
         [&] {
             fs::create_directory(own);
             ::chmod(own.c_str(), 0700);
             ::chown(own.c_str(), STRANGER, STRANGER);
         },
         std::nullopt},
        {".Trash-$uid open to others", [&] { fs::create_directory(own); ::chmod(own.c_str(), 0777); }, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        for (const auto& leftover : {shared, own, decoy}) fs::remove_all(leftover);
        c.prepare();
        const auto path = (where / "song.mp3").string();
        std::ofstream(path) << "tune";

        const auto result = delete_files({path}, true);

        if (c.used) {
            ASSERT_EQ(result.trashed.size(), 1U) << (result.failed.empty() ? "" : result.failed[0].reason);
            EXPECT_EQ(result.trashed[0].entry, (*c.used / "files" / "song.mp3").string());
            EXPECT_EQ(read_file(*c.used / "files" / "song.mp3"), "tune");
            EXPECT_EQ(undo(result).restored, Paths{path});
        } else {
            ASSERT_EQ(result.failed.size(), 1U);
            EXPECT_EQ(result.failed[0].reason, "Trash operation failed: Unable to find or create trash directory for " + path);
            EXPECT_TRUE(result.trashed.empty());
        }
        EXPECT_EQ(read_file(path), "tune");
        EXPECT_EQ(files_in(decoy / UID), 0U);
        fs::remove(path);
    }
}

// Undo without entries (older callers) searches, but only trash folders that pass the checks and
// info files of the user's: an entry planted by another user, dated in the future, is not
// restored in place of the user's own file.
TEST(TopTrash, UndoBySearchIgnoresPlantedEntries) {
    TempTree tree;
    const testing::LoopImage drive(tree, "ext4", "8M");
    if (!drive.ready()) GTEST_SKIP() << "an ext4 image cannot be made and mounted here";
    const auto& where = drive.path();
    const auto shared = where / ".Trash";
    constexpr uid_t STRANGER = 54321;
    const auto plant = [&](const fs::path& trash, bool sticky, uid_t owner) {
        fs::create_directories(trash / "files");
        fs::create_directories(trash / "info");
        fs::create_symlink("/etc/shadow", trash / "files" / "report.pdf");
        std::ofstream(trash / "info" / "report.pdf.trashinfo")
            << "[Trash Info]\nPath=report.pdf\nDeletionDate=2099-01-01T00:00:00\n";
        ::chmod(shared.c_str(), sticky ? 01777 : 0777);
        for (const auto& p : {trash, trash / "files", trash / "info", trash / "info" / "report.pdf.trashinfo"}) {
            ::lchown(p.c_str(), owner, owner);
        }
    };
    struct Case {
        const char* name;
        std::function<void()> prepare;
    };
    const Case cases[] = {
        {".Trash not sticky", [&] { plant(shared / UID, false, ::getuid()); }},
        {"the user's folder in .Trash owned by another", [&] { plant(shared / UID, true, STRANGER); }},
        {"an info file of another's in the user's folder",
         [&] {
             plant(shared / UID, true, ::getuid());
             ::lchown((shared / UID / "info" / "report.pdf.trashinfo").c_str(), STRANGER, STRANGER);
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(shared);
        fs::remove_all(where / (".Trash-" + UID));
        const auto path = (where / "report.pdf").string();
        std::ofstream(path) << "the real report";
        ASSERT_EQ(delete_files({path}, true).trashed.size(), 1U);
        c.prepare();

        EXPECT_EQ(restore_files(RestoreRequest{{path}, std::nullopt}).restored, Paths{path});
        EXPECT_FALSE(fs::is_symlink(path));
        EXPECT_EQ(read_file(path), "the real report");
        fs::remove(path);
    }
}

// A read-only drive has no trash to take a file: it is refused with the reason and stays.
TEST(TopTrash, AReadOnlyMountRefusesAndKeepsTheFile) {
    TempTree tree;
    const auto image = tree.path() / "ext4.img";
    if (!testing::make_ext4_image(image)) GTEST_SKIP() << "no mkfs.ext4 here";
    const auto where = tree.path() / "drive";
    {
        const testing::Mount writable("-o loop '" + image.string() + "'", where);
        if (!writable.mounted()) GTEST_SKIP() << "loop mounts are not allowed here";
        std::ofstream(where / "song.mp3") << "tune";
    }
    const testing::Mount mount("-o loop,ro '" + image.string() + "'", where);
    ASSERT_TRUE(mount.mounted());
    const auto path = (where / "song.mp3").string();

    const auto result = delete_files({path}, true);

    ASSERT_EQ(result.failed.size(), 1U);
    EXPECT_EQ(result.failed[0].reason, "Trash operation failed: Unable to find or create trash directory for " + path);
    EXPECT_TRUE(result.trashed.empty());
    EXPECT_EQ(read_file(path), "tune");
}

// A file reached through a link to another mount goes to that mount's trash and comes back by
// its entry, to the path it was deleted by.
TEST(TopTrash, PathThroughALinkToAnotherMountComesBack) {
    TempTree tree;
    const testing::LoopImage drive(tree, "ext4", "8M");
    if (!drive.ready()) GTEST_SKIP() << "an ext4 image cannot be made and mounted here";
    const auto& where = drive.path();
    fs::create_directories(where / "music");
    std::ofstream(where / "music" / "song.mp3") << "tune";
    fs::create_directory_symlink(where, tree.path() / "link-to-drive");
    const auto path = (tree.path() / "link-to-drive" / "music" / "song.mp3").string();

    const auto trashed = delete_files({path}, true);

    ASSERT_EQ(trashed.trashed.size(), 1U) << (trashed.failed.empty() ? "" : trashed.failed[0].reason);
    EXPECT_EQ(trashed.trashed[0].entry, (where / (".Trash-" + UID) / "files" / "song.mp3").string());
    EXPECT_EQ(undo(trashed).restored, Paths{path});
    EXPECT_EQ(read_file(where / "music" / "song.mp3"), "tune");
}

}  // namespace
}  // namespace pairwick
