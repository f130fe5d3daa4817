// Undo of a deletion to the trash: files go back to their paths, never over a file that took a
// path since, from the home trash and from the trash at the top of another mount.
#include <gtest/gtest.h>

#include <unistd.h>

#include <fstream>

#include <fmt/format.h>

#include "commands/contract.hpp"
#include "commands/delete_command.hpp"
#include "commands/restore_command.hpp"
#include "support.hpp"
#include "wire_path.hpp"

namespace pairwick {
namespace {

namespace fs = std::filesystem;
using testing::read_file;
using testing::TempTree;
using Paths = std::vector<std::string>;

RestoreResult restore(Paths paths) { return restore_files(RestoreRequest{std::move(paths), std::nullopt}); }

TEST(RestoreFiles, PutsABatchBackAndNeverOverwrites) {
    TempTree tree;
    const auto a = tree.write("album/a.jpg", "aaa").string();
    const auto b = tree.write("album/b.jpg", "bbb").string();
    const auto c = tree.write("gone/c.jpg", "ccc").string();
    const auto odd = tree.write("album/odd\xff.jpg", "odd").string();
    const Paths batch{a, b, c, to_wire_path(odd)};
    ASSERT_EQ(delete_files(batch, true).deleted, batch);
    fs::remove(tree.path() / "gone");                  // its folder went too
    std::ofstream(b) << "a new file took the path";  // recreated in between

    const auto result = restore(batch);

    EXPECT_EQ(result.restored, (Paths{a, c, to_wire_path(odd)}));
    ASSERT_EQ(result.failed.size(), 1U);
    EXPECT_EQ(result.failed[0].path, b);
    EXPECT_EQ(result.failed[0].reason, "A file already exists at this path");
    EXPECT_EQ(read_file(a), "aaa");
    EXPECT_EQ(read_file(c), "ccc");
    EXPECT_EQ(read_file(odd), "odd");
    EXPECT_EQ(read_file(b), "a new file took the path");
    // The refused one is still in the trash, and can come back once its path is free.
    fs::remove(b);
    EXPECT_EQ(restore({b}).restored, Paths{b});
    EXPECT_EQ(read_file(b), "bbb");
    EXPECT_FALSE(fs::exists(testing::trash_dir() / "info" / "a.jpg.trashinfo"));

    const auto again = restore({a, tree.path() / "never-trashed", "relative/path"});
    EXPECT_TRUE(again.restored.empty());
    for (const auto& failure : again.failed) EXPECT_EQ(failure.reason, "Not found in the trash") << failure.path;
}

TEST(RestoreFiles, FromTheTrashAtTheTopOfAnotherMount) {
    TempTree tree;
    const auto image = tree.path() / "ext4.img";
    if (!testing::make_ext4_image(image)) GTEST_SKIP() << "no mkfs.ext4 here";
    const auto where = tree.path() / "drive";
    const testing::Mount mount("-o loop '" + image.string() + "'", where);
    if (!mount.mounted()) GTEST_SKIP() << "loop mounts are not allowed here";
    fs::create_directories(where / "music");
    const auto song = (where / "music" / "song.mp3").string();
    std::ofstream(song) << "tune";

    ASSERT_EQ(delete_files({song}, true).deleted, Paths{song});
    ASSERT_TRUE(fs::exists(where / fmt::format(".Trash-{}", ::getuid()) / "files" / "song.mp3"));

    EXPECT_EQ(restore({song}).restored, Paths{song});
    EXPECT_EQ(read_file(song), "tune");
    EXPECT_FALSE(fs::exists(where / fmt::format(".Trash-{}", ::getuid()) / "files" / "song.mp3"));
}

}  // namespace
}  // namespace pairwick
