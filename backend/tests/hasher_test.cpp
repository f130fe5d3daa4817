#include <gtest/gtest.h>

#include <sched.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <ctime>
#include <filesystem>
#include <map>
#include <mutex>
#include <random>
#include <set>
#include <thread>


#include <openssl/evp.h>

#include "hasher/hasher.hpp"
#include "hasher/lanes/feeder.hpp"
#include "hasher/lanes/md5_lanes.hpp"
#include "hasher/md5.hpp"
#include "test_support.hpp"

namespace pairwick {
namespace {

using testing::LogCapture;
using testing::random_bytes;
using testing::TempDir;

// The default size of 0 suits direct hash_file tests, which expect a digest whatever size is
// recorded. Files meant to succeed in hash_files_parallel need their true size, since a read past
// it turns into a failure there.
FileInfo info(const std::string& path, std::uint64_t size = 0) {
    FileInfo f;
    f.path = path;
    f.size = size;
    return f;
}

// The empty input covers an update with no bytes, and the 80-digit input is longer than one
// 64-byte MD5 block, so state has to carry from one block to the next.
TEST(Md5Test, Rfc1321Vectors) {
    const std::pair<std::string, std::string> cases[] = {
        {"", "d41d8cd98f00b204e9800998ecf8427e"},
        {"a", "0cc175b9c0f1b6a831c399e269772661"},
        {"abc", "900150983cd24fb0d6963f7d28e17f72"},
        {"message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
        {"abcdefghijklmnopqrstuvwxyz", "c3fcd3d76192e4007dfb496cca67e13b"},
        {"12345678901234567890123456789012345678901234567890123456789012345678901234567890",
         "57edf4a22be3c955ac49da2e2107b67a"},
    };
    for (const auto& [input, digest] : cases) {
        // A fresh object per case keeps the state of one message out of the next.
        Md5 md5;
        md5.update(std::as_bytes(std::span(input)));
        EXPECT_EQ(to_hex(md5.finish()), digest) << input;
    }
}

TEST(Md5Test, DigestDoesNotDependOnUpdateSizes) {
    // 200,003 is 3,125 blocks of 64 bytes plus 3, so the message ends in a partial block whatever
    // the step.
    const std::string data = random_bytes(200'003, 1);
    const std::string expected = testing::reference_md5(data);
    // Steps of 1 and 63 leave partial blocks between updates, while 1024 and 4096 are whole
    // multiples of 64. 20000 is 312 blocks and 32 bytes, so it alternates between ending inside a
    // block and on its edge.
    for (const std::size_t step : {1UL, 63UL, 1024UL, 4096UL, 20000UL, 65536UL}) {
        Md5 md5;
        for (std::size_t at = 0; at < data.size(); at += step) {
            // The min shortens the last piece: with a step of 65,536 the fourth update starts at
            // 196,608 and has only 3,395 bytes left.
            md5.update(std::as_bytes(std::span(data).subspan(at, std::min(step, data.size() - at))));
        }
        EXPECT_EQ(to_hex(md5.finish()), expected) << step;
    }
}

TEST(HashFile, SizesAroundTheChunkBoundary) {
    TempDir dir;
    // Covers an empty file, one byte, and one byte either side of 65,536. The last size, 196,615,
    // takes three full chunks and then a tail of 7 bytes.
    for (const std::size_t size : {0UL, 1UL, 65'535UL, 65'536UL, 65'537UL, 3 * 65'536UL + 7}) {
        const std::string data = random_bytes(size, static_cast<unsigned>(size));
        const auto result = hash_file(info(dir.write("f" + std::to_string(size), data)));
        ASSERT_TRUE(result.ok()) << result.error().display_text();
        EXPECT_EQ(result.value(), testing::reference_md5(data)) << size;
    }
}

TEST(HashFile, FailuresNameTheirKind) {
    TempDir dir;
    dir.mkdir("folder");
    ASSERT_EQ(::mkfifo((dir / "fifo").c_str(), 0644), 0);
    // The link makes sure the file type is judged on what the path leads to, so a FIFO reached
    // through a link is refused like the FIFO itself.
    dir.symlink("to-fifo", dir / "fifo");
    struct Case {
        std::string path;
        ErrorKind kind;
        std::string display;
    };
    // In the expected texts, / binds tighter than +, so the full path is built before the prefix
    // is joined to it. A missing parent directory counts as a vanished file just like a missing
    // name, while a 5,000-character name is over the file system's limit and comes back as a plain
    // IO error with its errno.
    const Case cases[] = {
        {dir / "gone", ErrorKind::FileDisappeared, "File no longer exists: " + dir / "gone"},
        {dir / "folder", ErrorKind::Io, "IO error: Not a regular file"},
        // must come back at once instead of waiting for a writer
        {dir / "fifo", ErrorKind::Io, "IO error: Not a regular file"},
        {dir / "to-fifo", ErrorKind::Io, "IO error: Not a regular file"},
        {dir / "folder/x/y", ErrorKind::FileDisappeared, "File no longer exists: " + dir / "folder/x/y"},
        {dir / std::string(5000, 'n'), ErrorKind::Io, "IO error: File name too long (os error 36)"},
    };
    for (const auto& c : cases) {
        // Cut to 80 characters so that the 5,000-character name does not flood the failure output.
        SCOPED_TRACE(c.path.substr(0, 80));
        const auto result = hash_file(info(c.path));
        ASSERT_FALSE(result.ok());
        EXPECT_EQ(result.error().kind(), c.kind);
        EXPECT_EQ(result.error().display_text(), c.display);
    }
}

TEST(HashFile, OpensTheRealBytesOfAnIllFormedName) {
    TempDir dir;
    // The readable path carries U+FFFD where the real name has the byte 0xff, and no file exists
    // under the readable spelling. Only opening os_path_bytes can therefore give the digest of
    // "abc".
    FileInfo f = info(dir / "bad\uFFFD");
    f.os_path_bytes = std::make_shared<const std::string>(dir.write("bad\xff", "abc"));
    const auto result = hash_file(f);
    ASSERT_TRUE(result.ok());
    EXPECT_EQ(result.value(), "900150983cd24fb0d6963f7d28e17f72");
}

TEST(HashFile, PermissionDenied) {
    TempDir dir;
    const std::string secret = dir.write("secret", "s");
    ::chmod(secret.c_str(), 0);
    // Root is not held back by permission bits, so the read has to happen under an ordinary user.
    // The lambda boils success or failure down to one string, and an empty result means that user
    // could not be had, which skips the test.
    const auto text = testing::run_unprivileged([&] {
        const auto result = hash_file(info(secret));
        return result.ok() ? "hashed" : std::string(result.error().code()) + " " + result.error().display_text();
    });
    if (!text) GTEST_SKIP() << "cannot run as an unprivileged user here";
    EXPECT_EQ(*text, "PERMISSION_DENIED Permission denied: " + secret);
}

// Records every report; can raise the cancel flag once a given count is reached.
class RecordingHook : public ProgressHook {
public:
    // With no flag given, the hook only records and cancel_at has no effect. The flag is borrowed
    // and must outlive the hook's use.
    explicit RecordingHook(std::atomic<bool>* cancel = nullptr, std::uint64_t cancel_at = 0)
        : cancel_(cancel), cancel_at_(cancel_at) {}

    // Reports can come from several workers at once, so the vector is guarded by the lock. The
    // flag is atomic and is set after the lock is released.
    void report(std::uint64_t processed) override {
        {
            std::lock_guard guard(lock_);
            values_.push_back(processed);
        }
        // Using >= instead of == means that any later report sets the flag again, which changes
        // nothing.
        if (cancel_ != nullptr && processed >= cancel_at_) cancel_->store(true);
    }

    void failed(const FileInfo& file, const std::string& error) override {
        std::lock_guard guard(lock_);
        failures_.emplace_back(file.path, error);
    }

    std::vector<std::pair<std::string, std::string>> failures() {
        std::lock_guard guard(lock_);
        return failures_;
    }

    // Workers may record their counts out of order, so the values are compared sorted. Sorting a
    // copy leaves the recorded order as it was.
    std::vector<std::uint64_t> sorted_values() {
        std::lock_guard guard(lock_);
        auto copy = values_;
        std::sort(copy.begin(), copy.end());
        return copy;
    }

private:
    std::mutex lock_;
    std::vector<std::uint64_t> values_;
    std::vector<std::pair<std::string, std::string>> failures_;
    std::atomic<bool>* cancel_;
    std::uint64_t cancel_at_;
};

// The expected reports for n finished files: one_to(3) is {1, 2, 3}, and one_to(0) is empty.
// Comparing it with the sorted values catches missing, repeated and skipped counts alike.
std::vector<std::uint64_t> one_to(std::uint64_t n) {
    std::vector<std::uint64_t> values(n);
    for (std::uint64_t i = 0; i < n; ++i) values[i] = i + 1;
    return values;
}

// Contents repeat every seven files, so files 3 and 10 both hold "file 3". A test can therefore
// work out the digest it expects from the index alone, and each file is 6 bytes long.
std::vector<FileInfo> make_files(const TempDir& dir, int count) {
    std::vector<FileInfo> files;
    for (int i = 0; i < count; ++i) {
        const std::string content = "file " + std::to_string(i % 7);
        files.push_back(info(dir.write("f" + std::to_string(i), content), content.size()));
    }
    return files;
}

TEST(HashFilesParallel, EveryFileInInputOrderWithFailuresAndReports) {
    TempDir dir;
    auto files = make_files(dir, 60);
    ::unlink(files[17].path.c_str());  // vanished between the walk and hashing
    const auto input = files;

    LogCapture capture;
    RecordingHook hook;
    const std::atomic<bool> cancel{false};
    const auto outcomes = hash_files_parallel(std::move(files), hook, cancel);

    ASSERT_EQ(outcomes.size(), input.size());
    for (std::size_t i = 0; i < input.size(); ++i) {
        EXPECT_EQ(outcomes[i].file.path, input[i].path);
        if (i == 17) {
            EXPECT_FALSE(outcomes[i].ok());
            EXPECT_EQ(outcomes[i].error, "File no longer exists: " + input[i].path);
        } else {
            EXPECT_EQ(outcomes[i].hash, testing::reference_md5("file " + std::to_string(i % 7)));
        }
    }
    EXPECT_EQ(hook.sorted_values(), one_to(input.size()));
    const std::vector<std::pair<std::string, std::string>> failures = {{input[17].path, outcomes[17].error}};
    EXPECT_EQ(hook.failures(), failures);
    EXPECT_TRUE(capture.has_message("Starting parallel hashing of 60 files"));
    EXPECT_TRUE(capture.has_message("Failed to hash " + input[17].path + ": File no longer exists: " + input[17].path));
    EXPECT_TRUE(capture.has_message("Parallel hashing complete: 59 succeeded, 1 failed"));
}

TEST(HashFilesParallel, CancelledBeforeTheCallStartsNothing) {
    LogCapture capture;
    RecordingHook hook;
    const std::atomic<bool> cancel{true};
    // Paths that do not exist: any file that was started would yield a failed outcome.
    const auto outcomes = hash_files_parallel({info("/nonexistent/a"), info("/nonexistent/b")}, hook, cancel);
    EXPECT_TRUE(outcomes.empty());
    EXPECT_TRUE(hook.sorted_values().empty());
    EXPECT_TRUE(capture.has_message("Parallel hashing cancelled after 0 files"));
}

TEST(HashFilesParallel, CancelledDuringTheRunFinishesStartedFilesOnly) {
    TempDir dir;
    auto files = make_files(dir, 300);
    const auto input = files;
    LogCapture capture;
    std::atomic<bool> cancel{false};
    // The flag goes up at the fifth report, from inside the run. At least five outcomes must
    // therefore exist, and with 300 files the run should stop well before the end.
    RecordingHook hook(&cancel, 5);
    const auto outcomes = hash_files_parallel(std::move(files), hook, cancel);

    EXPECT_GE(outcomes.size(), 5U);
    EXPECT_LT(outcomes.size(), input.size());
    EXPECT_EQ(hook.sorted_values(), one_to(outcomes.size()));
    // outcomes keep input order
    std::size_t at = 0;
    // The index only moves forward through the input, so outcomes for inputs 0, 2 and 5 are found
    // in one pass. An outcome that comes too late in the list finds no match, pushes the index to
    // the end and fails the assertion.
    for (const auto& outcome : outcomes) {
        while (at < input.size() && input[at].path != outcome.file.path) ++at;
        ASSERT_LT(at, input.size()) << "out of order: " << outcome.file.path;
        EXPECT_TRUE(outcome.ok());
    }
    EXPECT_TRUE(capture.has_message("Parallel hashing cancelled after " + std::to_string(outcomes.size()) + " files"));
    EXPECT_TRUE(cancel.load());  // never cleared by the hasher
}

// The directory iterator holds a descriptor of its own while it counts, and that one is included.
// It adds the same amount to each call, so compare two counts and do not read one as an exact
// number.
std::size_t open_descriptors() {
    namespace fs = std::filesystem;
    return static_cast<std::size_t>(std::distance(fs::directory_iterator("/proc/self/fd"), fs::directory_iterator{}));
}

// Files of very different lengths (a few MiB down to empty) so lanes drain and refill unevenly.
std::vector<std::pair<FileInfo, std::string>> mixed_files(const TempDir& dir, std::size_t count) {
    // A fixed seed gives the same sizes on every run, so a failure can be repeated.
    std::mt19937 rng(5);
    std::vector<std::pair<FileInfo, std::string>> files;
    for (std::size_t i = 0; i < count; ++i) {
        std::size_t size = rng() % 70'000;
        // Files 3, 20, 37 and so on get from 1 MiB to just under 3 MiB, against less than 70,000
        // bytes for the ordinary ones.
        if (i % 17 == 3) size = (1U << 20) + rng() % (2U << 20);
        // This comes last so that empty wins where both rules match: file 258 leaves 3 when
        // divided by 17 and 5 when divided by 23, and ends up empty.
        if (i % 23 == 5) size = 0;
        const std::string data = random_bytes(size, static_cast<unsigned>(i));
        files.emplace_back(info(dir.write("m" + std::to_string(i), data), size), testing::reference_md5(data));
    }
    return files;
}

// Few files go one per worker on one stream, many go through the lanes; either way the
// outcomes, their order, the reports and the error texts must be the same.
TEST(HashFilesParallel, LanesAndSingleStreamKeepEveryPromise) {
    struct Case {
        std::size_t workers;
        std::size_t files;
    };
    const Case cases[] = {{2, 1}, {2, 4}, {1, 3}, {2, 120}, {1, 60}};
    TempDir dir;
    const auto all = mixed_files(dir, 120);
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.workers) + " workers, " + std::to_string(c.files) + " files");
        std::vector<FileInfo> files;
        for (std::size_t i = 0; i < c.files; ++i) files.push_back(all[i].first);
        files.back() = info(dir / "vanished", 10);
        const auto input = files;

        LogCapture capture;
        RecordingHook hook;
        const std::atomic<bool> cancel{false};
        const std::size_t descriptors_before = open_descriptors();
        std::vector<HashOutcome> outcomes;
        outcomes = hash_files_parallel(std::move(files), hook, cancel, {}, c.workers);

        EXPECT_EQ(open_descriptors(), descriptors_before);
        ASSERT_EQ(outcomes.size(), input.size());
        for (std::size_t i = 0; i + 1 < input.size(); ++i) {
            EXPECT_EQ(outcomes[i].file.path, input[i].path);
            EXPECT_EQ(outcomes[i].hash, all[i].second) << "size " << input[i].size;
        }
        EXPECT_EQ(outcomes.back().error, "File no longer exists: " + input.back().path);
        EXPECT_EQ(hook.sorted_values(), one_to(input.size()));
        EXPECT_TRUE(capture.has_message("Parallel hashing complete: " + std::to_string(input.size() - 1) +
                                        " succeeded, 1 failed"));
    }
}

TEST(HashFilesParallel, CancelMidBatchStopsStartingFilesInTheLanes) {
    TempDir dir;
    const auto all = mixed_files(dir, 400);
    std::vector<FileInfo> files;
    for (const auto& f : all) files.push_back(f.first);
    const std::size_t descriptors_before = open_descriptors();
    std::atomic<bool> cancel{false};
    constexpr std::uint64_t cancel_at = 10;
    RecordingHook hook(&cancel, cancel_at);
    std::vector<HashOutcome> outcomes;
    outcomes = hash_files_parallel(std::move(files), hook, cancel, {}, 2);

    EXPECT_EQ(open_descriptors(), descriptors_before);
    // Nothing more starts, and what was in flight stops at its next read with "Scan cancelled"
    // (a cancelled scan shows no results). At most every lane of both workers was busy, give or
    // take the other worker's report racing the flag.
    EXPECT_GE(outcomes.size(), cancel_at);
    EXPECT_LE(outcomes.size(), cancel_at + 2 * lanes::MAX_LANES + 1);
    EXPECT_EQ(hook.sorted_values(), one_to(outcomes.size()));
    std::size_t at = 0;
    for (const auto& outcome : outcomes) {
        while (at < all.size() && all[at].first.path != outcome.file.path) ++at;
        ASSERT_LT(at, all.size()) << "out of input order: " << outcome.file.path;
        if (!outcome.ok()) {
            EXPECT_EQ(outcome.error, "Scan cancelled");
        } else {
            EXPECT_EQ(outcome.hash, all[at].second);
        }
    }
}

// Cancelling inside one large file stops it at the next read, on one stream and in the lanes,
// and every byte read is counted as it is read, not when the file ends.
TEST(HashFilesParallel, CancelStopsAFileMidwayAndBytesAreCountedAsRead) {
    TempDir dir;
    const std::string big(8 << 20, 'b');
    class StopAfter : public ProgressHook {
    public:
        StopAfter(std::atomic<bool>& cancel, std::uint64_t after) : cancel_(cancel), after_(after) {}
        void report(std::uint64_t) override { ++files_; }
        void bytes_read(std::uint64_t count) override {
            if ((bytes_ += count) >= after_) cancel_.store(true);
        }
        std::atomic<std::uint64_t> bytes_{0};
        std::atomic<std::uint64_t> files_{0};

    private:
        std::atomic<bool>& cancel_;
        std::uint64_t after_;
    };
    for (const std::size_t count : {1UL, 40UL}) {
        SCOPED_TRACE(std::to_string(count) + " files");
        std::vector<FileInfo> files;
        for (std::size_t i = 0; i < count; ++i) files.push_back(info(dir.write("big" + std::to_string(i), big), big.size()));
        std::atomic<bool> cancel{false};
        StopAfter hook(cancel, 1 << 20);
        std::vector<HashOutcome> outcomes;
        outcomes = hash_files_parallel(files, hook, cancel, {}, 2);
        for (const auto& outcome : outcomes) EXPECT_EQ(outcome.error, "Scan cancelled");
        EXPECT_EQ(hook.files_.load(), outcomes.size());
        // A read in flight per file at most, far short of every byte.
        EXPECT_GE(hook.bytes_.load(), 1U << 20);
        EXPECT_LE(hook.bytes_.load(), (1U << 20) + (2 * lanes::MAX_LANES + 2) * HASH_BUFFER_SIZE);
    }
}

// procfs files show size 0 and stream on: /proc/self/pagemap yields hundreds of GiB. Both the
// single stream (one file) and the lanes (many) stop at the first byte past the walk's size.
TEST(HashFilesParallel, NoFileIsReadPastTheSizeTheWalkSaw) {
    if (::access("/proc/self/pagemap", R_OK) != 0) GTEST_SKIP() << "no /proc/self/pagemap here";
    class CountBytes : public ProgressHook {
    public:
        void report(std::uint64_t) override {}
        void bytes_read(std::uint64_t count) override { bytes += count; }
        std::atomic<std::uint64_t> bytes{0};
    };
    for (const std::size_t count : {1UL, 60UL}) {
        SCOPED_TRACE(std::to_string(count) + " files");
        const std::vector<FileInfo> files(count, info("/proc/self/pagemap", 0));
        CountBytes hook;
        const std::atomic<bool> cancel{false};
        std::vector<HashOutcome> outcomes;
        outcomes = hash_files_parallel(files, hook, cancel, {}, 2);
        ASSERT_EQ(outcomes.size(), count);
        for (const auto& outcome : outcomes) EXPECT_NE(outcome.error.find(CHANGED_DURING_SCAN), std::string::npos);
        EXPECT_LE(hook.bytes.load(), count * HASH_BUFFER_SIZE);
    }
}

// A failed stat is recorded as a test failure but does not stop the function, because a fatal
// assertion cannot be used where a value is returned. The zeroed struct keeps the stamp defined in
// that case.
FileStamp stamp_of(const std::string& path) {
    struct stat st {};
    EXPECT_EQ(::stat(path.c_str(), &st), 0) << path;
    return FileStamp::of(st);
}

// Digests taken beside the walk are not read again while their files keep the stamp taken with
// them: such a file finishes first with the digest given (a wrong one here, on purpose), is
// reported once and has its bytes counted. A file that was removed, or whose inode changed, since
// is read as usual. A run cancelled before it starts takes none.
TEST(HashFilesParallel, KnownDigestsFinishWithoutReadingWhileUnchanged) {
    TempDir dir;
    auto files = make_files(dir, 40);
    Md5Digest fake{};
    fake[0] = 0xab;
    FileStamp stale = stamp_of(files[33].path);
    stale.changed_nanoseconds ^= 1;
    const std::vector<KnownDigest> known = {{9, fake, stamp_of(files[9].path)}, {2, fake, stamp_of(files[2].path)},
                                            {33, fake, stale}};
    ::unlink(files[9].path.c_str());
    class Counting : public RecordingHook {
    public:
        void bytes_read(std::uint64_t count) override { bytes += count; }
        std::atomic<std::uint64_t> bytes{0};
    };
    std::uint64_t total = 0;
    for (const auto& f : files) total += f.size;

    for (const std::size_t workers : {1UL, 2UL}) {
        Counting hook;
        const std::atomic<bool> cancel{false};
        std::vector<HashOutcome> outcomes;
        outcomes = hash_files_parallel(files, hook, cancel, known, workers);
        ASSERT_EQ(outcomes.size(), files.size());
        for (std::size_t i = 0; i < files.size(); ++i) {
            if (i == 9) {
                EXPECT_EQ(outcomes[i].error, "File no longer exists: " + files[i].path);
                continue;
            }
            EXPECT_EQ(outcomes[i].hash, i == 2 ? to_hex(fake) : testing::reference_md5("file " + std::to_string(i % 7))) << i;
        }
        EXPECT_EQ(hook.sorted_values(), one_to(files.size()));
        EXPECT_EQ(hook.bytes.load(), total - files[9].size);
    }

    RecordingHook hook;
    const std::atomic<bool> cancelled{true};
    EXPECT_TRUE(hash_files_parallel(files, hook, cancelled, known).empty());
}

// A known digest is trusted only where the file's path, followed as opening follows it, still
// leads to the stamped inode. Here one folder was moved away and another put in its place holding
// a file of the same name and size, one file was replaced by a rename, and one folder is reached
// through a link. Only the untouched files keep their (wrong, on purpose) known digest.
TEST(HashFilesParallel, KnownDigestsAreTrustedOnlyWhereTheirPathLeadsToTheStampedFile) {
    TempDir dir;
    std::vector<FileInfo> files;
    std::vector<KnownDigest> known;
    Md5Digest fake{};
    fake[0] = 0xcd;
    for (const std::string folder : {"one", "two", "three"}) {
        dir.mkdir(folder);
        for (int i = 0; i < 3; ++i) {
            const std::string path = dir.write(folder + "/f" + std::to_string(i), folder + " " + std::to_string(i));
            known.push_back({static_cast<std::uint32_t>(files.size()), fake, stamp_of(path)});
            files.push_back(info(path, folder.size() + 2));
        }
    }
    dir.symlink("linked", "three");
    files[8].path = dir / "linked/f2";
    ASSERT_EQ(::rename((dir / "two").c_str(), (dir / "moved").c_str()), 0);
    dir.mkdir("two");
    dir.write("two/f1", "new 1");
    const std::string replacement = dir.write("replacement", "ONE 2");
    ASSERT_EQ(::rename(replacement.c_str(), files[2].path.c_str()), 0);

    const std::set<std::size_t> read_again = {2, 3, 4, 5};  // 3 and 5 are gone with their folder
    for (const std::size_t workers : {1UL, 3UL}) {
        RecordingHook hook;
        const std::atomic<bool> cancel{false};
        const auto outcomes = hash_files_parallel(files, hook, cancel, known, workers);
        ASSERT_EQ(outcomes.size(), files.size());
        for (std::size_t i = 0; i < files.size(); ++i) {
            SCOPED_TRACE(files[i].path);
            if (!read_again.contains(i)) {
                EXPECT_EQ(outcomes[i].hash, to_hex(fake));
            } else if (i == 3 || i == 5) {
                EXPECT_EQ(outcomes[i].error, "File no longer exists: " + files[i].path);
            } else {
                EXPECT_EQ(outcomes[i].hash, testing::reference_md5(i == 2 ? "ONE 2" : "new 1"));
            }
        }
    }
}

// A thread per share of the work: few files never get more threads than they are, many small
// files (system calls, not bytes) only a few, many bytes every core allowed, as long as each
// thread has a full lane set of files.
TEST(HashingThreads, FollowTheWork) {
    struct Case {
        std::size_t files;
        std::uint64_t bytes;
        std::size_t cores;
        std::size_t threads;
    };
    constexpr std::uint64_t GB = 1ULL << 30;
    const std::size_t width = lanes::lane_count(lanes::hashing_isa());
    const std::size_t lane_sets_of_40 = std::min<std::size_t>(15, (40 + width - 1) / width);
    for (const Case c : {Case{0, 0, 15, 1}, Case{10, 1000, 15, 1}, Case{1, 3 * GB, 15, 1},
                         Case{40, 5 * GB, 15, lane_sets_of_40}, Case{1'000'000, 3'000'000, 15, 6},
                         Case{1'000'000, 3'000'000, 2, 2}, Case{200'000, 5 * GB, 15, 15}, Case{5000, 0, 15, 5},
                         Case{200'000, 5 * GB, 0, 1}}) {
        SCOPED_TRACE(std::to_string(c.files) + " files, " + std::to_string(c.bytes) + " bytes, " +
                     std::to_string(c.cores) + " cores");
        EXPECT_EQ(hashing_threads(c.files, c.bytes, c.cores), c.threads);
    }
}

// Beside a walk: a file is handed over once its size has been met before (the first of that size
// then too); single sizes, empty files, links and files changed too recently are not, and a file
// that fails is left out.
TEST(HashingBesideWalk, DigestsOfFilesWhoseSizeWasMetBefore) {
    TempDir dir;
    std::vector<FileInfo> walked;
    std::map<std::size_t, std::string> expected;  // position -> digest
    // The position is taken after the push, so it is the index of the entry just added, the same
    // index the digests are later matched by.
    const auto add = [&](const std::string& name, const std::string& content, bool hashed) {
        walked.push_back(info(dir.write(name, content), content.size()));
        if (hashed) expected[walked.size() - 1] = testing::reference_md5(content);
    };
    // Sizes run from 100 to 249 and each occurs twice, 150 files apart. Files 0 and 150 are both
    // 100 bytes, but one is filled with 'a' and the other with 'u', so a digest attached to the
    // wrong twin is noticed.
    for (int i = 0; i < 300; ++i) add("twin" + std::to_string(i), std::string(100 + i % 150, 'a' + i % 26), true);
    add("lone", std::string(5000, 'l'), false);
    add("empty1", "", false);
    add("empty2", "", false);
    FileInfo link = info(dir.symlink("link", "twin0"), 5);
    link.kind = FileKind::Link;
    walked.push_back(link);
    walked.push_back(info(dir / "gone", 100));  // shares a size, but is not there

    struct Case {
        bool cancelled;
        std::int64_t trusted_before;  // the files were all just written
        bool hashes;
    };
    const std::int64_t now = std::time(nullptr);
    // The files were written moments ago, so a limit 60 seconds ahead accepts them and one 60
    // seconds back rejects them all as too recent. The middle case has acceptable times but starts
    // cancelled.
    for (const Case c : {Case{false, now + 60, true}, Case{true, now + 60, false}, Case{false, now - 60, false}}) {
        std::atomic<bool> cancel{c.cancelled};
        HashingBesideWalk beside(cancel, c.trusted_before);
        std::vector<FileInfo> listed;
        // The list grows by one entry per call, as it would during a walk, so a file can be judged
        // only against those before it. Growth may move the elements, so an address into the list
        // does not hold beyond the next push.
        for (const auto& f : walked) {
            listed.push_back(f);
            // Zeroed for every entry because lstat fails for the missing file and would otherwise
            // leave the struct undefined.
            struct stat st {};
            ::lstat(f.path.c_str(), &st);
            beside.listed(listed, listed.size() - 1, st);
        }
        std::map<std::size_t, std::string> got;
        for (const auto& d : beside.finish()) {
            // A failed insertion means that the same index was delivered twice. The map also makes
            // the order in which digests arrive irrelevant to the comparison.
            EXPECT_TRUE(got.emplace(d.index, to_hex(d.digest)).second);
            // The stamp delivered with a digest must equal one taken now, as nothing has touched
            // the file in between.
            EXPECT_EQ(d.stamp, stamp_of(walked[d.index].path));
        }
        // Every handed-over file fits the slots here, so every one is hashed.
        const std::map<std::size_t, std::string> none;
        EXPECT_EQ(got, c.hashes ? expected : none);
    }
}

// With nothing to hash, completion wins over the flag. Two paths with the flag raised log a
// cancelled run, whereas an empty list logs a complete one with zero counts.
TEST(HashFilesParallel, EmptyInputCompletesEvenWhenCancelled) {
    LogCapture capture;
    RecordingHook hook;
    const std::atomic<bool> cancel{true};
    EXPECT_TRUE(hash_files_parallel({}, hook, cancel).empty());
    EXPECT_TRUE(capture.has_message("Parallel hashing complete: 0 succeeded, 0 failed"));
}

// One worker per core the process may run on, as taskset or a cpuset leaves it: not per core the
// machine has. Narrowed on a thread of its own, which the affinity call changes alone.
TEST(HashFilesParallel, WorkersFollowTheCpuAffinity) {
    cpu_set_t allowed;
    CPU_ZERO(&allowed);
    ASSERT_EQ(::sched_getaffinity(0, sizeof allowed, &allowed), 0);
    EXPECT_EQ(hashing_workers(), static_cast<std::size_t>(CPU_COUNT(&allowed)));
    std::size_t narrowed = 0;
    std::thread([&] {
        cpu_set_t one;
        CPU_ZERO(&one);
        for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu) {
            if (CPU_ISSET(cpu, &allowed)) {
                CPU_SET(cpu, &one);
                break;
            }
        }
        if (::sched_setaffinity(0, sizeof one, &one) == 0) narrowed = hashing_workers();
    }).join();
    EXPECT_EQ(narrowed, 1U);
}

}  // namespace
}  // namespace pairwick
