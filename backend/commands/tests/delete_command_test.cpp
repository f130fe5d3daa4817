// delete_files in both modes: request order, repeated paths, links, folders, read-only and
// undeletable files; the trash is the one under the temporary HOME set up by main.cpp.
#include <gtest/gtest.h>

#include <fmt/format.h>

#include <cstdlib>
#include <string>
#include <vector>

#include <sys/stat.h>

#include "commands/delete_command.hpp"
#include "support.hpp"

namespace pairwick {
namespace {

namespace fs = std::filesystem;
using testing::LogCapture;
using testing::TempTree;
using Paths = std::vector<std::string>;

// Keeps the order of the failures, so a comparison checks the order as well as the set.
Paths failed_paths(const DeleteResult& result) {
    Paths out;
    for (const auto& failure : result.failed) out.push_back(failure.path);
    return out;
}

// Looks at the entry itself, so a link whose target is gone still counts as present; a plain
// fs::exists would follow it and say no.
bool exists_no_follow(const fs::path& path) { return fs::exists(fs::symlink_status(path)); }

// A file nobody may delete or rename (chattr +i), removed again at the end; skips the test
// where the file system or the user cannot set the flag.
class ImmutableFile {
public:
    explicit ImmutableFile(fs::path path) : path_(std::move(path)) {
        // The flag counts as set only when the command succeeds, and the destructor clears it only
        // in that case.
        set_ = std::system(("chattr +i '" + path_.string() + "' 2>/dev/null").c_str()) == 0;
    }
    ~ImmutableFile() {
        if (set_) (void)std::system(("chattr -i '" + path_.string() + "'").c_str());
    }
    // A copy would clear the flag when it is destroyed, while the first object still relies on it.
    ImmutableFile(const ImmutableFile&) = delete;
    ImmutableFile& operator=(const ImmutableFile&) = delete;
    [[nodiscard]] bool set() const { return set_; }

private:
    fs::path path_;
    bool set_ = false;
};

TEST(DeleteFiles, PermanentRemovesExactPathsInRequestOrder) {
    TempTree tree;
    const auto plain = tree.write("plain.txt", "a").string();
    const auto read_only = tree.write("read-only.txt", "b").string();
    ::chmod(read_only.c_str(), 0444);
    const auto target = tree.write("target.txt", "c");
    const auto link = (tree.path() / "link.txt").string();
    fs::create_symlink(target, link);
    const auto folder = tree.dir("folder").string();
    tree.write("folder/inside.txt", "d");
    const auto missing = (tree.path() / "missing.txt").string();
    // Starts capturing after the files are set up, just before the call under test.
    LogCapture logs;

    // `plain` is listed twice on purpose: the first removal succeeds and the second finds nothing.
    // The empty string is treated as one more missing path.
    const auto result = delete_files({plain, folder, read_only, plain, link, missing, ""}, false);

    // The read-only file goes too, because removing a name needs write permission on its folder,
    // not on the file.
    EXPECT_EQ(result.deleted, (Paths{plain, read_only, link}));
    EXPECT_EQ(failed_paths(result), (Paths{folder, plain, missing, ""}));
    EXPECT_EQ(result.failed[0].reason, "Is a directory (os error 21)");
    // Starts at 1 because the folder, at index 0, fails for another reason; the repeated, missing
    // and empty paths share this one.
    for (std::size_t i = 1; i < result.failed.size(); ++i) {
        EXPECT_EQ(result.failed[i].reason, "No such file or directory (os error 2)");
    }
    EXPECT_FALSE(exists_no_follow(link));
    EXPECT_TRUE(fs::exists(target));  // the link went, never its target
    EXPECT_TRUE(fs::exists(tree.path() / "folder" / "inside.txt"));

    EXPECT_TRUE(logs.has("INFO Delete requested for 7 files (use_trash: false)"));
    EXPECT_TRUE(logs.has("DEBUG Deleted: " + plain));
    EXPECT_TRUE(logs.has("WARN Failed to delete " + folder + ": Is a directory (os error 21)"));
    EXPECT_TRUE(logs.has("INFO Delete complete: 3 succeeded, 4 failed"));
}

TEST(DeleteFiles, EmptyRequestWritesOnlyTheTwoSummaryLines) {
    for (const bool use_trash : {false, true}) {
        // A fresh capture for each mode, so the lines of the first run cannot count for the
        // second.
        LogCapture logs;
        const auto result = delete_files({}, use_trash);
        EXPECT_TRUE(result.deleted.empty());
        EXPECT_TRUE(result.failed.empty());
        // Compares the full list of lines, so an extra line for the empty batch would fail as
        // well.
        EXPECT_EQ(logs.command_lines(),
                  (Paths{fmt::format("INFO Delete requested for 0 files (use_trash: {})", use_trash),
                         "INFO Delete complete: 0 succeeded, 0 failed"}));
    }
}

TEST(DeleteFiles, TrashMovesItemsIntoTheHomeTrash) {
    TempTree tree;
    const auto plain = tree.write("trash-plain.txt", "a").string();
    const auto target = tree.write("trash-target.txt", "b");
    const auto link = (tree.path() / "trash-link.txt").string();
    fs::create_symlink(target, link);
    const auto folder = tree.dir("trash-folder").string();
    tree.write("trash-folder/inside.txt", "c");
    const auto missing = (tree.path() / "trash-missing.txt").string();

    // The folder is accepted here with its contents, whereas a permanent deletion refuses it.
    const auto result = delete_files({plain, link, folder, plain, missing}, true);

    EXPECT_EQ(result.deleted, (Paths{plain, link, folder}));
    EXPECT_EQ(failed_paths(result), (Paths{plain, missing}));
    for (const auto& failure : result.failed) {
        EXPECT_TRUE(failure.reason.starts_with(TRASH_FAILED_PREFIX)) << failure.reason;
        // A trash failure must name the path it is about, not only carry the common prefix.
        EXPECT_NE(failure.reason.find(failure.path), std::string::npos) << failure.reason;
    }

    // The trash is shared by the tests of this program, so looking items up by their plain names
    // relies on names that nothing else has put there.
    const auto files = testing::trash_dir() / "files";
    const auto info = testing::trash_dir() / "info";
    EXPECT_TRUE(fs::is_regular_file(files / "trash-plain.txt"));
    EXPECT_TRUE(fs::is_symlink(files / "trash-link.txt"));  // the link itself was moved
    EXPECT_TRUE(fs::is_regular_file(target));              // its target stays where it was
    EXPECT_TRUE(fs::is_regular_file(files / "trash-folder" / "inside.txt"));
    for (const char* name : {"trash-plain.txt", "trash-link.txt", "trash-folder"}) {
        // Each trashed item needs its record in `info` beside the item in `files`; the record is
        // what tells where it came from.
        EXPECT_TRUE(fs::is_regular_file(info / (std::string(name) + ".trashinfo"))) << name;
    }
    EXPECT_FALSE(exists_no_follow(plain));
    EXPECT_FALSE(exists_no_follow(link));
}

TEST(DeleteFiles, UndeletableFileIsReportedAndKeptInBothModes) {
    TempTree tree;
    const auto stuck = tree.write("stuck.txt", "a");
    const auto free_file = tree.write("free.txt", "b").string();
    // Declared after `tree`, so it is destroyed first: the flag has to be off before the temporary
    // folder can be removed.
    const ImmutableFile guard(stuck);
    if (!guard.set()) GTEST_SKIP() << "chattr +i is not available here";

    const auto permanent = delete_files({stuck.string(), free_file}, false);
    // The stuck file comes first in the request, which shows that a failure does not stop the
    // paths after it.
    EXPECT_EQ(permanent.deleted, Paths{free_file});
    ASSERT_EQ(permanent.failed.size(), 1U);
    EXPECT_EQ(permanent.failed[0].reason, "Operation not permitted (os error 1)");

    // No trash can take it: it is reported, never deleted permanently instead.
    const auto trashed = delete_files({stuck.string()}, true);
    EXPECT_TRUE(trashed.deleted.empty());
    ASSERT_EQ(trashed.failed.size(), 1U);
    EXPECT_TRUE(trashed.failed[0].reason.starts_with(TRASH_FAILED_PREFIX)) << trashed.failed[0].reason;
    // Still in place after both attempts, the permanent one and the one through the trash.
    EXPECT_TRUE(fs::exists(stuck));
}

TEST(DeleteFiles, PathWithNulIsNeverCutShort) {
    TempTree tree;
    const auto victim = tree.write("victim", "a").string();
    // The NUL is added as a string of length 1, since a literal would end at it. Read as a C
    // string, the result is exactly the path of `victim`, so a careless conversion would delete
    // that file.
    const std::string tricky = victim + std::string(1, '\0') + "suffix";
    for (const bool use_trash : {false, true}) {
        const auto result = delete_files({tricky}, use_trash);
        // The failed path comes back whole, with the NUL and the suffix.
        EXPECT_EQ(failed_paths(result), Paths{tricky});
        EXPECT_TRUE(fs::exists(victim));
    }
}

}  // namespace
}  // namespace pairwick
