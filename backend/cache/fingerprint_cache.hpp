// The fingerprint cache as steps around hashing. Before it, `lookup` splits the candidates into
// files whose stored MD5 still matches (they are done, and never read) and files to read, mostly from rows read into memory while the walk still ran; `settle_by_ends` compares the
// ends of the latter as a scan without the cache does; `hash_unknown` then hashes what is left
// slice by slice and writes each slice's fingerprints as it ends, so a cancelled or killed scan
// keeps what it finished and the next one resumes.
//
// A file is keyed by its file system's UUID, inode, size, and modification and change times in
// nanoseconds, all as the walk saw them. A file whose inode changed shortly before the scan is
// not stored: a write within the same tick of the file system's clock would not move its key. A
// file its ends settled is stored with them alone, and the next scan compares it by them unread.
#pragma once

#include <sys/stat.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <future>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "cache/fingerprint_store.hpp"
#include "cache/fs_identity.hpp"
#include "hasher/ends.hpp"
#include "hasher/hasher.hpp"

namespace pairwick::cache {

// Each listed file's key, by its position in the walk's list.
class WalkKeys {
public:
    void listed(std::size_t position, const struct stat& metadata);
    // The keys of the candidates, given each one's walk position; the walk's keys are let go.
    [[nodiscard]] std::vector<FileKey> of_candidates(const std::vector<std::uint32_t>& positions) &&;

private:
    std::vector<FileKey> keys_;
};

struct Lookup {
    std::vector<FileInfo> to_read;  // by file system and inode
    std::vector<FileKey> to_read_keys;
    std::vector<std::uint32_t> to_read_at;  // candidate index of each file to read
    std::vector<std::optional<EndsDigest>> to_read_ends;  // as stored (a row of ends alone) or compared
    std::vector<HashOutcome> found;         // from the cache, in candidate order
    std::vector<std::uint32_t> found_at;
    std::vector<std::optional<EndsDigest>> found_ends;  // stored beside each one's MD5
    std::vector<HeadStart> heads;           // where files to read pick up after their ends, by index into to_read
    std::vector<HashOutcome> failed;        // files whose ends could not be read
    std::uint64_t settled = 0;              // files done by their ends, `failed` among them
    std::uint64_t settled_unread = 0;       // of those, the ones done by their stored ends, never opened
    // Those settled by ends read in this scan, to be stored with their ends alone.
    std::vector<FileKey> settled_keys;
    std::vector<EndsDigest> settled_ends;

    [[nodiscard]] std::size_t candidates() const { return found.size() + to_read.size() + settled; }
};

class FingerprintCache {
public:
    // Files whose inode changed at or after `trusted_before_ns` are not stored; by default, two
    // seconds before now.
    explicit FingerprintCache(std::unique_ptr<FingerprintStore> store, FsIdentityOf identity_of = stable_fs_identity,
                              std::optional<std::int64_t> trusted_before_ns = std::nullopt);
    // The user's own cache; none when there is no usable place for it (a warning says why).
    [[nodiscard]] static std::unique_ptr<FingerprintCache> open_for_user();

    // Whether the store holds no fingerprint yet (a first scan, or one after clearing).
    [[nodiscard]] bool empty() { return store_->empty(); }
    // Told of each file the walk lists, on the walking thread: the first file of each device
    // starts reading that file system's rows on a thread of their own, so the lookup after the
    // walk finds them in memory instead of asking the store file by file.
    void prefetch(const struct stat& metadata, const FileInfo& file);
    // The files in (file system, inode) order, which is also the order their fingerprints are
    // written in, so each slice's writes land on pages next to each other.
    [[nodiscard]] Lookup lookup(std::vector<FileInfo> candidates, std::vector<FileKey> keys);
    // Writes the fingerprints of the successful outcomes, keys[i] being outcomes[i]'s, with ends[i]
    // where known, on a thread of its own while the next slice is hashed (after the previous
    // write has ended).
    void store(std::span<const HashOutcome> outcomes, std::span<const FileKey> keys,
               std::span<const std::optional<EndsDigest>> ends = {});
    // The same for files settled by their ends: rows of ends alone. Their keys are of files
    // looked up in this scan.
    void store_ends(std::span<const FileKey> keys, std::span<const EndsDigest> ends);
    // Waits for the last write, then drops the oldest rows beyond the store's bound.
    void finish();
    ~FingerprintCache();

private:
    std::optional<std::int64_t> fs_of(std::uint64_t device, const FileInfo& file);
    // The store's number for a device already looked up in this scan (itself none when the file
    // system has no stable identity); null when the device was not looked up.
    [[nodiscard]] const std::optional<std::int64_t>* looked_up_fs(std::uint64_t device) const;
    void write(std::vector<StoredFingerprint> rows);

    std::unique_ptr<FingerprintStore> store_;
    FsIdentityOf identity_of_;
    std::int64_t trusted_before_ns_;
    std::vector<std::pair<std::uint64_t, std::optional<std::int64_t>>> devices_;  // few: a line search
    std::future<void> writing_;  // the store is touched by this write alone until it ends
    // The walk's reading of rows; until it has ended, the store and `devices_` are its alone.
    std::future<void> loading_;
    std::atomic<bool> stop_loading_{false};
    std::vector<LoadedRows> loaded_;
    std::vector<std::uint64_t> prefetched_;
};

// compare_ends' and hash_files_parallel's shapes, so tests can watch what is handed to each.
using EndsStep = std::function<EndsCompared(std::vector<FileInfo>, ProgressHook&, const std::atomic<bool>&,
                                            std::vector<KnownEnds>)>;
using HashStep = std::function<std::vector<HashOutcome>(std::vector<FileInfo>, ProgressHook&, const std::atomic<bool>&,
                                                        std::vector<KnownDigest>, std::vector<HeadStart>)>;

// Compares the ends of the files to read, as a scan without the cache does, and leaves out those
// it settles; those whose ends it read are kept in `settled_keys` to be stored with their ends
// alone. The cache's files of the same sizes are compared beside them, so a file is never settled
// while one of them could hold its content. A file whose ends are stored (a row of ends alone, or
// one with its MD5) is compared by them unread; the cache's files stored without ends have their
// ends read, never their whole content. Progress counts the files settled as done after the
// cache's, and the bytes to read as those of the ends and of what goes on.
[[nodiscard]] Lookup settle_by_ends(Lookup looked, ProgressHook& progress, const std::atomic<bool>& cancel_requested,
                                    const EndsStep& ends);

struct SliceBound {
    std::size_t files = 32768;  // a slice's setup is paid per slice: too few files and it shows
    std::uint64_t bytes = std::uint64_t{1} << 30;
};

// Hashes the files the cache did not know in slices, storing each slice as it ends, and returns
// every outcome, the cache's among them, in candidate order. `known`: digests taken beside the
// walk, by candidate index. Progress counts the cache's files and those settled by their ends as
// done first.
[[nodiscard]] std::vector<HashOutcome> hash_unknown(FingerprintCache& cache, Lookup looked, ProgressHook& progress,
                                                    const std::atomic<bool>& cancel_requested,
                                                    std::vector<KnownDigest> known, const HashStep& hash,
                                                    SliceBound bound = {});

// Removes the user's cache; false when some of it could not be removed.
bool clear_user_cache();

}  // namespace pairwick::cache
