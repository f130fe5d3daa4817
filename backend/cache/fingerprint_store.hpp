// The fingerprints kept between scans: one SQLite database per user. Each row is keyed by the
// file system's number in the store and the inode, and holds what tells the file unchanged
// (size, modification and change time in nanoseconds) with the whole-content MD5, the digest of
// the file's first and last blocks (ends.hpp), or both: a file its ends settled has no MD5, a
// file hashed whole without its ends compared has no ends.
//
// Safety comes from SQLite's journal: a batch of rows is one transaction, so a crash or a full
// disk loses at most the batch in hand, never leaves half of one. A database SQLite calls damaged
// (or that is no database of ours) is removed with a warning and made again empty; a store that
// cannot be written stops writing for the rest of the scan and keeps what it had.
#pragma once

#include <sys/stat.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <unordered_map>
#include <vector>

#include "hasher/ends.hpp"
#include "hasher/md5.hpp"

struct sqlite3;
struct sqlite3_stmt;

namespace pairwick::cache {

// What tells a file unchanged since its fingerprint was taken. The change time moves on every
// write, truncation, rename or time reset, so a file edited and given back its size and
// modification time still differs.
struct FileKey {
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
    std::uint64_t size = 0;
    std::int64_t modified_ns = 0;
    std::int64_t changed_ns = 0;

    [[nodiscard]] static FileKey of(const struct stat& metadata);
    bool operator==(const FileKey&) const = default;
};

// At least one of the two.
struct Fingerprint {
    std::optional<Md5Digest> md5;
    std::optional<EndsDigest> ends;
};

struct StoredFingerprint {
    std::int64_t fs = 0;  // from FingerprintStore::fs_number
    FileKey key;
    std::optional<Md5Digest> md5;
    std::optional<EndsDigest> ends{};
};

// The rows of one file system read into memory, in inode order. A reading stopped early holds
// every row up to its last inode and none beyond.
struct LoadedRows {
    struct Row {
        std::int64_t inode = 0;
        std::int64_t size = 0;
        std::int64_t modified_ns = 0;
        std::int64_t changed_ns = 0;
        Fingerprint fingerprint;
    };
    std::int64_t fs = 0;
    std::vector<Row> rows;
    bool whole = false;

    // Whether the rows tell this inode's fingerprint, or its absence, for certain.
    [[nodiscard]] bool covers(std::uint64_t inode) const;
};

// Rows beyond this are dropped oldest first; at about 100 bytes a row, some 200 MB.
inline constexpr std::uint64_t DEFAULT_MAX_ENTRIES = 2'000'000;

class FingerprintStore {
public:
    // Opens, or makes, the database at `file`; a damaged one is replaced. None when it cannot be
    // opened at all (a warning says why).
    [[nodiscard]] static std::unique_ptr<FingerprintStore> open(const std::string& file,
                                                                std::uint64_t max_entries = DEFAULT_MAX_ENTRIES);
    ~FingerprintStore();
    FingerprintStore(const FingerprintStore&) = delete;
    FingerprintStore& operator=(const FingerprintStore&) = delete;

    // The store's number for a file system UUID, made on first use; none once the store failed.
    [[nodiscard]] std::optional<std::int64_t> fs_number(const std::string& uuid);
    // Lookups between these two see one state of the store and go faster for it.
    void begin_reading();
    void end_reading();
    // What is stored for this file when every field of its key still matches.
    [[nodiscard]] std::optional<Fingerprint> find(std::int64_t fs, const FileKey& key);
    // find for many keys of one file system, given in inode order (as signed 64-bit numbers):
    // one walk along the table that seeks only over gaps, several times faster than a lookup
    // per key. found[i] is keys[i]'s.
    void find_in_order(std::int64_t fs, std::span<const FileKey> keys, std::vector<std::optional<Fingerprint>>& found);
    // The rows of one file system, read in one pass along the table. `stop` is looked at after
    // each run of rows (the first run is always read): once raised, the reading ends there.
    [[nodiscard]] LoadedRows load(std::int64_t fs, const std::atomic<bool>& stop);
    // Writes the rows in one transaction. False when the store could not take them (nothing of
    // the batch is kept then, and the store writes nothing more).
    bool put(std::span<const StoredFingerprint> rows);
    // Drops the oldest rows beyond the bound, once this store has written any.
    void prune();
    [[nodiscard]] std::uint64_t size();
    [[nodiscard]] bool empty();
    // False once a failure has turned the store off for this run.
    [[nodiscard]] bool usable() const { return db_ != nullptr; }

private:
    FingerprintStore(sqlite3* db, std::string file, std::uint64_t max_entries);
    int prepare();  // SQLITE_OK or the failure
    int next_generation();  // in the transaction of the first write
    void fail(const char* doing, int code);

    sqlite3* db_;
    std::string file_;
    std::uint64_t max_entries_;
    std::int64_t generation_ = 0;  // 0 until this store first writes
    sqlite3_stmt* find_ = nullptr;
    sqlite3_stmt* from_ = nullptr;  // the rows of one file system from an inode on
    sqlite3_stmt* put_ = nullptr;
    std::unordered_map<std::string, std::int64_t> fs_numbers_;
};

// $XDG_CACHE_HOME/pairwick (or ~/.cache/pairwick), made 0700 if missing and refused unless it is
// a folder of this user's that nobody else may enter, not a link. None when there is no such place.
[[nodiscard]] std::optional<std::string> cache_folder();

inline constexpr const char* STORE_FILE_NAME = "fingerprints.sqlite";

// Removes the store and its journal files; true when nothing of it is left.
bool remove_store(const std::string& file);

}  // namespace pairwick::cache
