// The file feeder on small real trees: every started file reported once with the right digest,
// per-file errors as values, cancellation between files, descriptors closed on every path.
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "hasher/lanes/feeder.hpp"
#include "lanes_test_support.hpp"

namespace pairwick::lanes {
namespace {

namespace fs = std::filesystem;
using testing::openssl_md5_hex;

// Owns a fresh directory for one test; the destructor removes it with everything inside, so
// copying is disabled lest two owners remove the same tree.
class TempDir {
public:
    TempDir() {
        // mkdtemp writes the chosen name over the X's in place, so the pattern has to be a mutable
        // string.
        std::string pattern = (fs::temp_directory_path() / "pairwick-lanes-XXXXXX").string();
        path_ = ::mkdtemp(pattern.data());
    }
    // This also clears the FIFOs and the unreadable file some tests create: unlinking needs write
    // access to the directory, not to the entry.
    ~TempDir() { fs::remove_all(path_); }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    [[nodiscard]] const fs::path& path() const { return path_; }

private:
    fs::path path_;
};

// Used both for what a test expects and for what the feeder reported, so the two compare field by
// field.
struct Expected {
    std::string hash;  // or the error's display text
    bool ok = true;
};

// Keeps the feeder's input and the expected outcomes in two parallel vectors: the index that add()
// returns is the one the feeder reports. Entries go in only through add(), which keeps them
// aligned. The generator has a fixed seed, so contents repeat from run to run.
class Tree {
public:
    // A file of `size` random bytes; returns its index.
    std::size_t add_file(std::size_t size) {
        std::vector<std::byte> content(size);
        for (auto& b : content) b = static_cast<std::byte>(rng_());
        // Appended rather than "f" + ...: GCC 12 at -O3 sees a false overlap in that operator+.
        std::string name = "f";
        name += std::to_string(files_.size());
        const fs::path path = dir_.path() / name;
        // The temporary stream is destroyed at the end of this statement, which flushes and closes
        // it, so the file is complete before any test reads it.
        std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(content.data()),
                                                    static_cast<std::streamsize>(content.size()));
        return add(path, size, {openssl_md5_hex(content), true});
    }
    // Neither the path nor the size is checked against the disk. Tests rely on this to list
    // missing files, directories, FIFOs and files whose size has changed.
    std::size_t add(const fs::path& path, std::size_t size, Expected expected) {
        FileInfo info;
        info.path = path.string();
        info.size = size;
        files_.push_back(info);
        expected_.push_back(std::move(expected));
        return files_.size() - 1;
    }
    [[nodiscard]] const fs::path& dir() const { return dir_.path(); }
    [[nodiscard]] const std::vector<FileInfo>& files() const { return files_; }
    [[nodiscard]] const Expected& expected(std::size_t i) const { return expected_[i]; }

private:
    TempDir dir_;
    std::mt19937_64 rng_{7};
    std::vector<FileInfo> files_;
    std::vector<Expected> expected_;
};

// Runs the feeder and collects the reports; a second report for a file fails the test.
std::map<std::size_t, Expected> run(const Tree& tree, Isa isa, const std::function<bool()>& should_stop,
                                    FeedOptions options = {}) {
    std::map<std::size_t, Expected> reports;
    hash_batch(tree.files(), isa, should_stop,
               [&](std::size_t index, Result<std::string> hash) {
                   Expected got = hash ? Expected{hash.value(), true} : Expected{hash.error().display_text(), false};
                   // emplace keeps the first report and returns false for a second one, so a
                   // duplicate fails here instead of silently replacing the earlier result.
                   EXPECT_TRUE(reports.emplace(index, got).second) << "file " << index << " reported twice";
               },
               options);
    return reports;
}

// The iterator's own descriptor on /proc/self/fd is counted too. It adds one to every call, so
// only comparisons between two calls mean anything.
std::size_t open_descriptors() {
    return static_cast<std::size_t>(std::distance(fs::directory_iterator("/proc/self/fd"), fs::directory_iterator{}));
}

const std::function<bool()> never = [] { return false; };

// Each path, with the tail switch off, at its default, and as early as possible.
class Feeder : public ::testing::TestWithParam<std::tuple<Isa, int>> {
protected:
    void SetUp() override { SKIP_UNLESS_SUPPORTED(isa()); }
    [[nodiscard]] Isa isa() const { return std::get<0>(GetParam()); }
    [[nodiscard]] FeedOptions options() const {
        FeedOptions options;
        // The second parameter picks the threshold: 0 sets it to zero, 1 leaves the default, and 2
        // sets it to the lane count, for example 8 on a path with 8 lanes. feeder_param_name()
        // indexes its names by the same numbers.
        switch (std::get<1>(GetParam())) {
            case 0: options.single_stream_at = 0; break;
            case 1: break;
            default: options.single_stream_at = lane_count(isa()); break;
        }
        return options;
    }
};

TEST_P(Feeder, HashesFilesOfVeryDifferentLengthsRefillingLanes) {
    Tree tree;
    // The sizes sit on MD5's edges: 55 bytes plus the 0x80 marker and the 8-byte length fill
    // exactly one 64-byte block, while 56 spill into a second. The others straddle one block and
    // 64 KiB, and the last ends 13 bytes past a block boundary.
    for (std::size_t size : {0u, 1u, 55u, 56u, 63u, 64u, 65u, 65535u, 65536u, 65537u, 3u << 20, (3u << 20) + 13u}) {
        tree.add_file(size);
    }
    std::mt19937 rng(11);
    std::uniform_int_distribution<std::size_t> small(0, 140'000);
    for (int i = 0; i < 60; ++i) tree.add_file(small(rng));  // far more files than lanes

    const auto reports = run(tree, isa(), never, options());
    ASSERT_EQ(reports.size(), tree.files().size());
    for (const auto& [index, got] : reports) {
        // For a failed file the hash field holds the error text, so the message shows why it
        // failed.
        EXPECT_TRUE(got.ok) << got.hash;
        EXPECT_EQ(got.hash, tree.expected(index).hash) << "size " << tree.files()[index].size;
    }
}

TEST_P(Feeder, ReportsPerFileErrorsAndClosesEveryFile) {
    Tree tree;
    const fs::path missing = tree.dir() / "missing";
    const fs::path fifo = tree.dir() / "fifo";
    // A blocking read-only open of a FIFO with no writer waits, so a feeder that opened it that
    // way would hang here instead of reporting an error.
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    fs::create_directory(tree.dir() / "sub");
    const fs::path locked = tree.dir() / "locked";
    std::ofstream(locked) << "secret";
    fs::permissions(locked, fs::perms::none);

    for (int i = 0; i < 20; ++i) {
        // Sizes run from 0 to 133019 bytes. The bad entries are slotted in between, at indexes 4,
        // 9, 14 and 19, so errors occur among files that must still hash correctly.
        tree.add_file(static_cast<std::size_t>(i) * 7001);
        if (i == 3) tree.add(missing, 10, {"File no longer exists: " + missing.string(), false});
        if (i == 7) tree.add(fifo, 10, {"IO error: Not a regular file", false});
        if (i == 11) tree.add(tree.dir() / "sub", 10, {"IO error: Not a regular file", false});
        // Root can read the file whatever its mode, so the case is left out when the tests run as
        // root.
        if (i == 15 && ::geteuid() != 0) tree.add(locked, 6, {"Permission denied: " + locked.string(), false});
    }

    // Counted after the tree is built, so the difference shows only descriptors the feeder left
    // open, including those of files that failed.
    const std::size_t descriptors_before = open_descriptors();
    const auto reports = run(tree, isa(), never, options());
    EXPECT_EQ(open_descriptors(), descriptors_before);
    ASSERT_EQ(reports.size(), tree.files().size());
    for (const auto& [index, got] : reports) {
        EXPECT_EQ(got.ok, tree.expected(index).ok) << tree.files()[index].path;
        EXPECT_EQ(got.hash, tree.expected(index).hash) << tree.files()[index].path;
    }
}

TEST_P(Feeder, StartsNoFileOnceStopIsSeenAndFinishesThoseInFlight) {
    Tree tree;
    // With 8 lanes this makes 29 files, well above either limit below, so the run ends because of
    // the stop and not for want of files.
    for (int i = 0; i < 3 * static_cast<int>(lane_count(isa())) + 5; ++i) tree.add_file(150'000 + 1000 * i);

    // The first limit stops before any file starts; the second lets two more files start than
    // there are lanes.
    for (std::size_t allowed : {std::size_t{0}, lane_count(isa()) + 2}) {
        std::size_t asked = 0;
        bool said_stop = false;
        const auto should_stop = [&] {
            EXPECT_FALSE(said_stop) << "asked again after it said stop";
            ++asked;
            // The first `allowed` calls return false and the next returns true, hence exactly
            // allowed + 1 calls: one per started file and the one that stops.
            said_stop = asked > allowed;
            return said_stop;
        };
        const auto reports = run(tree, isa(), should_stop, options());
        EXPECT_EQ(asked, allowed + 1);
        ASSERT_EQ(reports.size(), allowed) << "one report per started file";
        for (const auto& [index, got] : reports) EXPECT_EQ(got.hash, tree.expected(index).hash);
    }
}

TEST(FeederOrder, StartsTheLargestFilesFirst) {
    Tree tree;
    for (std::size_t size : {10u, 300u, 20u, 5000u, 0u}) tree.add_file(size);
    std::vector<std::size_t> reported;
    // Answers false twice and then true, so just two files start.
    const auto stop_after_two = [n = 0]() mutable { return ++n > 2; };
    hash_batch(tree.files(), Isa::Scalar, stop_after_two,
               [&](std::size_t index, const Result<std::string>&) { reported.push_back(index); });
    // The sizes 5000 and 300 were added at indexes 3 and 1, so those are the two started, larger
    // first.
    EXPECT_EQ(reported, (std::vector<std::size_t>{3, 1}));
}

// Files that fit one read go through io_uring in batches where the kernel allows it; whatever
// the ring sees that is not a clean read of the walk's length goes the plain way. Either way every
// file must get the outcome the plain reads give it.
TEST(ReadAhead, SameOutcomesAsPlainReads) {
    Tree tree;
    std::mt19937 rng(3);
    for (std::size_t size : {1u, 55u, 56u, 63u, 64u, 65u, 127u, 65535u, 65536u, 65537u, 200'000u}) tree.add_file(size);
    // The modulus gives 0 to 65536, so none of these exceeds 64 KiB. Every 29th file is empty, 11
    // in all.
    for (int i = 0; i < 300; ++i) tree.add_file(i % 29 == 0 ? 0 : rng() % 65537);
    // Walked at 4000 bytes, one byte longer or shorter by the time they are read.
    const std::string changed = "IO error: File changed during the scan";
    std::ofstream(tree.dir() / "grown") << std::string(4001, 'g');
    std::ofstream(tree.dir() / "shrunk") << std::string(3999, 's');
    tree.add(tree.dir() / "grown", 4000, {changed, false});
    tree.add(tree.dir() / "shrunk", 4000, {changed, false});
    tree.add(tree.dir() / "missing", 10, {"File no longer exists: " + (tree.dir() / "missing").string(), false});
    ASSERT_EQ(::mkfifo((tree.dir() / "fifo").c_str(), 0600), 0);
    tree.add(tree.dir() / "fifo", 10, {"IO error: Not a regular file", false});
    // Listed with size 0, the FIFO must still be refused: a shortcut that returned the empty
    // digest without looking at the file would fail here.
    tree.add(tree.dir() / "fifo", 0, {"IO error: Not a regular file", false});
    fs::create_directory(tree.dir() / "sub");
    tree.add(tree.dir() / "sub", 10, {"IO error: Not a regular file", false});
    // A name that is not UTF-8 is opened by its real bytes.
    std::ofstream(tree.dir() / "bad\xff") << "raw";
    // The raw entry goes into a copy, since its path differs from the name on disk. It is last, so
    // the loop over tree.files() leaves it to the separate check below.
    std::vector<FileInfo> files = tree.files();
    FileInfo raw;
    // No file exists under this readable path; only os_path_bytes names the real one, so opening
    // by `path` would report it missing.
    raw.path = (tree.dir() / "bad\uFFFD").string();
    raw.os_path_bytes = std::make_shared<const std::string>((tree.dir() / "bad\xff").string());
    raw.size = 3;
    files.push_back(raw);

    for (const Isa isa : {Isa::Scalar, best_isa()}) {
        for (const bool batch : {true, false}) {
            SCOPED_TRACE(std::string(isa_name(isa)) + (batch ? " read ahead" : " plain reads"));
            FeedOptions options;
            options.batch_small_files = batch;
            std::map<std::size_t, Expected> reports;
            // Counted anew for each combination, so a descriptor left behind is pinned to the mode
            // that leaked it.
            const std::size_t descriptors_before = open_descriptors();
            hash_batch(files, isa, never,
                       [&](std::size_t index, Result<std::string> hash) {
                           Expected got = hash ? Expected{hash.value(), true} : Expected{hash.error().display_text(), false};
                           EXPECT_TRUE(reports.emplace(index, got).second) << "file " << index << " reported twice";
                       },
                       options);
            EXPECT_EQ(open_descriptors(), descriptors_before);
            ASSERT_EQ(reports.size(), files.size());
            for (std::size_t i = 0; i < tree.files().size(); ++i) {
                // operator[] creates an empty entry for an index that was not reported, and its
                // empty hash then fails this comparison.
                EXPECT_EQ(reports[i].hash, tree.expected(i).hash) << tree.files()[i].path << " size " << files[i].size;
                EXPECT_EQ(reports[i].ok, tree.expected(i).ok) << tree.files()[i].path;
            }
            EXPECT_EQ(reports[files.size() - 1].hash, openssl_md5_hex(std::as_bytes(std::span(std::string_view("raw")))));
        }
    }
}

// A cancel request starts nothing more: files claimed ahead and not yet in a lane are dropped
// without a report, while those in the lanes finish (a small file has nothing left to read).
TEST(ReadAhead, CancelDropsFilesNotYetStarted) {
    Tree tree;
    for (int i = 0; i < 400; ++i) tree.add_file(100 + static_cast<std::size_t>(i) * 37);
    const Isa isa = best_isa();
    std::atomic<bool> cancel{false};
    FeedOptions options;
    options.watch.cancel = &cancel;
    std::size_t handed_out = 0;
    // Claims indexes in order until cancelled or exhausted. Claiming is not starting, so
    // handed_out may exceed the number of reports.
    const NextFile next = [&]() -> std::optional<std::size_t> {
        if (cancel.load() || handed_out == tree.files().size()) return std::nullopt;
        return handed_out++;
    };
    std::map<std::size_t, Expected> reports;
    constexpr std::size_t cancel_at = 5;
    hash_stream(tree.files(), isa, next,
                [&](std::size_t index, Result<std::string> hash) {
                    EXPECT_TRUE(hash.ok()) << hash.error().display_text();
                    reports.emplace(index, Expected{hash ? hash.value() : "", true});
                    if (reports.size() == cancel_at) cancel.store(true);
                },
                options);
    EXPECT_GE(reports.size(), cancel_at);
    // When the fifth report sets the flag, at most the files already in lanes may still finish:
    // with 8 lanes, 5 to 13 reports in total.
    EXPECT_LE(reports.size(), cancel_at + lane_count(isa));
    EXPECT_LT(handed_out, tree.files().size());
    for (const auto& [index, got] : reports) EXPECT_EQ(got.hash, tree.expected(index).hash);
}

std::string feeder_param_name(const ::testing::TestParamInfo<std::tuple<Isa, int>>& info) {
    static constexpr const char* tails[] = {"no_tail_switch", "default_tail", "early_tail"};
    return std::string(isa_name(std::get<0>(info.param))) + "_" + tails[std::get<1>(info.param)];
}

INSTANTIATE_TEST_SUITE_P(EveryPath, Feeder,
                         ::testing::Combine(::testing::ValuesIn(all_isas().begin(), all_isas().end()),
                                            ::testing::Values(0, 1, 2)),
                         feeder_param_name);

}  // namespace
}  // namespace pairwick::lanes
