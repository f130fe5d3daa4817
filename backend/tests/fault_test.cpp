// The engine under faults: files that change between the walk and hashing, folders that close
// during the walk, and entries that are not regular files. Each fault stays with its own file;
// everything else in the tree is found and hashed as usual.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <future>
#include <map>
#include <thread>

#include <openssl/evp.h>

#include "hasher/hasher.hpp"
#include "hasher/md5.hpp"
#include "scanner/posix_walker.hpp"
#include "scanner/scanner.hpp"
#include "test_support.hpp"

namespace pairwick {
namespace {

using testing::TempDir;

struct NoProgress final : ProgressHook {
    void report(std::uint64_t) override {}
};

// Runs `body` on its own thread; a body that has not returned after a generous bound has hung
// (on a FIFO, say), and the test process ends with a message instead of hanging the suite.
template <class T>
T without_hanging(const std::function<T()>& body) {
    auto task = std::make_shared<std::packaged_task<T()>>(body);
    auto result = task->get_future();
    std::thread([task] { (*task)(); }).detach();
    if (result.wait_for(std::chrono::minutes(2)) != std::future_status::ready) {
        std::fputs("fault_test: the scan hung\n", stderr);
        std::_Exit(1);
    }
    return result.get();
}

// "path -> hash or error" of every outcome, in input order.
std::vector<std::string> describe(const std::vector<HashOutcome>& outcomes) {
    std::vector<std::string> out;
    for (const auto& o : outcomes) out.push_back(o.file.path + " -> " + (o.ok() ? o.hash : o.error));
    return out;
}

std::vector<FileInfo> walked_files(const std::string& root, bool follow = false) {
    auto scanned = scan_files(ScanOptions{{root}, {}, {}, {}, follow});
    EXPECT_TRUE(scanned.ok());
    return scanned.ok() ? std::move(scanned.value().files) : std::vector<FileInfo>{};
}

// Each file is changed after the walk listed it and before it is hashed. Run on the one-stream
// reader and on the SIMD lanes (the default with many files), since the two read differently.
TEST(FaultsBetweenWalkAndHashing, EachChangedFileGetsItsOwnOutcome) {
    const std::string original(70000, 'o');  // longer than one read
    struct Change {
        const char* name;
        std::function<void(const std::string& path)> apply;
        std::function<std::string(const std::string& path)> outcome;
    };
    const Change changes[] = {
        {"deleted", [](const std::string& p) { ::unlink(p.c_str()); },
         [](const std::string& p) { return "File no longer exists: " + p; }},
        // A length other than the walk's: the digest would describe neither version.
        {"truncated", [](const std::string& p) { ASSERT_EQ(::truncate(p.c_str(), 10), 0); },
         [](const std::string&) { return std::string("IO error: File changed during the scan"); }},
        {"grown",
         [](const std::string& p) {
             FILE* f = std::fopen(p.c_str(), "ab");
             ASSERT_NE(f, nullptr);
             std::fputs("tail", f);
             std::fclose(f);
         },
         [](const std::string&) { return std::string("IO error: File changed during the scan"); }},
        {"emptied", [](const std::string& p) { ASSERT_EQ(::truncate(p.c_str(), 0), 0); },
         [](const std::string&) { return std::string("IO error: File changed during the scan"); }},
        {"now a folder",
         [](const std::string& p) {
             ::unlink(p.c_str());
             ::mkdir(p.c_str(), 0755);
         },
         [](const std::string&) { return std::string("IO error: Not a regular file"); }},
        {"now a fifo",
         [](const std::string& p) {
             ::unlink(p.c_str());
             ASSERT_EQ(::mkfifo(p.c_str(), 0644), 0);
         },
         [](const std::string&) { return std::string("IO error: Not a regular file"); }},
        {"unreadable", [](const std::string& p) { ::chmod(p.c_str(), 0); },
         [](const std::string& p) { return "Permission denied: " + p; }},
    };

    for (const auto& [count, kernel] : {std::pair{7, "scalar"}, std::pair{70, ""}}) {
        SCOPED_TRACE(kernel);
        TempDir dir;
        for (int i = 0; i < count; ++i) dir.write("f" + std::to_string(i), original);
        auto files = walked_files(dir.path());
        ASSERT_EQ(files.size(), static_cast<std::size_t>(count));

        std::map<std::string, std::string> expected;
        for (const auto& f : files) expected[f.path] = testing::reference_md5(original);
        for (std::size_t i = 0; i < std::size(changes); ++i) {
            const std::string& path = files[i * files.size() / std::size(changes)].path;
            changes[i].apply(path);
            expected[path] = changes[i].outcome(path);
        }

        // As nobody, so the permission bits count. The pool is used only in that child.
        const auto text = testing::run_unprivileged([&] {
            // Read once per process: a child of a process that has not hashed yet still obeys it.
            if (*kernel != '\0') ::setenv("PAIRWICK_HASH_KERNEL", kernel, 1);
            NoProgress progress;
            const std::atomic<bool> cancel{false};
            std::string out;
            for (const auto& line : describe(hash_files_parallel(files, progress, cancel))) out += line + "\n";
            return out;
        });
        if (!text) GTEST_SKIP() << "cannot run as an unprivileged user here";

        std::string wanted;
        for (const auto& f : files) wanted += f.path + " -> " + expected[f.path] + "\n";
        EXPECT_EQ(*text, wanted) << count << " files";
    }
}

// The same kinds of change on files that fit one read, which the hasher reads in batches through
// io_uring where the kernel allows it: each file must get the outcome plain reads give it.
TEST(FaultsBetweenWalkAndHashing, SmallFilesGetTheSameOutcomesWithOrWithoutIoUring) {
    const std::string original(3000, 's');
    const std::string changed = "IO error: File changed during the scan";
    const std::string not_regular = "IO error: Not a regular file";
    const std::vector<std::pair<std::function<void(const std::string&)>, std::function<std::string(const std::string&)>>>
        changes = {
            {[](const std::string& p) { ::unlink(p.c_str()); },
             [](const std::string& p) { return "File no longer exists: " + p; }},
            {[](const std::string& p) { ASSERT_EQ(::truncate(p.c_str(), 3001), 0); }, [&](const std::string&) { return changed; }},
            {[](const std::string& p) { ASSERT_EQ(::truncate(p.c_str(), 0), 0); }, [&](const std::string&) { return changed; }},
            {[](const std::string& p) {
                 ::unlink(p.c_str());
                 ::mkdir(p.c_str(), 0755);
             },
             [&](const std::string&) { return not_regular; }},
            {[](const std::string& p) {
                 ::unlink(p.c_str());
                 ::mkfifo(p.c_str(), 0644);
             },
             [&](const std::string&) { return not_regular; }},
            {[](const std::string& p) { ::chmod(p.c_str(), 0); }, [](const std::string& p) { return "Permission denied: " + p; }},
        };
    TempDir dir;
    for (int i = 0; i < 120; ++i) dir.write("f" + std::to_string(i), original);
    // One more past PATH_MAX, which the walk reaches through its folders.
    int folder = ::open(dir.path().c_str(), O_RDONLY | O_DIRECTORY);
    for (int i = 0; i < 24 && folder >= 0; ++i) {
        const std::string name(200, static_cast<char>('a' + i));
        ::mkdirat(folder, name.c_str(), 0755);
        const int child = ::openat(folder, name.c_str(), O_RDONLY | O_DIRECTORY);
        ::close(folder);
        folder = child;
    }
    ASSERT_GE(folder, 0);
    const int deep = ::openat(folder, "deep", O_WRONLY | O_CREAT, 0644);
    ASSERT_EQ(::write(deep, original.data(), original.size()), static_cast<ssize_t>(original.size()));
    ::close(deep);
    ::close(folder);
    auto files = walked_files(dir.path());
    ASSERT_EQ(files.size(), 121U);
    std::map<std::string, std::string> expected;
    for (const auto& f : files) expected[f.path] = testing::reference_md5(original);
    std::vector<std::string> short_paths;
    for (const auto& f : files) {
        if (f.path.size() < 100) short_paths.push_back(f.path);
    }
    for (std::size_t i = 0; i < changes.size(); ++i) {
        const std::string& path = short_paths[i * 17 + 3];
        changes[i].first(path);
        expected[path] = changes[i].second(path);
    }
    std::string wanted;
    for (const auto& f : files) wanted += f.path + " -> " + expected[f.path] + "\n";

    for (const char* io_uring : {"on", "off"}) {
        SCOPED_TRACE(io_uring);
        const auto text = testing::run_unprivileged([&] {
            ::setenv("PAIRWICK_IO_URING", io_uring, 1);
            NoProgress progress;
            const std::atomic<bool> cancel{false};
            std::string out;
            for (const auto& line : describe(hash_files_parallel(files, progress, cancel))) out += line + "\n";
            ::unsetenv("PAIRWICK_IO_URING");
            return out;
        });
        if (!text) GTEST_SKIP() << "cannot run as an unprivileged user here";
        EXPECT_EQ(*text, wanted);
    }
}

// A folder that closes, and one that vanishes, after the walk has started but before it reaches
// them: whichever of the two folders the listing gives first, the other one changes.
TEST(FaultsDuringTheWalk, FoldersClosedOrRemovedMidWalkAreProblemsOfTheirOwn) {
    TempDir dir;
    for (const char* name : {"one", "two"}) {
        dir.write(std::string(name) + "/a.txt", "a");
        dir.write(std::string(name) + "/inner/b.txt", "b");
    }
    dir.write("kept.txt", "k");
    // nobody must own the folders to change their mode.
    if (std::system(("chown -R 65534:65534 '" + dir.path() + "'").c_str()) != 0) GTEST_SKIP() << "chown failed";

    for (const bool remove : {false, true}) {
        SCOPED_TRACE(remove ? "removed" : "closed");
        const auto text = testing::run_unprivileged([&] {
            std::string changed;
            std::string out;
            PosixWalker::Visitor visitor;
            visitor.on_file = [&](const WalkEntry& entry) {
                const std::string path(entry.os_path);
                out += "file " + path + "\n";
                if (!changed.empty() || path.find("/a.txt") == std::string::npos) return;
                changed = path.find("/one/") != std::string::npos ? dir / "two" : dir / "one";
                const int status = remove ? std::system(("rm -rf '" + changed + "'").c_str()) : ::chmod(changed.c_str(), 0);
                if (status != 0) out += "could not change " + changed + "\n";
            };
            visitor.on_failure = [&](WalkFailure failure) { out += "error " + failure.message + "\n"; };
            visitor.on_entry_failure = [&](WalkFailure failure) { out += "entry " + failure.message + "\n"; };
            PosixWalker walker(false, std::move(visitor));
            walker.walk(dir.path());
            ::chmod(changed.c_str(), 0755);
            return "changed " + changed + "\n" + out;
        });
        if (!text) GTEST_SKIP() << "cannot run as an unprivileged user here";

        const std::string changed = text->substr(8, text->find('\n') - 8);
        const std::string other = changed == dir / "one" ? dir / "two" : dir / "one";
        const std::string reason = remove ? "No such file or directory (os error 2)" : "Permission denied (os error 13)";
        EXPECT_NE(text->find("error IO error for operation on " + changed + ": " + reason + "\n"), std::string::npos)
            << *text;
        for (const std::string& file : {other + "/a.txt", other + "/inner/b.txt", dir / "kept.txt"}) {
            EXPECT_NE(text->find("file " + file + "\n"), std::string::npos) << file << "\n" << *text;
        }
        EXPECT_EQ(text->find(changed + "/"), std::string::npos) << *text;
    }
}

// FIFOs, sockets and device nodes are not regular files: never listed, never opened (opening a
// FIFO for reading would wait for a writer). Links to them, taken as files when links are not
// followed, fail to hash at once. Links that loop are problems of their own.
TEST(SpecialEntries, AreNeitherListedNorWaitedOn) {
    TempDir dir;
    dir.write("plain", "p");
    dir.write("twin", "p");
    ASSERT_EQ(::mkfifo((dir / "fifo").c_str(), 0644), 0);

    const int sock = ::socket(AF_UNIX, SOCK_STREAM, 0);
    ASSERT_GE(sock, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const std::string socket_path = dir / "socket";
    ASSERT_LT(socket_path.size(), sizeof address.sun_path);
    std::copy(socket_path.begin(), socket_path.end(), address.sun_path);
    ASSERT_EQ(::bind(sock, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);

    // Character devices that are harmless to open, where mknod is permitted.
    const bool devices = ::mknod((dir / "zero").c_str(), S_IFCHR | 0666, makedev(1, 5)) == 0 &&
                         ::mknod((dir / "null").c_str(), S_IFCHR | 0666, makedev(1, 3)) == 0;
    std::vector<std::string> specials = {"fifo", "socket"};
    if (devices) specials.insert(specials.end(), {"zero", "null"});
    for (const auto& name : specials) dir.symlink("to-" + name, dir / name);
    dir.symlink("self", "self");
    dir.symlink("ping", "pong");
    dir.symlink("pong", "ping");

    // Followed: only the two regular files; the looping links are problems.
    const auto followed = without_hanging<ScanFilesOutput>([&] {
        auto scanned = scan_files(ScanOptions{{dir.path()}, {}, {}, {}, true});
        return scanned.ok() ? std::move(scanned.value()) : ScanFilesOutput{};
    });
    std::vector<std::string> found;
    for (const auto& f : followed.files) found.push_back(f.path);
    std::sort(found.begin(), found.end());
    EXPECT_EQ(found, (std::vector<std::string>{dir / "plain", dir / "twin"}));
    std::vector<std::string> problems;
    for (const auto& e : followed.errors) problems.push_back(e.message);
    std::sort(problems.begin(), problems.end());
    std::vector<std::string> expected_problems;
    for (const char* name : {"ping", "pong", "self"}) {
        expected_problems.push_back("IO error for operation on " + dir / name +
                                    ": Too many levels of symbolic links (os error 40)");
    }
    EXPECT_EQ(problems, expected_problems);

    // Not followed: the links are files of their own, compared by their text; none is opened.
    auto unfollowed = walked_files(dir.path(), false);
    const auto outcomes = without_hanging<std::vector<HashOutcome>>([&] {
        NoProgress progress;
        const std::atomic<bool> cancel{false};
        return hash_files_parallel(unfollowed, progress, cancel);
    });
    std::map<std::string, std::string> by_path;
    for (const auto& o : outcomes) by_path[o.file.path] = o.ok() ? o.hash : o.error;
    std::map<std::string, std::string> expected = {
        {dir / "plain", testing::reference_md5("p")},
        {dir / "twin", testing::reference_md5("p")},
    };
    for (const auto& f : unfollowed) {
        if (f.kind != FileKind::Link) continue;
        std::string text(4096, '\0');
        text.resize(static_cast<std::size_t>(::readlink(f.path.c_str(), text.data(), text.size())));
        expected[f.path] = testing::reference_md5(text);
    }
    EXPECT_EQ(by_path.size(), devices ? 9U : 7U);
    EXPECT_EQ(by_path, expected);
    ::close(sock);
    if (!devices) GTEST_SKIP() << "mknod is not permitted here: FIFO and socket checked, device nodes not";
}

}  // namespace
}  // namespace pairwick
