// Comparing first and last blocks before hashing whole: what it settles, what it passes on, and
// that the groups come out as hashing every candidate whole makes them.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <map>
#include <mutex>
#include <random>
#include <set>
#include <utility>

#include "duplicates/duplicates.hpp"
#include "hasher/ends.hpp"
#include "hasher/ends_ring.hpp"
#include "hasher/hasher.hpp"
#include "scanner/scanner.hpp"
#include "test_support.hpp"

namespace pairwick {
namespace {

using testing::random_bytes;
using testing::TempDir;

FileInfo info(const std::string& path, std::uint64_t size) {
    FileInfo f;
    f.path = path;
    f.size = size;
    return f;
}

// Counts, sums and remembers what a run tells its hook.
class Recording : public ProgressHook {
public:
    void report(std::uint64_t processed) override {
        const std::lock_guard guard(lock_);
        reports.push_back(processed);
    }
    void bytes_read(std::uint64_t count) override { bytes += count; }
    void bytes_to_read(std::uint64_t total) override {
        const std::lock_guard guard(lock_);
        totals.push_back(total);
    }

    std::vector<std::uint64_t> reports;
    std::vector<std::uint64_t> totals;
    std::atomic<std::uint64_t> bytes{0};

private:
    std::mutex lock_;
};

std::string changed_at(std::string data, std::size_t at) {
    data[at] = static_cast<char>(data[at] ^ 0x5a);
    return data;
}

// Copies of one content, and files of its size differing from it in one byte at the start, at
// the end or in the middle: the first two are settled by their ends, the one differing in the
// middle goes on with the copies and only the whole MD5 tells it apart. Small files are not
// looked at; a file gone or grown since the walk fails as hashing would have failed it.
TEST(CompareEnds, SettlesFilesByTheirEndsAndHashingPicksUpAfterTheHead) {
    constexpr std::size_t SIZE = 300'007;
    const std::string base = random_bytes(SIZE, 1);
    TempDir dir;
    struct Case {
        std::string name;
        std::string content;
        std::string fate;  // "whole", "settled" or the failure text's start
    };
    const std::vector<Case> cases = {
        {"copy1", base, "whole"},
        {"first-byte", changed_at(base, 0), "settled"},
        {"copy2", base, "whole"},
        {"last-byte", changed_at(base, SIZE - 1), "settled"},
        {"middle-byte", changed_at(base, SIZE / 2), "whole"},
        {"small1", std::string(100, 's'), "whole"},
        {"small2", std::string(100, 't'), "whole"},
        {"grown", base + "x", "File changed during the scan"},
        {"gone", base, "File no longer exists"},
    };
    std::vector<FileInfo> files;
    for (const auto& c : cases) {
        const std::uint64_t size = c.name.starts_with("small") ? 100 : SIZE;
        files.push_back(info(dir.write(c.name, c.content), size));
    }
    ::unlink(files.back().path.c_str());

    // Through io_uring and, where it is missing, one read after another: the same outcomes.
    for (const auto& [io_uring, workers] : {std::pair{"on", 1UL}, {"on", 8UL}, {"off", 1UL}, {"off", 8UL}}) {
        SCOPED_TRACE(std::string("io_uring ") + io_uring + ", " + std::to_string(workers) + " workers");
        ::setenv("PAIRWICK_IO_URING", io_uring, 1);
        Recording ends_hook;
        const std::atomic<bool> cancel{false};
        auto ends = compare_ends(files, ends_hook, cancel, workers);
        ::unsetenv("PAIRWICK_IO_URING");

        std::vector<std::string> going_on;
        for (const auto& f : ends.files) going_on.push_back(f.path);
        std::vector<std::string> expected_on;
        std::vector<std::uint32_t> expected_kept;
        for (std::uint32_t i = 0; i < cases.size(); ++i) {
            if (cases[i].fate == "whole") {
                expected_on.push_back(files[i].path);
                expected_kept.push_back(i);
            }
        }
        EXPECT_EQ(going_on, expected_on);
        EXPECT_EQ(ends.kept, expected_kept);
        EXPECT_EQ(ends.settled, 2U);
        ASSERT_EQ(ends.failed.size(), 2U);
        EXPECT_EQ(ends.failed[0].error, "IO error: File changed during the scan");
        EXPECT_EQ(ends.failed[1].error, "File no longer exists: " + files.back().path);
        EXPECT_EQ(ends_hook.reports, (std::vector<std::uint64_t>{1, 2, 3, 4}));
        // Five files' ends were read (the grown one fails at open), and nothing else.
        EXPECT_EQ(ends_hook.bytes.load(), 5 * 2 * ENDS_BLOCK);
        // First as if all went on, then what will really be read: the ends, the three large
        // files that go on after their heads, the small ones whole.
        ASSERT_EQ(ends_hook.totals.size(), 2U);
        EXPECT_EQ(ends_hook.totals.back(), 5 * 2 * ENDS_BLOCK + 3 * (SIZE - ENDS_BLOCK) + 200);
        ASSERT_EQ(ends.heads.size(), 3U);
        for (const auto& head : ends.heads) EXPECT_EQ(head.offset, ENDS_BLOCK);

        Recording hash_hook;
        ProgressAfter after(hash_hook, ends.settled + ends.failed.size());
        const auto outcomes = hash_files_parallel(std::move(ends.files), after, cancel, {}, workers, std::move(ends.heads));
        ASSERT_EQ(outcomes.size(), 5U);
        for (const auto& outcome : outcomes) {
            const auto& c = *std::find_if(cases.begin(), cases.end(), [&](const Case& k) { return dir / k.name == outcome.file.path; });
            EXPECT_EQ(outcome.hash, testing::reference_md5(c.content)) << c.name;
        }
        auto reports = hash_hook.reports;
        std::sort(reports.begin(), reports.end());
        EXPECT_EQ(reports, (std::vector<std::uint64_t>{5, 6, 7, 8, 9}));
        EXPECT_EQ(hash_hook.bytes.load(), 3 * (SIZE - ENDS_BLOCK) + 200);
    }
}

// Ends handed out by one run and given to the next compare those files as reading them did,
// without opening them: the files given are removed in between. One given file matching one
// read goes on to be hashed from its start; the read one picks up after its head.
TEST(CompareEnds, ComparesFilesByEndsGivenWithoutOpeningThem) {
    constexpr std::size_t SIZE = 300'007;
    const std::string base = random_bytes(SIZE, 3);
    TempDir dir;
    const std::vector<FileInfo> files = {
        info(dir.write("copy1", base), SIZE),
        info(dir.write("other", changed_at(base, 0)), SIZE),
        info(dir.write("copy2", base), SIZE),
        info(dir.write("tail-other", changed_at(base, SIZE - 1)), SIZE),
    };
    const std::atomic<bool> cancel{false};
    Recording first_hook;
    const auto first = compare_ends(files, first_hook, cancel);
    ASSERT_EQ(first.read.size(), 4U);
    for (std::uint32_t i = 0; i < 4; ++i) EXPECT_EQ(first.read[i].index, i);
    EXPECT_EQ(first.read[0].ends, first.read[2].ends);
    EXPECT_NE(first.read[0].ends, first.read[1].ends);
    EXPECT_NE(first.read[0].ends, first.read[3].ends);

    ::unlink(files[0].path.c_str());
    ::unlink(files[1].path.c_str());
    Recording hook;
    const auto second = compare_ends(files, hook, cancel, 2, ENDS_BLOCK, DiskMode::Ssd, {first.read[0], first.read[1]});
    EXPECT_TRUE(second.failed.empty());
    EXPECT_EQ(second.kept, (std::vector<std::uint32_t>{0, 2}));
    EXPECT_EQ(second.settled, 2U);
    ASSERT_EQ(second.heads.size(), 1U);
    EXPECT_EQ(second.heads[0].index, 1U);
    EXPECT_EQ(hook.bytes.load(), 2 * 2 * ENDS_BLOCK);
    ASSERT_EQ(second.read.size(), 2U);
    EXPECT_EQ(second.read[0].index, 2U);
    EXPECT_EQ(second.read[1].index, 3U);
    EXPECT_EQ(hook.totals.back(), 2 * 2 * ENDS_BLOCK + SIZE + (SIZE - ENDS_BLOCK));
}

// On a spinning disk a file below SPINNING_ENDS_FROM in one extent is read whole at once, even
// where its first byte would settle it; from that size up the ends are compared as on an SSD. A
// file of such a size whose extents cannot be told yet (not written back) has its ends read, and
// is not settled by them: its copy may be among those read whole.
TEST(CompareEnds, ASpinningDiskReadsSmallerFilesWholeAtOnce) {
    constexpr std::size_t LARGE = SPINNING_ENDS_FROM;
    constexpr std::size_t SMALL = 100'000;
    const std::string large = random_bytes(LARGE, 7);
    const std::string small = random_bytes(SMALL, 8);
    TempDir dir;
    struct stat st {};
    ASSERT_EQ(::stat(dir.path().c_str(), &st), 0);
    if (!DiskMap().disk_of(st.st_dev)) GTEST_SKIP() << "the temporary folder is on no block device";
    std::vector<FileInfo> files = {
        info(dir.write("large1", large), LARGE),
        info(dir.write("large2", large), LARGE),
        info(dir.write("large-other", changed_at(large, 0)), LARGE),
        info(dir.write("small1", small), SMALL),
        info(dir.write("small-other", changed_at(small, 0)), SMALL),
    };
    ::sync();  // until written back, a file has no extents to tell
    if (!place_on_disk(files[3]).value_or(Placement{}).in_one_extent) GTEST_SKIP() << "no extents to tell here";
    files.push_back(info(dir.write("small2", small), SMALL));
    struct Case {
        DiskMode mode;
        std::vector<std::uint32_t> kept;
        std::uint64_t settled;
    };
    for (const auto& c : {Case{DiskMode::Ssd, {0, 1, 3, 5}, 2}, Case{DiskMode::Hdd, {0, 1, 3, 4, 5}, 1}}) {
        SCOPED_TRACE(c.mode == DiskMode::Hdd ? "hdd" : "ssd");
        Recording hook;
        const std::atomic<bool> cancel{false};
        const auto ends = compare_ends(files, hook, cancel, 2, ENDS_BLOCK, c.mode);
        EXPECT_EQ(ends.kept, c.kept);
        EXPECT_EQ(ends.settled, c.settled);
        // On the spinning disk the large copies' heads, and small2's unless written back by now.
        if (c.mode == DiskMode::Ssd) {
            EXPECT_EQ(ends.heads.size(), 4U);
        } else {
            EXPECT_TRUE(ends.heads.size() == 2 || ends.heads.size() == 3) << ends.heads.size();
        }
        EXPECT_EQ(hook.bytes.load(), (c.settled + ends.heads.size()) * 2 * ENDS_BLOCK);
    }
}

FileStamp stamp_of(const std::string& path) {
    struct stat st {};
    EXPECT_EQ(::stat(path.c_str(), &st), 0) << path;
    return FileStamp::of(st);
}

// More files than the ring has room for, its slots reused as files come back: each file's head
// and tail land with it, and a file whose tail read comes back short (it is shorter than it was
// said to be) is handed back without its ends, to be read the plain way.
TEST(EndsRing, HandsBackEachFilesEndsOrNoneWhenAReadFallsShort) {
    constexpr std::size_t BLOCK = 4096;
    auto ring = EndsRing::open(3, BLOCK);
    if (!ring) GTEST_SKIP() << "io_uring is unavailable here";
    TempDir dir;
    std::vector<std::string> contents;
    std::vector<std::string> paths;
    for (unsigned i = 0; i < 8; ++i) {
        contents.push_back(random_bytes(2 * BLOCK + 1000 * i, 50 + i));
        paths.push_back(dir.write("f" + std::to_string(i), contents.back()));
    }
    constexpr std::uint32_t SHORT = 5;
    std::map<std::uint32_t, std::string> got;  // head and tail, or "none"
    std::uint32_t next = 0;
    while (next < paths.size() || !ring->idle()) {
        for (; next < paths.size() && ring->has_room(); ++next) {
            UniqueFd fd(::open(paths[next].c_str(), O_RDONLY | O_CLOEXEC));
            ASSERT_GE(fd.get(), 0);
            const std::uint64_t size = contents[next].size() + (next == SHORT ? BLOCK / 2 : 0);
            const FileStamp stamp = stamp_of(paths[next]);
            ring->queue(next, std::move(fd), size, stamp);
        }
        ring->wait([&](const EndsRing::Read& read) {
            EXPECT_EQ(read.stamp, stamp_of(paths[read.index]));
            EXPECT_FALSE(got.contains(read.index));
            got[read.index] = read.ends == nullptr ? "none" : std::string(reinterpret_cast<const char*>(read.ends), 2 * BLOCK);
        });
    }
    ASSERT_EQ(got.size(), paths.size());
    for (std::uint32_t i = 0; i < paths.size(); ++i) {
        const std::string& c = contents[i];
        EXPECT_EQ(got[i], i == SHORT ? "none" : c.substr(0, BLOCK) + c.substr(c.size() - BLOCK)) << i;
    }
}

// A head is taken as read only while its file keeps the stamp it was read with: given a wrong
// head on purpose, the digest shows whether it was used. One file on one stream, and enough
// for the lanes.
TEST(HashFilesParallel, AHeadIsTakenOnlyWhileItsFileIsUnchanged) {
    constexpr std::size_t SIZE = 200'000;
    constexpr std::uint64_t OFFSET = 4096;
    TempDir dir;
    for (const std::size_t count : {1UL, 40UL}) {
        SCOPED_TRACE(std::to_string(count) + " files");
        std::vector<FileInfo> files;
        std::vector<HeadStart> heads;
        std::vector<std::string> contents;
        for (std::uint32_t i = 0; i < count; ++i) {
            contents.push_back(random_bytes(SIZE, 100 + i));
            files.push_back(info(dir.write("f" + std::to_string(i), contents.back()), SIZE));
            FileStamp stamp = stamp_of(files.back().path);
            if (i % 2 == 1) stamp.changed_nanoseconds ^= 1;  // changed since its head was read
            heads.push_back({i, {1, 2, 3, 4}, OFFSET, stamp});
        }
        Recording hook;
        const std::atomic<bool> cancel{false};
        const auto outcomes = hash_files_parallel(files, hook, cancel, {}, 1, heads);
        ASSERT_EQ(outcomes.size(), count);
        std::uint64_t expected_bytes = 0;
        for (std::size_t i = 0; i < count; ++i) {
            const bool fits = i % 2 == 0;
            EXPECT_EQ(outcomes[i].hash == testing::reference_md5(contents[i]), !fits) << i;
            EXPECT_TRUE(outcomes[i].ok()) << outcomes[i].error;
            expected_bytes += fits ? SIZE - OFFSET : SIZE;
        }
        EXPECT_EQ(hook.bytes.load(), expected_bytes);
    }
}

// Random trees of a few sizes, where files of one size are copies or differ in one byte
// anywhere (often at the start or the end): the groups are those of hashing every candidate
// whole, on one worker and on several.
TEST(CompareEnds, GroupsAreThoseOfHashingEveryCandidateWhole) {
    const auto groups_of = [](std::vector<HashOutcome> outcomes) {
        std::set<std::vector<std::string>> groups;
        for (auto& group : find_duplicates(std::move(outcomes))) {
            std::vector<std::string> paths;
            for (const auto& f : group.files) paths.push_back(f.path);
            groups.insert(paths);
        }
        return groups;
    };
    for (unsigned seed = 1; seed <= 6; ++seed) {
        SCOPED_TRACE("seed " + std::to_string(seed));
        std::mt19937 rng(seed);
        TempDir dir;
        const std::vector<std::size_t> sizes = {65'537, 2 * ENDS_BLOCK + 65'536, 180'001, 1'000};
        std::vector<FileInfo> files;
        for (std::size_t i = 0; i < 60; ++i) {
            const std::size_t size = sizes[rng() % sizes.size()];
            // A few contents per size, each possibly changed in one byte.
            std::string content = random_bytes(size, static_cast<unsigned>(size * 7 + rng() % 3));
            switch (rng() % 5) {
                case 0: content = changed_at(content, rng() % 64); break;
                case 1: content = changed_at(content, size - 1 - rng() % 64); break;
                case 2: content = changed_at(content, rng() % size); break;
                default: break;
            }
            files.push_back(info(dir.write("f" + std::to_string(i), content), size));
        }
        const auto candidates = sized_candidates(files).files;
        const std::atomic<bool> cancel{false};
        // Hdd: every file on a block device read in one ordered stream per disk.
        for (const auto mode : {DiskMode::Ssd, DiskMode::Hdd}) {
            for (const std::size_t workers : {1UL, 4UL}) {
                SCOPED_TRACE(std::to_string(workers) + " workers, mode " + std::to_string(static_cast<int>(mode)));
                Recording whole_hook;
                const auto whole = groups_of(hash_files_parallel(candidates, whole_hook, cancel, {}, workers));
                Recording hook;
                auto ends = compare_ends(candidates, hook, cancel, workers, ENDS_BLOCK, mode);
                EXPECT_TRUE(ends.failed.empty());
                const auto after_ends = groups_of(
                    hash_files_parallel(std::move(ends.files), hook, cancel, {}, workers, std::move(ends.heads), mode));
                EXPECT_EQ(after_ends, whole);
                EXPECT_FALSE(whole.empty());
            }
        }
    }
}

}  // namespace
}  // namespace pairwick
