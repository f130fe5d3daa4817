// The copy that stays must be a live copy of its own: a copy in a trash or a snapshot goes on its
// own, and one file seen twice (a bind mount of one file, an overlay over its layer) is not two
// copies. Each case is a small real tree (loop images, bind and overlay mounts, skipped where a
// mount cannot be made), scanned and acted on through the commands as the page calls them.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <functional>
#include <map>
#include <optional>
#include <variant>

#include "actions/file_checks.hpp"
#include "actions/replace.hpp"
#include "commands/contract.hpp"
#include "commands/delete_command.hpp"
#include "commands/replace_command.hpp"
#include "commands/scan_command.hpp"
#include "support.hpp"

namespace pairwick {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using testing::Mount;
using testing::read_file;
using testing::RecordingEmitter;
using testing::TempTree;

const std::string BODY = "the only copy of something that matters";

ScanResult scan(const std::vector<fs::path>& roots, bool follow = false) {
    AppState state;
    RecordingEmitter emitter(state);
    ScanOptions options;
    for (const auto& root : roots) options.root_paths.push_back(root.string());
    options.follow_symlinks = follow;
    auto outcome = start_scan(options, emitter, state);
    EXPECT_TRUE(outcome.ok());
    return outcome.ok() ? std::move(outcome.value()) : ScanResult{};
}

// What the page shows of a file, with the copy that stays.
ShownFile shown(const fs::path& file, const fs::path& keep) {
    struct stat st {};
    ::lstat(file.c_str(), &st);
    return ShownFile{static_cast<std::uint64_t>(st.st_size), static_cast<std::uint64_t>(st.st_mtim.tv_sec), keep.string()};
}

// The reason the permanent, checked deletion of `file` (keeping `keep`) failed; none when it went.
std::optional<std::string> delete_keeping(const fs::path& file, const fs::path& keep,
                                          const std::vector<std::string>& protect = {}) {
    DeleteRequest request{{file.string()}, false, std::map<std::string, ShownFile>{{file.string(), shown(file, keep)}}, protect};
    auto result = delete_files(std::move(request));
    if (result.failed.empty()) return std::nullopt;
    return result.failed.front().reason;
}

std::optional<std::string> link_keeping(const fs::path& file, const fs::path& keep) {
    ReplaceRequest request{{file.string()}, actions::LinkKind::HardLink, {{file.string(), shown(file, keep)}}, {}};
    auto result = replace_files(std::move(request));
    if (result.failed.empty()) return std::nullopt;
    return result.failed.front().reason;
}

// location by path, over every group of a result.
std::map<std::string, std::string> locations(const ScanResult& result) {
    std::map<std::string, std::string> out;
    for (const auto& group : result.duplicate_groups) {
        for (const auto& file : group.files) out[file.path] = std::string(wire_text(file.location));
    }
    return out;
}

bool run(const std::string& command) { return std::system((command + " >/dev/null 2>&1").c_str()) == 0; }

TEST(KeptCopy, CopiesInATrashAreMarkedAndNeverCount) {
    const TempTree tree;
    const auto live = tree.write("docs/report.txt", BODY);
    // A folder of its own in the home trash: other tests of this process trash files there too.
    const auto home_trash = testing::trash_dir() / "files" / "kept-copy" / "report.txt";
    fs::create_directories(home_trash.parent_path());
    std::ofstream(home_trash, std::ios::binary) << BODY;
    const auto mount_trash = tree.write(".Trash-1000/files/report.txt", BODY);
    const auto shared_trash = tree.write(".Trash/1000/files/report.txt", BODY);
    const auto not_a_trash = tree.write("Trash-notes/report.txt", BODY);  // only a name alike

    const auto result = scan({tree.path(), home_trash.parent_path()});
    const std::map<std::string, std::string> expected = {
        {live.string(), ""},
        {home_trash.string(), "trash"},
        {mount_trash.string(), "trash"},
        {shared_trash.string(), "trash"},
        {not_a_trash.string(), ""},
    };
    EXPECT_EQ(locations(result), expected);
    // Both JSON writers say it, last, only where the copy is not an ordinary one.
    EXPECT_EQ(to_json_text(result), dump_compact(to_json(result)));
    const auto text = to_json_text(result);
    EXPECT_NE(text.find(R"(,"location":"trash"})"), std::string::npos) << text;

    for (const auto& keep : {home_trash, mount_trash, shared_trash}) {
        EXPECT_EQ(delete_keeping(live, keep), "The kept copy is in the trash") << keep;
    }
    EXPECT_EQ(read_file(live), BODY);
    // A trashed copy may itself go while a live copy stays.
    EXPECT_EQ(delete_keeping(mount_trash, live), std::nullopt);
    EXPECT_FALSE(fs::exists(mount_trash));
    fs::remove_all(home_trash.parent_path());
}

TEST(KeptCopy, ASnapshotCopyNeverCountsAndAReadOnlyMountDoes) {
    const TempTree tree;
    const auto image = tree.path() / "btrfs.img";
    const auto disk = tree.dir("disk");
    if (!run("truncate -s 256M '" + image.string() + "' && mkfs.btrfs -q -f '" + image.string() + "'")) {
        GTEST_SKIP() << "no mkfs.btrfs here";
    }
    const Mount mount("-o loop '" + image.string() + "'", disk);
    if (!mount.mounted()) GTEST_SKIP() << "a btrfs image cannot be mounted here";
    ASSERT_TRUE(run("btrfs subvolume create '" + (disk / "live").string() + "'"));
    fs::create_directories(disk / "live" / "docs");
    std::ofstream(disk / "live" / "docs" / "a.txt", std::ios::binary) << BODY;
    std::ofstream(disk / "live" / "docs" / "b.txt", std::ios::binary) << BODY;
    ASSERT_TRUE(run("btrfs subvolume snapshot -r '" + (disk / "live").string() + "' '" + (disk / "snap").string() + "'"));
    const auto backup = tree.write("backup/a.txt", BODY);
    const auto read_only = tree.dir("read-only");
    const Mount bind("--bind -o ro '" + backup.parent_path().string() + "'", read_only);
    if (!bind.mounted()) GTEST_SKIP() << "a read-only bind mount cannot be made here";

    const auto live_a = disk / "live" / "docs" / "a.txt";
    const auto live_b = disk / "live" / "docs" / "b.txt";
    const auto snap_a = disk / "snap" / "docs" / "a.txt";
    const auto result = scan({disk, read_only});
    const std::map<std::string, std::string> expected = {
        {live_a.string(), ""},
        {live_b.string(), ""},
        {snap_a.string(), "snapshot"},
        {(disk / "snap" / "docs" / "b.txt").string(), "snapshot"},
        {(read_only / "a.txt").string(), "readOnly"},
    };
    EXPECT_EQ(locations(result), expected);
    EXPECT_EQ(to_json_text(result), dump_compact(to_json(result)));

    EXPECT_EQ(delete_keeping(live_a, snap_a), "The kept copy is in a snapshot");
    EXPECT_EQ(read_file(live_a), BODY);
    // A backup disk mounted read-only is a real copy.
    EXPECT_EQ(delete_keeping(live_a, read_only / "a.txt"), std::nullopt);
    EXPECT_FALSE(fs::exists(live_a));
}

// One file under two names by a bind mount has one inode and a link count of one: neither name
// is a copy of the other. A real second hard link is.
TEST(KeptCopy, OneFileBindMountedOverAnotherNameIsNotASecondCopy) {
    const TempTree tree;
    const auto only = tree.write("a/f1", BODY);
    const auto alias = tree.write("z/f2", "");
    const Mount bind("--bind '" + only.string() + "'", alias);
    if (!bind.mounted()) GTEST_SKIP() << "a bind mount cannot be made here";

    EXPECT_EQ(delete_keeping(only, alias), "The kept copy is this file seen through another mount");
    EXPECT_EQ(delete_keeping(only, alias, {(tree.path() / "z").string()}),
              "The kept copy is this file seen through another mount");
    EXPECT_EQ(link_keeping(only, alias), "The kept copy is this file seen through another mount");
    EXPECT_EQ(read_file(only), BODY);

    const auto linked = tree.path() / "c" / "f3";
    fs::create_directories(linked.parent_path());
    fs::create_hard_link(only, linked);
    EXPECT_EQ(delete_keeping(linked, only), std::nullopt);
    EXPECT_EQ(read_file(only), BODY);
}

// A container store's shape: a layer folder and the overlay's merged view of it.
TEST(KeptCopy, AnOverlayOverItsOwnLayerIsOneFile) {
    const TempTree tree;
    const auto lower = tree.write("lower/only-copy.bin", BODY).parent_path();
    const auto upper = tree.dir("upper");
    const auto work = tree.dir("work");
    const auto merged = tree.dir("merged");
    const Mount overlay("-t overlay overlay -o lowerdir=" + lower.string() + ",upperdir=" + upper.string() +
                            ",workdir=" + work.string(),
                        merged);
    if (!overlay.mounted()) GTEST_SKIP() << "an overlay cannot be mounted here";
    tree.write("other/unrelated.bin", BODY);

    const auto result = scan({lower, merged});
    ASSERT_EQ(result.duplicate_groups.size(), 1U);
    const auto in_layer = lower / "only-copy.bin";
    const auto through = merged / "only-copy.bin";
    EXPECT_EQ(delete_keeping(in_layer, through), "The kept copy is this file seen through another mount");
    EXPECT_EQ(delete_keeping(through, in_layer), "The kept copy is this file seen through another mount");
    EXPECT_EQ(link_keeping(in_layer, through), "The kept copy is this file seen through another mount");
    EXPECT_EQ(read_file(in_layer), BODY);
    // A real copy elsewhere still counts for the file in the overlay's layer.
    EXPECT_EQ(delete_keeping(in_layer, tree.path() / "other" / "unrelated.bin"), std::nullopt);
}

// A protected folder protects its files whichever mount shows them: a subfolder bind-mounted
// elsewhere, and a disk mounted inside it reached at another mount point of its own.
TEST(KeptCopy, ProtectionFollowsTheFolderIntoOtherMounts) {
    const TempTree tree;
    const auto guarded = tree.dir("guarded");
    const auto photos = tree.write("guarded/photos/p.jpg", BODY);
    const auto spare = tree.write("spare/p.jpg", BODY);
    const auto elsewhere = tree.dir("elsewhere");
    const Mount bind("--bind '" + photos.parent_path().string() + "'", elsewhere);
    const auto disk = tree.dir("disk");
    const Mount tmpfs("-t tmpfs -o size=1m tmpfs", disk);
    if (!bind.mounted() || !tmpfs.mounted()) GTEST_SKIP() << "bind or tmpfs mounts cannot be made here";
    std::ofstream(disk / "d.jpg", std::ios::binary) << BODY;
    const auto inside = tree.dir("guarded/disk");
    const Mount disk_inside("--bind '" + disk.string() + "'", inside);
    if (!disk_inside.mounted()) GTEST_SKIP() << "a bind mount cannot be made here";

    const std::vector<std::string> protect{guarded.string()};
    EXPECT_EQ(delete_keeping(elsewhere / "p.jpg", spare, protect), "In a protected folder");
    EXPECT_EQ(delete_keeping(disk / "d.jpg", spare, protect), "In a protected folder");
    EXPECT_EQ(read_file(photos), BODY);
    EXPECT_EQ(read_file(disk / "d.jpg"), BODY);
    EXPECT_EQ(delete_keeping(spare, photos, protect), std::nullopt);
}

// With links followed, a link listed with its target's size stands for the target; deleting or
// linking it would act on the link and leave the copy that was meant.
TEST(KeptCopy, ALinkListedAsItsTargetIsRefused) {
    const TempTree tree;
    const auto target = tree.write("a/target.bin", BODY);
    const auto keep = tree.write("b/keep.bin", BODY);
    const auto link = tree.path() / "c" / "link.bin";
    fs::create_directories(link.parent_path());
    fs::create_symlink(target, link);
    struct stat st {};
    ::stat(target.c_str(), &st);
    const ShownFile as_target{static_cast<std::uint64_t>(st.st_size), static_cast<std::uint64_t>(st.st_mtim.tv_sec),
                              keep.string()};
    auto deleted = delete_files(DeleteRequest{{link.string()}, false, std::map<std::string, ShownFile>{{link.string(), as_target}}, {}});
    ASSERT_EQ(deleted.failed.size(), 1U);
    EXPECT_EQ(deleted.failed[0].reason, "A link, not the file it points to");
    EXPECT_TRUE(fs::is_symlink(link));
}

// The last look sees what happened to the kept copy between the comparison and the action.
TEST(KeptCopy, TheLastLookSeesTheKeptCopyGoOrChange) {
    const TempTree tree;
    const auto file = tree.write("a/f", BODY);
    const auto keep = tree.write("b/f", BODY);
    const std::vector<std::pair<std::string, std::function<void()>>> cases = {
        {"", [] {}},
        {"No identical copy remains", [&] { fs::remove(keep); }},
        {"No identical copy remains", [&] {  // same bytes, another file under the name
             const auto other = tree.write("b/g", BODY);
             fs::rename(other, keep);
         }},
        {"Changed since the scan", [&] { std::ofstream(file, std::ios::app) << "more"; }},
    };
    for (const auto& [reason, meanwhile] : cases) {
        tree.write("a/f", BODY);
        tree.write("b/f", BODY);
        auto located = actions::locate(file.string());
        ASSERT_TRUE(std::holds_alternative<actions::CheckedFile>(located));
        auto& checked = std::get<actions::CheckedFile>(located);
        struct stat st {};
        ::stat(file.c_str(), &st);
        const actions::ScanRecord record{static_cast<std::uint64_t>(st.st_size),
                                         static_cast<std::uint64_t>(st.st_mtim.tv_sec), keep.string()};
        ASSERT_FALSE(actions::check_surplus(checked, record).has_value());
        meanwhile();
        const auto failure = actions::last_look(checked);
        EXPECT_EQ(failure ? failure->reason : "", reason);
    }
}

}  // namespace
}  // namespace pairwick
