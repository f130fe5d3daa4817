// Hashes candidate files (whole-content MD5) in parallel, with progress and cancellation.
#pragma once

#include <sys/stat.h>

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app_error.hpp"
#include "compact_text.hpp"
#include "hasher/disk_order.hpp"
#include "hasher/md5.hpp"
#include "records.hpp"

namespace pairwick {

inline constexpr std::size_t HASH_BUFFER_SIZE = 65536;

struct HashOutcome {
    FileInfo file;
    // Texts behind one pointer each: a scan holds an outcome per candidate at once.
    CompactText hash;   // 32 lowercase hex digits on success
    CompactText error;  // the AppError's display text on failure; empty on success

    [[nodiscard]] bool ok() const { return error.empty(); }
};

// Called once per finished file with the new processed count, from any worker thread.
class ProgressHook {
public:
    virtual ~ProgressHook() = default;
    virtual void report(std::uint64_t processed) = 0;
    // Bytes of content just read, from any worker thread, also while a large file is still
    // being read; a hook that follows files only ignores them.
    virtual void bytes_read(std::uint64_t /*count*/) {}
    // A file that could not be hashed, as it fails (before its report), from any worker thread;
    // not called for a file abandoned on cancel.
    virtual void failed(const FileInfo& /*file*/, const std::string& /*error*/) {}
    // The bytes the scan will read in all, as far as it knows now: it falls once files are
    // settled without being read whole.
    virtual void bytes_to_read(std::uint64_t /*total*/) {}
};

// What the reading of one candidate may look at while it runs: where read bytes are counted,
// and the flag that abandons the file at its next read once raised.
struct ReadWatch {
    ProgressHook* progress = nullptr;
    const std::atomic<bool>* cancel = nullptr;
};

// The error for a failed open or read of a file being hashed, from errno and its path text.
[[nodiscard]] AppError hash_open_error(int errnum, const std::string& path);
[[nodiscard]] AppError hash_read_error(int errnum, const std::string& path);

inline constexpr std::string_view CHANGED_DURING_SCAN = "File changed during the scan";

// The failure of a candidate whose length is not the one the walk recorded.
[[nodiscard]] AppError changed_during_scan();

// FileDisappeared, PermissionDenied or Io. Opens only regular files, never blocks on a FIFO. A
// link listed as a link (FileKind::Link) is hashed by its text, never through to its target.
[[nodiscard]] Result<std::string> hash_file(const FileInfo& file);

// hash_file for a scan's candidate: also fails with changed_during_scan() when the length read
// is not the size the walk recorded, so a file edited mid-scan joins no group.
// With a watch, a raised cancel flag stops the file at its next read with AppError::cancelled().
[[nodiscard]] Result<std::string> hash_candidate(const FileInfo& file, const ReadWatch& watch = {});

// One hashing thread per core the process may run on (its CPU affinity, which taskset and
// cgroup cpusets narrow).
[[nodiscard]] std::size_t hashing_workers();

// How many of `cores` threads are worth starting for `files` files of `bytes` bytes in all (the
// bytes still to read): one per share of bytes, since MD5 scales with cores, as long as each keeps
// a full set of SIMD lanes busy; for the count of files only a few, since small files cost system
// calls, which contend in the kernel once more threads make them; never more threads than files.
// PAIRWICK_HASH_THREADS, for benchmarks, sets the count outright (still at most one per file).
[[nodiscard]] std::size_t hashing_threads(std::size_t files, std::uint64_t bytes, std::size_t cores = hashing_workers());

// Outcomes in input order, one per started file; files not started after cancellation have none.
[[nodiscard]] std::vector<HashOutcome> hash_files_parallel(std::vector<FileInfo> files, ProgressHook& reporter,
                                                           const std::atomic<bool>& cancel_requested);

// What tells a file that has not changed: its identity, and when its inode last changed (which
// any write, truncation or rename sets, and nothing can set back).
struct FileStamp {
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
    std::int64_t changed_seconds = 0;
    std::uint32_t changed_nanoseconds = 0;

    [[nodiscard]] static FileStamp of(const struct stat& metadata);
    bool operator==(const FileStamp&) const = default;
};

// Where hashing files[index] picks up: the MD5 chaining words after its first `offset` bytes (a
// whole number of 64-byte blocks), read while the file had `stamp`. A file whose stamp is
// another one by now is read from its start.
struct HeadStart {
    std::uint32_t index = 0;
    std::array<std::uint32_t, 4> state{};
    std::uint64_t offset = 0;
    FileStamp stamp;

    // Whether the file open now, with this metadata, is the one the head was read from.
    [[nodiscard]] bool fits(const struct stat& now) const;
};

// The digest of files[index], taken by hash_candidate's rules before hashing proper, from the
// file as `stamp` describes it.
struct KnownDigest {
    std::uint32_t index = 0;
    Md5Digest digest{};
    FileStamp stamp;
};

// The same, for files some of whose digests are known already (each index at most once). A
// known file that still has its stamp and the size the walk saw finishes first, in input order,
// without being read again, its bytes counted as read; one that changed since is read as usual
// (and fails or not as it would have).
// `workers`: at most this many threads hashing at once, the calling one among them; fewer where
// the work is too little to share (hashing_threads). `heads`: files whose first bytes were read
// already (each index at most once), whose bytes before the offset are neither read again nor
// counted. With `disk_mode`, each spinning disk's files are hashed on a thread of
// their own, one after another in the disk's order (disk_order.hpp).
[[nodiscard]] std::vector<HashOutcome> hash_files_parallel(std::vector<FileInfo> files, ProgressHook& reporter,
                                                           const std::atomic<bool>& cancel_requested,
                                                           std::vector<KnownDigest> known,
                                                           std::size_t workers = hashing_workers(),
                                                           std::vector<HeadStart> heads = {},
                                                           DiskMode disk_mode = DiskMode::Ssd);

// Hashing while the walk still lists files: a file whose size the walk has already met once is a
// candidate whatever comes later, so the files a scan will hash anyway are read on a thread of
// their own beside the walk, on the core it leaves free. Each digest carries the stamp the walk
// read, and hashing proper takes it only if the file still has that stamp, so a file changed
// after the walk is read again, as it always was. A file whose inode changed shortly before the
// scan is left to hashing proper too: a change within the same tick of the file system's clock
// would not move its stamp. So are files larger than one read, empty files, links, and any file
// that fails here. The flag stops it, as it stops hashing.
class HashingBesideWalk {
public:
    // Files whose inode last changed at or after `trusted_before` (seconds since 1970) are left
    // alone; by default, two seconds before now.
    explicit HashingBesideWalk(const std::atomic<bool>& cancel_requested,
                               std::optional<std::int64_t> trusted_before = std::nullopt);
    // Stops and waits for the thread.
    ~HashingBesideWalk();
    HashingBesideWalk(const HashingBesideWalk&) = delete;
    HashingBesideWalk& operator=(const HashingBesideWalk&) = delete;

    // From the walking thread: files[position] was just listed, with this metadata.
    void listed(const std::vector<FileInfo>& files, std::size_t position, const struct stat& metadata);

    // The walk is over: finishes the files in flight and hands over the digests taken, each
    // with its file's position in the walk's list.
    [[nodiscard]] std::vector<KnownDigest> finish();

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace pairwick
