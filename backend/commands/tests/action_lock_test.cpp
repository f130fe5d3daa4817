// One cleanup at a time: two cleanups that keep opposite copies of the same pairs, run at once
// by two processes or two threads of one, leave every pair with a copy. The second waits for
// the first and then finds its kept copies gone.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <thread>

#include "actions/action_lock.hpp"
#include "commands/delete_command.hpp"
#include "support.hpp"

namespace pairwick {
namespace {

namespace fs = std::filesystem;
using testing::TempTree;

constexpr int PAIRS = 30;

// Deletes every file of `doomed`'s pairs, keeping its twin in `kept`, as "Delete All Duplicates"
// sends it; the number deleted.
std::size_t clean_up(const fs::path& doomed, const fs::path& kept) {
    DeleteRequest request{{}, false, std::map<std::string, ShownFile>{}, {}};
    for (int i = 0; i < PAIRS; ++i) {
        const auto path = (doomed / ("f" + std::to_string(i))).string();
        struct stat st {};
        ::lstat(path.c_str(), &st);
        request.file_paths.push_back(path);
        (*request.verify)[path] = ShownFile{static_cast<std::uint64_t>(st.st_size),
                                            static_cast<std::uint64_t>(st.st_mtim.tv_sec),
                                            (kept / ("f" + std::to_string(i))).string()};
    }
    return delete_files(std::move(request)).deleted.size();
}

TEST(OneCleanupAtATime, OppositeKeepChoicesLeaveACopyOfEveryPair) {
    for (const bool processes : {true, false}) {
        SCOPED_TRACE(processes ? "two processes" : "two threads");
        TempTree tree;
        const auto a = tree.dir("a");
        const auto b = tree.dir("bbbbbbbb");
        for (int i = 0; i < PAIRS; ++i) {
            const std::string content(64 * 1024, static_cast<char>('A' + i % 26));
            tree.write("a/f" + std::to_string(i), content);
            tree.write("bbbbbbbb/f" + std::to_string(i), content);
        }

        std::size_t deleted = 0;
        if (processes) {
            int go[2];
            ASSERT_EQ(::pipe(go), 0);
            pid_t children[2];
            for (int side = 0; side < 2; ++side) {
                children[side] = ::fork();
                if (children[side] == 0) {
                    char ready = 0;
                    ::close(go[1]);
                    if (::read(go[0], &ready, 1) != 1) ::_exit(255);
                    ::_exit(static_cast<int>(side == 0 ? clean_up(a, b) : clean_up(b, a)));
                }
            }
            ::close(go[0]);
            ASSERT_EQ(::write(go[1], "go", 2), 2);  // both start at once
            ::close(go[1]);
            for (const pid_t child : children) {
                int status = 0;
                ASSERT_EQ(::waitpid(child, &status, 0), child);
                ASSERT_TRUE(WIFEXITED(status));
                deleted += static_cast<std::size_t>(WEXITSTATUS(status));
            }
        } else {
            std::size_t other = 0;
            std::thread second([&] { other = clean_up(b, a); });
            deleted = clean_up(a, b);
            second.join();
            deleted += other;
        }

        EXPECT_EQ(deleted, static_cast<std::size_t>(PAIRS));
        for (int i = 0; i < PAIRS; ++i) {
            const auto name = "f" + std::to_string(i);
            EXPECT_EQ(fs::exists(a / name) + fs::exists(b / name), 1) << name;
        }
    }
}

// The lock file lives in a private folder of the user's under $XDG_RUNTIME_DIR; a link planted
// in its place is never followed (the lock then falls back to a checked folder under /tmp).
TEST(OneCleanupAtATime, TheLockFileIsNeverReachedThroughAPlantedLink) {
    for (const bool planted : {false, true}) {
        SCOPED_TRACE(planted ? "planted link" : "fresh runtime folder");
        TempTree tree;
        const auto runtime = tree.dir("runtime");
        const auto elsewhere = tree.dir("elsewhere");
        if (planted) fs::create_directory_symlink(elsewhere, runtime / "pairwick");
        const char* before = std::getenv("XDG_RUNTIME_DIR");
        const std::string saved = before != nullptr ? before : "";
        ::setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
        { const actions::ActionLock lock; }
        if (before != nullptr) ::setenv("XDG_RUNTIME_DIR", saved.c_str(), 1);
        else ::unsetenv("XDG_RUNTIME_DIR");

        EXPECT_FALSE(fs::exists(elsewhere / "actions.lock"));
        if (!planted) {
            struct stat st {};
            ASSERT_EQ(::lstat((runtime / "pairwick").c_str(), &st), 0);
            EXPECT_EQ(st.st_mode & 07777, 0700U);
            EXPECT_TRUE(fs::is_regular_file(runtime / "pairwick" / "actions.lock"));
        }
    }
}

}  // namespace
}  // namespace pairwick
