// Cleanups that race what they cannot lock out: a second cleanup with its own runtime folder and
// the opposite keep rule, programs renaming files meanwhile, a FUSE mirror showing one file
// twice, and kill -9 at random moments. Whatever happens, every content keeps a copy, and the
// next action clears what a killed one left.
#include <gtest/gtest.h>

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <functional>
#include <random>
#include <thread>

#include <fmt/format.h>

#include "actions/hiding.hpp"
#include "commands/delete_command.hpp"
#include "commands/replace_command.hpp"
#include "commands/restore_command.hpp"
#include "support.hpp"

namespace pairwick {
namespace {

namespace fs = std::filesystem;
using testing::read_file;
using testing::TempTree;

enum class Action { Delete, Trash, Link, Restore };

const char* name_of(Action action) {
    switch (action) {
    case Action::Delete: return "delete";
    case Action::Trash: return "trash";
    case Action::Link: return "link";
    case Action::Restore: return "restore";
    }
    return "";
}

ShownFile shown(const fs::path& path, const fs::path& keep) {
    struct stat st {};
    struct stat kept {};
    ::lstat(path.c_str(), &st);
    ::lstat(keep.c_str(), &kept);
    return ShownFile{static_cast<std::uint64_t>(st.st_size), static_cast<std::uint64_t>(st.st_mtim.tv_sec), keep.string(),
                     identity_of(st), identity_of(kept)};
}

// Targets with the copy each one keeps.
struct Batch {
    std::vector<std::string> paths;
    std::map<std::string, ShownFile> verify;
    std::vector<ScannedRoot> roots;

    void add(const fs::path& target, const fs::path& keep) {
        paths.push_back(target.string());
        verify.insert_or_assign(target.string(), shown(target, keep));
    }
};

ScannedRoot root_at(const fs::path& path) {
    struct stat st {};
    ::stat(path.c_str(), &st);
    return ScannedRoot{path.string(), identity_of(st)};
}

void run(Action action, Batch batch) {
    if (action == Action::Link) {
        (void)replace_files(ReplaceRequest{std::move(batch.paths), actions::LinkKind::HardLink, std::move(batch.verify), {},
                                           std::move(batch.roots)});
    } else {
        (void)delete_files(DeleteRequest{std::move(batch.paths), action == Action::Trash, std::move(batch.verify), {},
                                         std::move(batch.roots)});
    }
}

// Runs `work` in a child process; returns its id.
pid_t in_child(const std::function<void()>& work) {
    const pid_t child = ::fork();
    if (child == 0) {
        work();
        ::_exit(0);
    }
    return child;
}

void wait_for(pid_t child) {
    int status = 0;
    ::waitpid(child, &status, 0);
}

// Private names anywhere under `folder`.
std::vector<std::string> leftovers_under(const fs::path& folder) {
    std::vector<std::string> found;
    for (const auto& entry : fs::recursive_directory_iterator(folder)) {
        if (actions::is_private_name(entry.path().filename().string())) found.push_back(entry.path().string());
    }
    return found;
}

// Info files in the trash whose item is gone.
std::vector<std::string> orphan_infos() {
    std::vector<std::string> found;
    const auto trash = testing::trash_dir();
    if (!fs::exists(trash / "info")) return found;
    for (const auto& entry : fs::directory_iterator(trash / "info")) {
        const auto item = trash / "files" / entry.path().stem();
        if (!fs::exists(fs::symlink_status(item))) found.push_back(entry.path().string());
    }
    return found;
}

// Copies outside the trash of `content` among `paths`.
int copies_of(const std::string& content, const std::vector<fs::path>& paths) {
    int count = 0;
    for (const auto& path : paths) count += fs::exists(fs::symlink_status(path)) && read_file(path) == content ? 1 : 0;
    return count;
}

// Two cleanups that do not share a lock (each its own runtime folder) with opposite keep rules
// over the same 3,000 pairs: each hides its target before it looks at the copy it keeps, so at
// worst both back off, and no pair loses both copies.
TEST(ConcurrentCleanups, OppositeKeepRulesWithoutASharedLockLoseNothing) {
    constexpr int PAIRS = 3000;
    for (const Action action : {Action::Delete, Action::Trash, Action::Link}) {
        SCOPED_TRACE(name_of(action));
        const TempTree tree;
        Batch keep_a;
        Batch keep_b;
        for (int i = 0; i < PAIRS; ++i) {
            const auto a = tree.write(fmt::format("p/{}/a-{}", i % 30, i), fmt::format("pair {}", i));
            const auto b = tree.write(fmt::format("p/{}/b-{}", i % 30, i), fmt::format("pair {}", i));
            keep_a.add(b, a);
            keep_b.add(a, b);
        }
        keep_a.roots = keep_b.roots = {root_at(tree.path())};
        const auto runtime = [&](const char* name) {
            const auto dir = tree.dir(name);
            fs::permissions(dir, fs::perms::owner_all);
            return dir.string();
        };
        const std::string first = runtime("run-a");
        const std::string second = runtime("run-b");
        const pid_t one = in_child([&] {
            ::setenv("XDG_RUNTIME_DIR", first.c_str(), 1);
            run(action, keep_a);
        });
        const pid_t other = in_child([&] {
            ::setenv("XDG_RUNTIME_DIR", second.c_str(), 1);
            run(action, keep_b);
        });
        wait_for(one);
        wait_for(other);

        int lost = 0;
        for (int i = 0; i < PAIRS; ++i) {
            const auto folder = tree.path() / "p" / std::to_string(i % 30);
            lost += copies_of(fmt::format("pair {}", i), {folder / fmt::format("a-{}", i), folder / fmt::format("b-{}", i)}) == 0;
        }
        EXPECT_EQ(lost, 0);
        EXPECT_TRUE(leftovers_under(tree.path() / "p").empty());
    }
}

// Programs swapping names inside the cleaned folders while the cleanup runs: whatever a name
// holds at the moment of acting is checked after it is out of reach, so a file with unique
// content that moved under a target's name is put back, never removed.
TEST(ConcurrentCleanups, RenamesDuringACleanupNeverRemoveAnUnmarkedFile) {
    constexpr int FILES = 400;
    for (const Action action : {Action::Delete, Action::Trash, Action::Link}) {
        SCOPED_TRACE(name_of(action));
        const TempTree tree;
        Batch batch;
        for (int i = 0; i < FILES; ++i) {
            const auto d = tree.write(fmt::format("f/{}/dup-{}", i % 8, i), fmt::format("dup {}", i));
            const auto k = tree.write(fmt::format("f/{}/keep-{}", i % 8, i), fmt::format("dup {}", i));
            tree.write(fmt::format("f/{}/unique-{}", i % 8, i), fmt::format("unique {}-", i));
            batch.add(d, k);
        }
        batch.roots = {root_at(tree.path())};
        const auto folder_of = [&](int i) { return tree.path() / "f" / std::to_string(i % 8); };
        std::vector<pid_t> renamers;
        for (int r = 0; r < 4; ++r) {
            renamers.push_back(in_child([&, r] {
                std::mt19937 random(static_cast<unsigned>(r));
                for (;;) {
                    const int i = static_cast<int>(random() % FILES);
                    const auto folder = folder_of(i);
                    ::renameat2(AT_FDCWD, (folder / fmt::format("unique-{}", i)).c_str(), AT_FDCWD,
                                (folder / fmt::format("dup-{}", i)).c_str(), RENAME_EXCHANGE);
                }
            }));
        }
        run(action, batch);
        for (const pid_t renamer : renamers) {
            ::kill(renamer, SIGKILL);
            wait_for(renamer);
        }
        int unique_lost = 0;
        int dup_lost = 0;
        for (int i = 0; i < FILES; ++i) {
            const auto folder = folder_of(i);
            const std::vector names{folder / fmt::format("dup-{}", i), folder / fmt::format("unique-{}", i),
                                    folder / fmt::format("keep-{}", i)};
            unique_lost += copies_of(fmt::format("unique {}-", i), names) == 0;
            dup_lost += copies_of(fmt::format("dup {}", i), names) == 0;
        }
        EXPECT_EQ(unique_lost, 0);
        EXPECT_EQ(dup_lost, 0);
    }
}

// A FUSE mirror (bindfs) shows the same file under its own device and inode numbers: the copy
// "kept" in the mirror goes with the file, and the hidden file proves it before anything goes.
TEST(ConcurrentCleanups, AFuseMirrorIsNotASecondCopy) {
    if (::geteuid() != 0 || std::system("command -v bindfs >/dev/null 2>&1") != 0 || !fs::exists("/dev/fuse")) {
        GTEST_SKIP() << "needs root, bindfs and /dev/fuse";
    }
    const TempTree tree;
    const auto photo = tree.write("d/photo.jpg", "the only copy");
    const auto mirror = tree.dir("v");
    if (std::system(fmt::format("bindfs '{}' '{}' >/dev/null 2>&1", (tree.path() / "d").string(), mirror.string()).c_str()) != 0) {
        GTEST_SKIP() << "bindfs could not mount here";
    }
    const auto unmount = [&] { (void)std::system(fmt::format("umount '{}' 2>/dev/null", mirror.string()).c_str()); };
    // Either way round: the file kept in the mirror, or kept where it is (say, protected there)
    // while its view in the mirror is the target.
    for (const bool target_in_mirror : {false, true}) {
        for (const Action action : {Action::Delete, Action::Trash}) {
            SCOPED_TRACE(fmt::format("{}, target {}", name_of(action), target_in_mirror ? "in the mirror" : "itself"));
            Batch batch;
            if (target_in_mirror) {
                batch.add(mirror / "photo.jpg", photo);
            } else {
                batch.add(photo, mirror / "photo.jpg");
            }
            batch.roots = {root_at(tree.path() / "d"), root_at(mirror)};
            const auto result = delete_files(DeleteRequest{batch.paths, action == Action::Trash, batch.verify, {}, batch.roots});
            ASSERT_EQ(result.failed.size(), 1U);
            EXPECT_EQ(result.failed[0].reason, "No identical copy remains");
            EXPECT_EQ(read_file(photo), "the only copy");
        }
    }
    unmount();
    EXPECT_TRUE(leftovers_under(tree.path() / "d").empty());
}

// kill -9 at random moments of every action, then the same action once more: every content
// keeps a copy (in place, or in the trash with its info file), and no private name or orphan
// info file is left once the next action has run in those folders and that trash.
TEST(KilledActions, LoseNothingAndTheNextActionClearsWhatIsLeft) {
    constexpr int PAIRS = 60;
    // A short probe here; bench/kill runs the same one for longer.
    const char* rounds = std::getenv("PAIRWICK_KILL_ROUNDS");
    const int ROUNDS = rounds != nullptr ? std::atoi(rounds) : 12;
    const char* seed = std::getenv("PAIRWICK_KILL_SEED");
    std::mt19937 random(seed != nullptr ? static_cast<unsigned>(std::atoi(seed)) : 26U);
    for (const Action action : {Action::Delete, Action::Trash, Action::Link, Action::Restore}) {
        SCOPED_TRACE(name_of(action));
        for (int round = 0; round < ROUNDS; ++round) {
            const TempTree tree;
            Batch batch;
            std::vector<std::pair<fs::path, fs::path>> pairs;
            for (int i = 0; i < PAIRS; ++i) {
                const auto a = tree.write(fmt::format("k/{}/a-{}", i % 4, i), fmt::format("pair {}", i));
                const auto b = tree.write(fmt::format("k/{}/b-{}", i % 4, i), fmt::format("pair {}", i));
                batch.add(b, a);
                pairs.emplace_back(a, b);
            }
            batch.roots = {root_at(tree.path())};
            std::vector<TrashedEntry> trashed;
            if (action == Action::Restore) {
                trashed = delete_files(DeleteRequest{batch.paths, true, batch.verify, {}, batch.roots}).trashed;
            }
            const auto act = [&] {
                if (action != Action::Restore) return run(action, batch);
                (void)restore_files(RestoreRequest{batch.paths, trashed});
            };
            const pid_t child = in_child(act);
            std::this_thread::sleep_for(std::chrono::microseconds(random() % 8000));
            ::kill(child, SIGKILL);
            wait_for(child);
            act();  // the next action in the same folders and trash

            for (std::size_t i = 0; i < pairs.size(); ++i) {
                const auto& [a, b] = pairs[i];
                const std::string content = fmt::format("pair {}", i);
                EXPECT_EQ(read_file(a), content) << "round " << round;
                if (action == Action::Restore) {
                    EXPECT_EQ(read_file(b), content) << "round " << round;
                }
            }
            EXPECT_EQ(leftovers_under(tree.path() / "k"), std::vector<std::string>{}) << "round " << round;
            EXPECT_EQ(orphan_infos(), std::vector<std::string>{}) << "round " << round;
        }
    }
}

}  // namespace
}  // namespace pairwick
