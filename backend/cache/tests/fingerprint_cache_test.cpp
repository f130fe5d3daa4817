// The fingerprint cache on small real trees: what it answers decides what is read, so every test
// watches the files handed to hashing.
#include <fcntl.h>
#include <sys/mount.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <limits>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <sqlite3.h>

#include "cache/fingerprint_cache.hpp"
#include "commands/scan_command.hpp"
#include "duplicates/duplicates.hpp"
#include "scanner/scanner.hpp"
#include "test_support.hpp"

namespace pairwick::cache {
namespace {

using pairwick::testing::LogCapture;
using pairwick::testing::TempDir;

// The latest time there is, used as the trust bound: files a test wrote a moment ago are stored
// too, which the default bound of two seconds before now would refuse.
constexpr std::int64_t TRUST_ALL = std::numeric_limits<std::int64_t>::max();

// candidates[i] and keys[i] belong to the same file; lookup takes the two side by side.
struct Walked {
    std::vector<FileInfo> candidates;
    std::vector<FileKey> keys;
};

// Each key comes from the stat result the walk hands over, filed under the file's position in the
// listing. The positions that survive the size filter then pick out their keys, which keeps the
// keys in step with the candidates.
Walked walk(const std::string& root) {
    WalkKeys keys;
    ScanOptions options;
    options.root_paths = {root};
    auto walked = scan_files(options, [&](const std::vector<FileInfo>&, std::size_t position, const struct stat& st) {
        keys.listed(position, st);
    });
    EXPECT_TRUE(walked.ok());
    // A file whose size no other file shares cannot have a duplicate and drops out here.
    auto sized = sized_candidates(std::move(walked.value().files));
    auto candidate_keys = std::move(keys).of_candidates(sized.positions);
    return Walked{std::move(sized.files), std::move(candidate_keys)};
}

// Reported to from the hashing threads.
class NoProgress final : public ProgressHook {
public:
    NoProgress() = default;
    // Atomics cannot be copied, and Scanned, which holds this hook, is returned by value, so the
    // copy is written out as a snapshot of the three counters. Declaring it takes away the
    // implicit default constructor, hence the one above.
    NoProgress(const NoProgress& other)
        : last(other.last.load()), read(other.read.load()), to_read(other.to_read.load()) {}
    // A failed exchange reloads `seen`. With `last` at 5, a late report of 3 ends the loop at
    // once, while one of 7 tries again until it is stored or another thread has gone past it.
    void report(std::uint64_t processed) override {
        // The threads report in any order: keep the furthest.
        for (auto seen = last.load(); processed > seen && !last.compare_exchange_weak(seen, processed);) {
        }
    }
    void bytes_read(std::uint64_t count) override { read += count; }
    // Set, not added: a later total replaces the earlier one, while read sums up every count it is
    // given.
    void bytes_to_read(std::uint64_t total) override { to_read = total; }
    std::atomic<std::uint64_t> last{0};
    std::atomic<std::uint64_t> read{0};
    std::atomic<std::uint64_t> to_read{0};
};

// Hashes for real and remembers every path it was handed.
struct RecordingHash {
    std::vector<std::string> received;
    std::function<void()> after_each = [] {};

    // The step keeps a pointer to this object, so the recorder must outlive it. `received` grows
    // over all calls, so it holds the files of every slice and not just the last.
    HashStep step() {
        return [this](std::vector<FileInfo> files, ProgressHook& progress, const std::atomic<bool>& cancel,
                      std::vector<KnownDigest> known, std::vector<HeadStart> heads) {
            for (const auto& file : files) received.push_back(file.path);
            auto outcomes = hash_files_parallel(std::move(files), progress, cancel, std::move(known), hashing_workers(),
                                                std::move(heads));
            // Runs once the slice is hashed but before its outcomes go back to the caller, which
            // lets a test act between hashing and storing.
            after_each();
            return outcomes;
        };
    }
};

// Compares ends for real and remembers every path whose ends it was asked to compare, and those
// among them whose ends it was not given.
struct RecordingEnds {
    std::vector<std::string> received;
    std::vector<std::string> to_read;

    EndsStep step() {
        return [this](std::vector<FileInfo> files, ProgressHook& progress, const std::atomic<bool>& cancel,
                      std::vector<KnownEnds> known) {
            // Relies on `known` being in rising index order: `given` moves on only when its index
            // is reached. With known indexes 1 and 3, files 1 and 3 count as given and files 0 and
            // 2 do not.
            auto given = known.begin();
            for (std::uint32_t i = 0; i < files.size(); ++i) {
                received.push_back(files[i].path);
                if (given != known.end() && given->index == i) {
                    ++given;
                } else if (files[i].size > HASH_BUFFER_SIZE) {
                    // Only files larger than HASH_BUFFER_SIZE are listed; one of exactly that size
                    // is not.
                    to_read.push_back(files[i].path);
                }
            }
            // `files` and `known` may be moved only now: the loop above reads both, and its
            // iterator points into `known`.
            return compare_ends(std::move(files), progress, cancel, hashing_workers(), ENDS_BLOCK, DiskMode::Ssd,
                                std::move(known));
        };
    }
};

// The identity is a fixed name, so these tests do not depend on whether the temporary folder's
// file system has a stable one. A trusted_before of nullopt selects the default bound. The check
// is an EXPECT because gtest's ASSERT macros need a function returning void.
std::unique_ptr<FingerprintCache> open_cache(const std::string& file,
                                             std::optional<std::int64_t> trusted_before = TRUST_ALL) {
    auto store = FingerprintStore::open(file);
    EXPECT_NE(store, nullptr);
    return std::make_unique<FingerprintCache>(
        std::move(store), [](dev_t, const std::string&) { return std::optional<std::string>("test-fs"); }, trusted_before);
}

struct Scanned {
    std::vector<HashOutcome> outcomes;
    std::vector<std::string> read;           // handed to hashing whole
    std::vector<std::string> ends_compared;  // handed to the ends pass
    std::vector<std::string> ends_read;      // those of them without their ends stored
    std::size_t candidates = 0;
    NoProgress progress;
};

// One full scan: lookup parts the files the store knows from the rest, settle_by_ends takes out
// those whose ends match no other's, and hash_unknown reads what is left and stores it. The store
// is opened and closed within the call, so a second call on the same path sees only what was
// written, as a new run of the program would.
Scanned scan_with_cache(const std::string& root, const std::string& store,
                        std::optional<std::int64_t> trusted_before = TRUST_ALL) {
    auto cache = open_cache(store, trusted_before);
    auto walked = walk(root);
    Scanned scanned;
    // Counted before the move below empties the vector.
    scanned.candidates = walked.candidates.size();
    RecordingEnds ends;
    RecordingHash hash;
    const std::atomic<bool> cancel{false};
    auto looked = settle_by_ends(cache->lookup(std::move(walked.candidates), std::move(walked.keys)), scanned.progress,
                                 cancel, ends.step());
    scanned.outcomes = hash_unknown(*cache, std::move(looked), scanned.progress, cancel, {}, hash.step());
    scanned.read = std::move(hash.received);
    scanned.ends_compared = std::move(ends.received);
    scanned.ends_read = std::move(ends.to_read);
    return scanned;
}

// A failed file shows its error where its hash would be, so comparing two scans also notices a
// file that failed in just one of them.
std::vector<std::pair<std::string, std::string>> path_and_hash(const std::vector<HashOutcome>& outcomes) {
    std::vector<std::pair<std::string, std::string>> out;
    for (const auto& outcome : outcomes) out.emplace_back(outcome.file.path, outcome.ok() ? outcome.hash : outcome.error);
    return out;
}

// Six files, three pairs: a/x a/y, b/x b/y, c/x c/y.
void three_pairs(const TempDir& tree) {
    // The content is the folder's name, a single byte, so all six files share one size and are
    // candidates, while only the two in one folder match.
    for (const char* folder : {"a", "b", "c"}) {
        for (const char* name : {"x", "y"}) tree.write(std::string(folder) + "/" + name, folder);
    }
}

TEST(FingerprintCache, UnchangedFilesAreNeverHandedToHashingAndKeepTheirPlace) {
    TempDir tree;
    TempDir home;
    tree.write("a/one", "same");
    tree.write("b/two", "same");
    tree.write("c/three", "diff");
    tree.write("d/alone", "a size of its own");
    const std::string store = home / "fingerprints.sqlite";

    const auto first = scan_with_cache(tree.path(), store);
    // "same" and "diff" are both four bytes long, so those three files are candidates. The fourth
    // file shares its size with none and is never read, which makes three reads of four files.
    EXPECT_EQ(first.read.size(), 3U);
    const auto again = scan_with_cache(tree.path(), store);
    EXPECT_TRUE(again.read.empty());
    EXPECT_EQ(path_and_hash(again.outcomes), path_and_hash(first.outcomes));

    // One file rewritten: only it is read, and the outcomes stay in the walk's order.
    std::filesystem::remove(tree / "c/three");
    // Still four bytes, so the file stays a candidate; what no longer matches its stored row is
    // the key.
    tree.write("c/three", "same");
    const auto after_edit = scan_with_cache(tree.path(), store);
    EXPECT_EQ(after_edit.read, std::vector<std::string>{tree / "c/three"});
    ASSERT_EQ(after_edit.outcomes.size(), 3U);
    for (std::size_t i = 0; i < 3; ++i) EXPECT_EQ(after_edit.outcomes[i].file.path, first.outcomes[i].file.path);
    EXPECT_EQ(after_edit.outcomes[2].hash, pairwick::testing::reference_md5("same"));
}

// Files larger than one read whose ends no other file of their size shares are settled by their
// ends, as without the cache, and stored with them alone; files hashed whole are stored with
// their MD5 and ends. A rescan compares every such file by its stored ends and reads nothing; a
// new file of their size is compared with them, and one stored with its ends alone goes on whole
// once a new file's ends match its own.
TEST(FingerprintCache, FilesTheCacheDoesNotKnowAreComparedByTheirEndsFirst) {
    TempDir tree;
    TempDir home;
    // Well above HASH_BUFFER_SIZE, so RecordingEnds lists these files when their ends are not
    // given.
    const std::size_t big = 3 * HASH_BUFFER_SIZE;
    const std::string pair(big, 'p');
    tree.write("pair/one", pair);
    tree.write("pair/two", pair);
    // Same size as each other, different first bytes.
    tree.write("odd/one", "1" + std::string(big + 100, 'o'));
    // At big + 101 bytes these two never share a size with the pair files of big bytes, so the two
    // sets are not compared with each other.
    tree.write("odd/two", "2" + std::string(big + 100, 'o'));
    const std::string store = home / "fingerprints.sqlite";
    const auto sorted = [](std::vector<std::string> paths) {
        std::sort(paths.begin(), paths.end());
        return paths;
    };
    // Only paths are kept, in the order find_duplicates gives them, so comparing two results asks
    // for the same order of groups and files as well as the same members.
    const auto groups = [](const std::vector<HashOutcome>& outcomes) {
        std::vector<HashedFile> hashed(outcomes.begin(), outcomes.end());
        std::vector<std::vector<std::string>> out;
        for (const auto& group : find_duplicates(std::move(hashed))) {
            out.emplace_back();
            for (const auto& file : group.files) out.back().push_back(file.path);
        }
        return out;
    };
    struct Scan {
        const char* name;
        std::vector<std::string> read;
        std::vector<std::string> ends_compared;
        std::vector<std::string> ends_read;
    };
    // Each call scans the tree as it stands and adds to the one store, so the calls below depend
    // on their order: what one expects rests on what the ones before it stored.
    const auto check = [&](const Scan& expected) {
        SCOPED_TRACE(expected.name);
        const auto scanned = scan_with_cache(tree.path(), store);
        EXPECT_EQ(sorted(scanned.read), sorted(expected.read));
        EXPECT_EQ(sorted(scanned.ends_compared), sorted(expected.ends_compared));
        EXPECT_EQ(sorted(scanned.ends_read), sorted(expected.ends_read));
        // Progress is one story: every candidate ends counted, and every byte it announced read.
        EXPECT_EQ(scanned.progress.last.load(), scanned.candidates);
        EXPECT_EQ(scanned.progress.read.load(), scanned.progress.to_read.load());
        // The same groups as a scan without the cache.
        NoProgress progress;
        const std::atomic<bool> cancel{false};
        auto walked = walk(tree.path());
        // Nothing from here on opens the store, so a wrong row in it can upset only one side of
        // the comparison.
        auto ends = compare_ends(std::move(walked.candidates), progress, cancel);
        EXPECT_EQ(groups(scanned.outcomes),
                  groups(hash_files_parallel(std::move(ends.files), progress, cancel, {}, hashing_workers(),
                                             std::move(ends.heads))));
    };

    const std::vector<std::string> first_four = {tree / "pair/one", tree / "pair/two", tree / "odd/one", tree / "odd/two"};
    // The pair's ends match, so both files go on to be hashed whole; the odd files differ in their
    // first byte and stop after the ends pass.
    check({"first scan", {tree / "pair/one", tree / "pair/two"}, first_four, first_four});
    // The pair's MD5s answer at once and no other file of its size is in question, so it does not
    // reach the ends pass. The odd files have no MD5 stored and must be compared again, from their
    // stored ends.
    check({"rescan: the pair from the cache, the odd files by their stored ends", {}, {tree / "odd/one", tree / "odd/two"}, {}});
    tree.write("pair/new", pair);
    // Dropping one p and adding an o keeps the size and the start of the file but changes its last
    // byte.
    tree.write("pair/other", pair.substr(1) + "o");
    const std::vector<std::string> six = {tree / "pair/one", tree / "pair/two", tree / "pair/new",
                                          tree / "pair/other", tree / "odd/one", tree / "odd/two"};
    // The new files bring the stored pair back into the ends pass, though with its ends given, so
    // only the new files have theirs read. pair/new matches and is hashed whole; pair/other does
    // not match and is settled.
    check({"a new copy of the pair, and a file of its size with another end", {tree / "pair/new"}, six,
           {tree / "pair/new", tree / "pair/other"}});
    // pair/other is now stored with its ends alone, so its whole size group is compared again,
    // this time from the store for all six files.
    check({"rescan", {}, six, {}});
    tree.write("odd/three", "1" + std::string(big + 100, 'o'));
    auto seven = six;
    seven.push_back(tree / "odd/three");
    // odd/three copies odd/one, whose row has no MD5, so both must be read whole. odd/two still
    // differs at its first byte and stays settled by its ends.
    check({"a copy of a file stored with its ends alone", {tree / "odd/one", tree / "odd/three"}, seven,
           {tree / "odd/three"}});
    check({"rescan after it", {}, seven, {}});
}

// A file stored with its ends alone is compared with every file of its size in the scan, the
// cache's files stored with their MD5 alone among them: here `e` was settled in a scan of x
// alone, and its copy y/c was hashed whole without its ends compared.
TEST(FingerprintCache, AFileSettledBeforeIsComparedWithTheCachesFilesOfItsSize) {
    TempDir tree;
    TempDir home;
    const std::size_t big = 3 * HASH_BUFFER_SIZE;
    // All four files are big + 1 bytes long and differ only in their first letter, except y/c,
    // which is an exact copy of x/e.
    const std::string content = "e" + std::string(big, 'e');
    tree.write("x/e", content);
    tree.write("x/f", "f" + std::string(big, 'e'));
    tree.write("y/c", content);
    tree.write("y/d", "d" + std::string(big, 'e'));
    const std::string store = home / "fingerprints.sqlite";
    // x/e and x/f differ at once, so both are settled by their ends and neither gets an MD5.
    EXPECT_TRUE(scan_with_cache(tree / "x", store).read.empty());
    {
        // Going straight from lookup to hash_unknown leaves out settle_by_ends, so y/c and y/d are
        // stored with an MD5 and no ends. The block closes this cache before the next scan opens
        // the store.
        auto cache = open_cache(store);
        auto walked = walk(tree / "y");
        RecordingHash hash;
        NoProgress progress;
        const std::atomic<bool> cancel{false};
        (void)hash_unknown(*cache, cache->lookup(std::move(walked.candidates), std::move(walked.keys)), progress, cancel,
                           {}, hash.step());
        ASSERT_EQ(hash.received.size(), 2U);
    }
    const auto both = scan_with_cache(tree.path(), store);
    // y/c already has its MD5; x/e has only ends, and once these match those of y/c it must be
    // read whole to tell whether the two are copies.
    EXPECT_EQ(both.read, std::vector<std::string>{tree / "x/e"});
    // The y files have no ends stored, so theirs are read for the comparison; the x files bring
    // their own. The list is compared unsorted, so the order counts too.
    std::vector<std::string> expected_read = {tree / "y/c", tree / "y/d"};
    EXPECT_EQ(both.ends_read, expected_read);
    std::vector<std::string> same;
    for (const auto& outcome : both.outcomes) {
        if (outcome.hash == pairwick::testing::reference_md5(content)) same.push_back(outcome.file.path);
    }
    std::sort(same.begin(), same.end());
    EXPECT_EQ(same, (std::vector<std::string>{tree / "x/e", tree / "y/c"}));
}

// A store of the layout before ends were kept is made again quietly: its rows could not tell a
// file settled by its ends.
TEST(FingerprintCache, AStoreOfTheEarlierLayoutIsMadeAgainWithoutAWarning) {
    TempDir tree;
    TempDir home;
    three_pairs(tree);
    const std::string store = home / "fingerprints.sqlite";
    (void)scan_with_cache(tree.path(), store);
    {
        sqlite3* db = nullptr;
        ASSERT_EQ(sqlite3_open(store.c_str(), &db), SQLITE_OK);
        // The rows stay as they are: the changed layout number alone makes the next opening take
        // the store for the earlier one.
        EXPECT_EQ(sqlite3_exec(db, "PRAGMA user_version=1", nullptr, nullptr, nullptr), SQLITE_OK);
        sqlite3_close(db);
    }
    const LogCapture log("warn");
    EXPECT_EQ(scan_with_cache(tree.path(), store).read.size(), 6U);
    EXPECT_TRUE(log.lines().empty());
    // The six files hashed by the scan before are found again, so the store made anew also keeps
    // rows.
    EXPECT_TRUE(scan_with_cache(tree.path(), store).read.empty());
}

TEST(FingerprintCache, ADifferenceInAnyKeyFieldIsAMiss) {
    TempDir home;
    // The times do not end in whole seconds, so a store that rounded them would already fail the
    // case where nothing changed.
    const FileKey stored{7, 1000, 4, 1'700'000'000'123'456'789, 1'700'000'000'987'654'321};
    {
        auto store = FingerprintStore::open(home / "fingerprints.sqlite");
        ASSERT_NE(store, nullptr);
        const auto fs = store->fs_number("fs-a");
        ASSERT_TRUE(fs);
        ASSERT_TRUE(store->put(std::vector<StoredFingerprint>{{*fs, stored, Md5Digest{1, 2, 3}}}));
    }
    struct Case {
        const char* name;
        std::function<void(FileKey&)> change;
        const char* fs_uuid = "fs-a";
    };
    const Case cases[] = {
        {"nothing changed", [](FileKey&) {}},
        {"another file system", [](FileKey&) {}, "fs-b"},
        {"inode", [](FileKey& k) { ++k.inode; }},
        {"size", [](FileKey& k) { ++k.size; }},
        {"modification time, by a nanosecond", [](FileKey& k) { ++k.modified_ns; }},
        {"change time, by a nanosecond", [](FileKey& k) { ++k.changed_ns; }},
    };
    for (const auto& c : cases) {
        // Asked of the store, and of its rows read beside the walk.
        for (const bool read_beside : {false, true}) {
            SCOPED_TRACE(std::string(c.name) + (read_beside ? ", rows read beside the walk" : ""));
            // Declared before the cache, and so destroyed after it: the identity function handed
            // to the cache holds a reference to this string.
            const std::string uuid = c.fs_uuid;
            FingerprintCache cache(FingerprintStore::open(home / "fingerprints.sqlite"),
                                   [&](dev_t, const std::string&) { return std::optional<std::string>(uuid); }, TRUST_ALL);
            FileKey key = stored;
            c.change(key);
            FileInfo file;
            file.path = "/f";
            file.size = key.size;
            if (read_beside) {
                struct stat metadata {};
                // The same device number as the key's, so the rows read ahead are those of the
                // file system the lookup then asks about.
                metadata.st_dev = static_cast<dev_t>(key.device);
                cache.prefetch(metadata, file);
            }
            const auto looked = cache.lookup({file}, {key});
            // Only the unchanged key may be found. The string_view makes this a comparison of
            // text; == between two const char pointers would compare addresses.
            EXPECT_EQ(looked.found.size(), std::string_view(c.name) == "nothing changed" ? 1U : 0U);
        }
    }
}

TEST(FingerprintCache, AnEditThatPutsBackSizeAndModificationTimeIsStillSeen) {
    TempDir tree;
    TempDir home;
    const std::string edited = tree.write("one", "first");
    tree.write("two", "first");
    const std::string store = home / "fingerprints.sqlite";
    ASSERT_EQ(scan_with_cache(tree.path(), store).read.size(), 2U);

    struct stat before {};
    ASSERT_EQ(::stat(edited.c_str(), &before), 0);
    // "first" and "later" are both five bytes, and truncating in place keeps the inode, so neither
    // the size nor the inode tells of the edit.
    std::ofstream(edited, std::ios::binary | std::ios::trunc) << "later";
    const struct timespec times[2] = {before.st_atim, before.st_mtim};
    // This puts the modification time back but itself moves the change time, the one field left
    // that gives the edit away.
    ASSERT_EQ(::utimensat(AT_FDCWD, edited.c_str(), times, 0), 0);

    const auto again = scan_with_cache(tree.path(), store);
    EXPECT_EQ(again.read, std::vector<std::string>{edited});
    ASSERT_EQ(again.outcomes.size(), 2U);
    EXPECT_EQ(again.outcomes[0].hash, pairwick::testing::reference_md5("later"));
}

TEST(FingerprintCache, FilesChangedJustBeforeTheScanAreNotStored) {
    TempDir tree;
    TempDir home;
    tree.write("one", "fresh");
    tree.write("two", "fresh");
    const std::string store = home / "fingerprints.sqlite";
    // By default only files whose inode changed two seconds before now or earlier are stored.
    (void)scan_with_cache(tree.path(), store, std::nullopt);
    // This scan would accept any stored row, so two reads mean that the first scan left none.
    EXPECT_EQ(scan_with_cache(tree.path(), store).read.size(), 2U);
}

TEST(FingerprintCache, ACancelledScanKeepsTheSlicesItFinishedAndTheNextResumes) {
    TempDir tree;
    TempDir home;
    three_pairs(tree);
    const std::string store = home / "fingerprints.sqlite";
    std::atomic<bool> cancel{false};
    {
        auto cache = open_cache(store);
        auto walked = walk(tree.path());
        RecordingHash hash;
        // Raised after the first two files are hashed but before their outcomes are stored, so the
        // slice in hand must still be kept although the scan is already cancelled.
        hash.after_each = [&] { cancel = true; };  // the user cancels during the first slice
        NoProgress progress;
        const auto outcomes = hash_unknown(*cache, cache->lookup(std::move(walked.candidates), std::move(walked.keys)),
                                           progress, cancel, {}, hash.step(), SliceBound{2, 1U << 20});
        // Six files in slices of two would make three slices; after the first no other is started,
        // and its two outcomes are all that comes back.
        EXPECT_EQ(hash.received.size(), 2U);
        EXPECT_EQ(outcomes.size(), 2U);
    }
    const auto resumed = scan_with_cache(tree.path(), store);
    // Four files are read and six outcomes returned: the two missing reads were answered by the
    // cancelled scan's slice.
    EXPECT_EQ(resumed.read.size(), 4U);
    EXPECT_EQ(resumed.outcomes.size(), 6U);
}

// Two scans starting at once on a cache not made yet (the window and pairwick-cli) both get it.
TEST(FingerprintCache, ScansMakingANewStoreAtOnceAllOpenIt) {
    constexpr int SCANS = 8;
    // Each round needs a new folder, because only processes that find no store there yet can
    // collide over making it.
    for (int round = 0; round < 5; ++round) {
        TempDir home;
        const std::string store = home / "fingerprints.sqlite";
        std::vector<pid_t> children;
        for (int i = 0; i < SCANS; ++i) {
            const pid_t child = ::fork();
            ASSERT_GE(child, 0);
            // The exit code is the child's one way to report, since a gtest failure noted in the
            // child would not reach the parent. _exit runs no destructors, so the child does not
            // delete the temporary folder the others still use.
            if (child == 0) ::_exit(FingerprintStore::open(store) != nullptr ? 0 : 1);
            children.push_back(child);
        }
        int opened = 0;
        for (const pid_t child : children) {
            int status = 0;
            ::waitpid(child, &status, 0);
            // A child ended by a signal has no exit status to read and counts as one that did not
            // open the store.
            if (WIFEXITED(status) && WEXITSTATUS(status) == 0) ++opened;
        }
        EXPECT_EQ(opened, SCANS) << "round " << round;
    }
}

// A scan killed outright (no chance to clean up) keeps the slices it had written.
TEST(FingerprintCache, AKilledScanKeepsTheSlicesItWrote) {
    TempDir tree;
    TempDir home;
    three_pairs(tree);
    const std::string store = home / "fingerprints.sqlite";
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        ::prctl(PR_SET_PDEATHSIG, SIGKILL);  // never outlives a test that failed before its kill
        // Opened after the fork, in the child itself: an SQLite connection must not be carried
        // over into another process.
        auto cache = open_cache(store);
        auto walked = walk(tree.path());
        int slices = 0;
        const HashStep hang_on_the_second = [&](std::vector<FileInfo> files, ProgressHook& progress,
                                                const std::atomic<bool>& cancel, std::vector<KnownDigest> known,
                                                std::vector<HeadStart>) {
            // Stops the child in the middle of a scan, with the first slice behind it and the
            // second never finished, until the parent kills it.
            if (++slices == 2) ::pause();
            return hash_files_parallel(std::move(files), progress, cancel, std::move(known));
        };
        NoProgress progress;
        const std::atomic<bool> cancel{false};
        (void)hash_unknown(*cache, cache->lookup(std::move(walked.candidates), std::move(walked.keys)), progress, cancel,
                           {}, hang_on_the_second, SliceBound{2, 1U << 20});
        ::_exit(0);
    }
    // Killed once its first slice is in the store.
    std::size_t found = 0;
    // Up to 200 turns with 50 ms before each look, about ten seconds in all, so a child that never
    // stores anything fails the check below and does not hang the test.
    for (int wait = 0; wait < 200 && found < 2; ++wait) {
        ::usleep(50'000);
        auto cache = open_cache(store);
        auto walked = walk(tree.path());
        // Only a lookup, with no hash_unknown after it, so the waiting parent adds no rows that
        // could be taken for the child's.
        found = cache->lookup(std::move(walked.candidates), std::move(walked.keys)).found.size();
    }
    ::kill(child, SIGKILL);
    ::waitpid(child, nullptr, 0);
    EXPECT_EQ(found, 2U);
    EXPECT_EQ(scan_with_cache(tree.path(), store).read.size(), 4U);
}

// Damage SQLite sees, wherever it is, drops the store: the scan reads everything, and warns.
TEST(FingerprintCache, ADamagedStoreIsDroppedWithAWarning) {
    struct Case {
        const char* name;
        std::function<void(const std::string&)> damage;
    };
    const Case cases[] = {
        {"not a database", [](const std::string& file) { std::ofstream(file, std::ios::trunc) << "garbage, not a store"; }},
        {"pages overwritten in the middle",
         [](const std::string& file) {
             std::fstream out(file, std::ios::in | std::ios::out | std::ios::binary);
             // Opened for both reading and writing, the file keeps its length and the rest of its
             // content. Bytes 12,288 to 45,055 are overwritten; the header at the very start stays
             // whole, so the file still looks like an SQLite database.
             out.seekp(3 * 4096);
             const std::string noise(8 * 4096, '\xa5');
             out.write(noise.data(), static_cast<std::streamsize>(noise.size()));
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir tree;
        TempDir home;
        // Each content appears twice, as in f0 and f1000, so all 2000 files are candidates. At
        // about 100 bytes a row they also make the store longer than the stretch overwritten
        // above.
        for (int i = 0; i < 2000; ++i) tree.write("f" + std::to_string(i), std::to_string(i % 1000));
        const std::string store = home / "fingerprints.sqlite";
        ASSERT_TRUE(scan_with_cache(tree.path(), store).read.size() > 1000U);
        c.damage(store);

        const LogCapture log("warn");
        const auto damaged = scan_with_cache(tree.path(), store);
        // As many reads as outcomes: not one answer was taken from the damaged store.
        EXPECT_EQ(damaged.read.size(), damaged.outcomes.size());
        bool warned = false;
        for (const auto& line : log.lines()) warned = warned || line.find("is damaged") != std::string::npos;
        EXPECT_TRUE(warned);
        for (const auto& outcome : damaged.outcomes) ASSERT_TRUE(outcome.ok()) << outcome.error;
        // The next scan starts a new store.
        (void)scan_with_cache(tree.path(), store);
        EXPECT_TRUE(scan_with_cache(tree.path(), store).read.empty());
    }
}

TEST(FingerprintCache, AFullDiskLosesOnlyTheBatchInHand) {
    TempDir home;
    const std::string mount_point = home.mkdir("small");
    if (::mount("tmpfs", mount_point.c_str(), "tmpfs", 0, "size=256k") != 0) {
        GTEST_SKIP() << "a small tmpfs cannot be mounted here (needs root)";
    }
    // Unmounts on every way out, the early return of a failed ASSERT included. Being declared
    // after `home`, it runs before the temporary folder is removed, and the inner blocks have
    // closed the store by then, since an open file would keep the mount busy.
    struct Unmount {
        std::string at;
        ~Unmount() { EXPECT_EQ(::umount(at.c_str()), 0); }
    } unmount{mount_point};
    const std::string file = mount_point + "/fingerprints.sqlite";
    const auto row = [](std::uint64_t inode) { return StoredFingerprint{1, FileKey{1, inode, 10, 1, 1}, Md5Digest{7}}; };
    {
        auto store = FingerprintStore::open(file);
        ASSERT_NE(store, nullptr);
        ASSERT_EQ(store->fs_number("fs"), 1);
        ASSERT_TRUE(store->put(std::vector<StoredFingerprint>{row(1), row(2)}));
        {
            std::ofstream filler(mount_point + "/filler", std::ios::binary);
            const std::string block(4096, 'x');
            // Runs until a write fails, which is when the small file system is full.
            while (filler.write(block.data(), block.size())) {
            }
        }
        std::vector<StoredFingerprint> batch;
        // These 19,900 rows need some 2 MB, far more than the 256 KiB of the whole mount, so the
        // transaction cannot fit whatever room the filler left.
        for (std::uint64_t inode = 100; inode < 20'000; ++inode) batch.push_back(row(inode));
        const LogCapture log("warn");
        EXPECT_FALSE(store->put(batch));
        EXPECT_FALSE(store->usable());
    }
    // Gives the space back, so that the second opening tests which rows were kept and not how a
    // full disk is met.
    std::filesystem::remove(mount_point + "/filler");
    {
        auto store = FingerprintStore::open(file);
        ASSERT_NE(store, nullptr);
        const auto fs = store->fs_number("fs");
        ASSERT_EQ(fs, 1);
        EXPECT_TRUE(store->find(*fs, row(1).key));
        // The first and the last row of the refused batch are both looked for: a transaction kept
        // in part would show at one of its ends.
        EXPECT_FALSE(store->find(*fs, row(100).key));
        EXPECT_FALSE(store->find(*fs, row(19'999).key));
    }
}

TEST(FingerprintStore, DropsTheOldestRowsBeyondItsBound) {
    TempDir home;
    const std::string file = home / "fingerprints.sqlite";
    const auto row = [](std::uint64_t inode) { return StoredFingerprint{1, FileKey{1, inode, 10, 1, 1}, Md5Digest{7}}; };
    // Three scans write inodes 0 and 1, 2 and 3, then 4 and 5 against a bound of four. After the
    // third there are six rows, so the two oldest go. The store is opened anew each time because a
    // generation belongs to one opened store, starting with its first write.
    for (std::uint64_t scan = 0; scan < 3; ++scan) {
        auto store = FingerprintStore::open(file, 4);
        ASSERT_EQ(store->fs_number("fs"), 1);
        ASSERT_TRUE(store->put(std::vector<StoredFingerprint>{row(2 * scan), row(2 * scan + 1)}));
        store->prune();
    }
    auto store = FingerprintStore::open(file, 4);
    EXPECT_EQ(store->size(), 4U);
    EXPECT_FALSE(store->find(1, row(0).key));
    EXPECT_TRUE(store->find(1, row(5).key));
}

// Rows read in one pass answer as the store does; a reading stopped early says which inodes it
// can answer for, so the lookup asks the store about the rest.
TEST(FingerprintStore, RowsReadInOnePassCoverWhatTheyHold) {
    TempDir home;
    auto store = FingerprintStore::open(home / "fingerprints.sqlite");
    ASSERT_NE(store, nullptr);
    const auto fs = store->fs_number("fs");
    ASSERT_TRUE(fs);
    std::vector<StoredFingerprint> rows;
    // Even inodes only, 10,000 rows: the gaps let the test ask about inodes that have no row, and
    // the number is enough for more than one run of rows.
    for (std::uint64_t inode = 2; inode <= 20'000; inode += 2) {
        rows.push_back(StoredFingerprint{*fs, FileKey{1, inode, inode, 1, 2}, Md5Digest{static_cast<std::uint8_t>(inode)}});
    }
    ASSERT_TRUE(store->put(rows));

    std::atomic<bool> stop{false};
    const auto whole = store->load(*fs, stop);
    EXPECT_TRUE(whole.whole);
    ASSERT_EQ(whole.rows.size(), rows.size());
    // Neither inode has a row, yet a whole reading covers both, because it can tell for certain
    // that they are absent.
    EXPECT_TRUE(whole.covers(1) && whole.covers(30'000));
    // Eleven samples, from index 0 to 9970.
    for (std::size_t i = 0; i < rows.size(); i += 997) {
        EXPECT_EQ(whole.rows[i].inode, static_cast<std::int64_t>(rows[i].key.inode));
        EXPECT_EQ(whole.rows[i].fingerprint.md5, rows[i].md5);
    }

    stop = true;
    // `stop` is raised before the call, yet the first run is still read, so the result holds some
    // rows but not all.
    const auto part = store->load(*fs, stop);
    EXPECT_FALSE(part.whole);
    ASSERT_FALSE(part.rows.empty());
    ASSERT_LT(part.rows.size(), rows.size());
    const auto last = static_cast<std::uint64_t>(part.rows.back().inode);
    // last - 1 is odd and has no row, but it lies before the last inode read, so its absence is
    // certain; last + 1 lies beyond and only the store can tell.
    EXPECT_TRUE(part.covers(last - 1) && part.covers(last));
    EXPECT_FALSE(part.covers(last + 1));
    // No row has this file system number, so even the first run comes back empty.
    EXPECT_TRUE(store->load(*fs + 1, stop).rows.empty());
}

TEST(CacheFolder, OnlyAPrivateFolderOfTheUsersIsUsed) {
    TempDir home;
    const char* saved = std::getenv("XDG_CACHE_HOME");
    // Copied because setenv may invalidate the pointer from getenv. `saved` is later only compared
    // with null, which tells an unset variable from an empty one when the setting is put back.
    const std::string previous = saved != nullptr ? saved : "";
    ::setenv("XDG_CACHE_HOME", home.path().c_str(), 1);
    const auto made = cache_folder();
    ASSERT_EQ(made, home / "pairwick");
    struct stat st {};
    ASSERT_EQ(::stat(made->c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700U);

    ASSERT_EQ(::chmod(made->c_str(), 0755), 0);
    // The folder accepted a moment ago is refused once its mode lets others enter.
    EXPECT_FALSE(cache_folder());
    std::filesystem::remove(*made);
    home.mkdir("elsewhere");
    // The link's target is itself made a private folder of mode 0700, so the link is the only
    // ground left for refusing it.
    home.symlink("pairwick", home / "elsewhere");
    ::chmod((home / "elsewhere").c_str(), 0700);
    EXPECT_FALSE(cache_folder());
    if (saved != nullptr) ::setenv("XDG_CACHE_HOME", previous.c_str(), 1); else ::unsetenv("XDG_CACHE_HOME");
}

TEST(FsIdentity, ATmpfsHasNoneAndADiskKeepsItsOwn) {
    const TempDir dir;
    struct stat st {};
    ASSERT_EQ(::stat(dir.path().c_str(), &st), 0);
    const auto here = stable_fs_identity(st.st_dev, dir.path());
    const std::string small = dir.mkdir("tmpfs");
    if (::mount("tmpfs", small.c_str(), "tmpfs", 0, "size=64k") == 0) {
        struct stat on_tmpfs {};
        // EXPECT and not ASSERT, whose early return would skip the umount below.
        EXPECT_EQ(::stat(small.c_str(), &on_tmpfs), 0);
        // A tmpfs has no disk to carry a UUID, and folded_uuid takes the id from ext and btrfs
        // file systems only, so no source answers.
        EXPECT_FALSE(stable_fs_identity(on_tmpfs.st_dev, small));
        EXPECT_EQ(::umount(small.c_str()), 0);
    }
    if (!here) GTEST_SKIP() << "the temporary folder's file system has no stable identity here";
    EXPECT_EQ(stable_fs_identity(st.st_dev, dir.path()), here);
}

}  // namespace
}  // namespace pairwick::cache

namespace pairwick {
namespace {

class QuietEmitter final : public EventEmitter {
public:
    void emit(std::string_view, std::string) override {}
};

// The whole scan with the user's cache: the second scan of an unchanged tree reads nothing and
// says so in its result.
TEST(ScanWithCache, ARescanTakesEveryFingerprintFromTheCacheAndSaysSo) {
    const testing::TempDir tree;
    const testing::TempDir cache_home;
    // Both contents are eight bytes long, so the four files form one size group that only their
    // hashes part into two pairs.
    for (const char* name : {"a", "b", "c", "d"}) tree.write(name, name[0] < 'c' ? "pair one" : "pair two");
    // Settled by their ends, which the cache keeps too: a rescan opens neither.
    tree.write("e", "1" + std::string(3 * HASH_BUFFER_SIZE, 'e'));
    tree.write("f", "2" + std::string(3 * HASH_BUFFER_SIZE, 'e'));
    struct stat st {};
    ASSERT_EQ(::stat(tree.path().c_str(), &st), 0);
    // start_scan works out the identity by itself, unlike the tests with a fixed name, and a file
    // system without one is not cached.
    if (!cache::stable_fs_identity(st.st_dev, tree.path())) {
        GTEST_SKIP() << "the temporary folder's file system has no stable identity here";
    }
    const char* saved = std::getenv("XDG_CACHE_HOME");
    const std::string previous = saved != nullptr ? saved : "";
    ::setenv("XDG_CACHE_HOME", cache_home.path().c_str(), 1);
    // Files changed within the last two seconds are never stored.
    ::sleep(3);

    ScanOptions options;
    options.root_paths = {tree.path()};
    options.use_cache = true;
    QuietEmitter emitter;
    AppState state;
    std::vector<std::optional<CacheShare>> shares;
    // The first run fills the cache and the second must find everything there; both must report
    // the same two groups, as e and f are no copies.
    for (int run = 0; run < 2; ++run) {
        auto result = start_scan(options, emitter, state);
        ASSERT_TRUE(result.ok());
        EXPECT_EQ(result.value().duplicate_groups.size(), 2U);
        shares.push_back(result.value().from_cache);
        if (run == 1) {
            const auto json = to_json(result.value());
            // Four files answered by their MD5 and two, e and f, by their stored ends.
            EXPECT_EQ(json.at("filesFromCache"), 6);
            EXPECT_EQ(json.at("filesFingerprinted"), 6);
        }
    }
    ASSERT_TRUE(shares[0] && shares[1]);
    // The first run used the cache and found nothing, which is reported as a share of zero files;
    // a scan without the cache, as below, leaves the field out of the JSON altogether.
    EXPECT_EQ(shares[0]->files, 0U);
    EXPECT_EQ(shares[1]->files, 6U);

    options.use_cache = false;
    const auto without = start_scan(options, emitter, state);
    ASSERT_TRUE(without.ok());
    EXPECT_EQ(without.value().duplicate_groups.size(), 2U);
    EXPECT_FALSE(to_json(without.value()).contains("filesFromCache"));
    if (saved != nullptr) ::setenv("XDG_CACHE_HOME", previous.c_str(), 1); else ::unsetenv("XDG_CACHE_HOME");
}

}  // namespace
}  // namespace pairwick
