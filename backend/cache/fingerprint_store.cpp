/*
 * Keeps fingerprints in a SQLite database, one row per file system number and inode, where a row
 * counts only while its size and both times still match the file. Opening a store sets the
 * connection up, checks or makes the tables, and prepares three statements that are reused until
 * it closes; damage found on the way leads to one fresh start. Reads go one key at a time, along a
 * sorted list of keys, or over a whole file system into memory, while writes go in batches that
 * succeed or fail whole. The first error SQLite reports during use closes the database for good,
 * after which lookups find nothing and writes do nothing, so a scan goes on without its cache.
 */
#include "cache/fingerprint_store.hpp"

#include <fcntl.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <limits>

#include "log.hpp"
#include "private_folder.hpp"
#include "unique_fd.hpp"

namespace pairwick::cache {

namespace {

constexpr int SCHEMA_VERSION = 2;

// Integers are kept as SQLite's signed 64-bit; inode and size numbers go through unchanged.
std::int64_t as_column(std::uint64_t value) { return static_cast<std::int64_t>(value); }

// A row's MD5 (column `at`) and ends (the next), each read only when it has its size; none of
// either is no fingerprint. The ends are kept in this machine's byte order, as the store is.
std::optional<Fingerprint> fingerprint_at(sqlite3_stmt* row, int at) {
    // A NULL column has a length of 0, so the size checks below also cover a row that holds only
    // one of the two. Should the size of `EndsDigest` ever change, older ends would read as absent
    // instead of being copied wrongly.
    Fingerprint found;
    if (sqlite3_column_bytes(row, at) == static_cast<int>(sizeof(Md5Digest))) {
        found.md5.emplace();
        std::memcpy(found.md5->data(), sqlite3_column_blob(row, at), sizeof(Md5Digest));
    }
    if (sqlite3_column_bytes(row, at + 1) == static_cast<int>(sizeof(EndsDigest))) {
        found.ends.emplace();
        std::memcpy(&*found.ends, sqlite3_column_blob(row, at + 1), sizeof(EndsDigest));
    }
    if (!found.md5 && !found.ends) return std::nullopt;
    return found;
}

// Extended result codes carry the primary one in their low byte: SQLITE_CORRUPT_VTAB is 267, and
// 267 & 0xff gives 11, SQLITE_CORRUPT.
bool damaged(int code) {
    const int primary = code & 0xff;
    return primary == SQLITE_CORRUPT || primary == SQLITE_NOTADB;
}

int exec(sqlite3* db, const char* sql) { return sqlite3_exec(db, sql, nullptr, nullptr, nullptr); }

// `found` is only meaningful when SQLITE_OK is returned. A database that was just created answers
// 0, which `set_up` takes for an older layout.
int user_version(sqlite3* db, int& found) {
    sqlite3_stmt* version = nullptr;
    int code = sqlite3_prepare_v2(db, "PRAGMA user_version", -1, &version, nullptr);
    if (code != SQLITE_OK) return code;
    code = sqlite3_step(version);
    found = code == SQLITE_ROW ? sqlite3_column_int(version, 0) : -1;
    sqlite3_finalize(version);
    return code == SQLITE_ROW ? SQLITE_OK : code;
}

// Makes the tables of a new store, or checks an existing one is ours; SQLITE_OK or the failure.
int set_up(sqlite3* db) {
    // Set before anything else, so that later waits for a lock, such as that of BEGIN IMMEDIATE,
    // last up to five seconds before they fail.
    sqlite3_busy_timeout(db, 5000);
    // A checkpoint every 32 MiB of journal instead of 4: a fill writes each page into the
    // database once, not again at every few slices.
    if (int code = exec(db, "PRAGMA journal_mode=WAL; PRAGMA synchronous=NORMAL; PRAGMA wal_autocheckpoint=8192");
        code != SQLITE_OK) {
        return code;
    }
    int found = -1;
    if (int code = user_version(db, found); code != SQLITE_OK) return code;
    if (found >= 0 && found < SCHEMA_VERSION) {
        // Two scans may make a new store at once: the second waits for the first's tables here
        // and finds them, instead of failing on them. An older layout's rows are dropped quietly:
        // they tell nothing the next scan cannot find again.
        if (int code = exec(db, "BEGIN IMMEDIATE"); code != SQLITE_OK) return code;
        // Read again now that the write lock is held: another scan may have made the tables since
        // the first look, and dropping them here would lose its rows.
        int code = user_version(db, found);
        if (code == SQLITE_OK && found >= 0 && found < SCHEMA_VERSION) {
            code = exec(db,
                        "DROP TABLE IF EXISTS filesystems; DROP TABLE IF EXISTS generation;"
                        "DROP TABLE IF EXISTS fingerprints;"
                        "CREATE TABLE filesystems(number INTEGER PRIMARY KEY, uuid TEXT NOT NULL UNIQUE);"
                        "CREATE TABLE generation(value INTEGER NOT NULL);"
                        "INSERT INTO generation VALUES(0);"
                        "CREATE TABLE fingerprints(fs INTEGER NOT NULL, inode INTEGER NOT NULL, size INTEGER NOT NULL,"
                        " modified INTEGER NOT NULL, changed INTEGER NOT NULL, md5 BLOB, ends BLOB,"
                        " written INTEGER NOT NULL, PRIMARY KEY(fs, inode)) WITHOUT ROWID;"
                        "PRAGMA user_version=2;");
            if (code == SQLITE_OK) found = SCHEMA_VERSION;
        }
        // The drops, the new tables and the version number are one transaction, so a failure
        // halfway leaves the earlier layout and number as they were. When another scan was first,
        // this commits nothing.
        const int ended = exec(db, code == SQLITE_OK ? "COMMIT" : "ROLLBACK");
        if (code != SQLITE_OK) return code;
        if (ended != SQLITE_OK) return ended;
    }
    if (found == SCHEMA_VERSION) return SQLITE_OK;
    return SQLITE_NOTADB;  // another layout: treated as damaged, made again
}

// Returns an open, set up database, or null with the reason in `code`. With 10 ms between tries,
// 500 waits add up to the five seconds of the busy timeout; any failure other than SQLITE_BUSY
// ends it at once.
sqlite3* open_database(const std::string& file, int& code) {
    // Turning a new file to WAL fails at once, without the busy handler, while another scan is
    // doing the same: try again for as long as the busy timeout would have waited.
    for (int attempt = 0;; ++attempt) {
        sqlite3* db = nullptr;
        code = sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOFOLLOW,
                               nullptr);
        if (code == SQLITE_OK) code = set_up(db);
        if (code == SQLITE_OK) return db;
        // A failed open can still hand back a handle, which has to be closed; closing null does
        // nothing.
        sqlite3_close_v2(db);
        if ((code & 0xff) != SQLITE_BUSY || attempt == 500) return nullptr;
        ::usleep(10'000);
    }
}

}  // namespace

// Times become one count of nanoseconds: 1 second and 500,000,000 ns give 1,500,000,000. Both
// sides of a comparison must be built this way, as `find` tests them for exact equality.
FileKey FileKey::of(const struct stat& metadata) {
    constexpr std::int64_t NS = 1'000'000'000;
    return FileKey{static_cast<std::uint64_t>(metadata.st_dev), static_cast<std::uint64_t>(metadata.st_ino),
                   static_cast<std::uint64_t>(metadata.st_size),
                   std::int64_t{metadata.st_mtim.tv_sec} * NS + metadata.st_mtim.tv_nsec,
                   std::int64_t{metadata.st_ctim.tv_sec} * NS + metadata.st_ctim.tv_nsec};
}

// A relative XDG_CACHE_HOME is passed over in favour of HOME. Only the last folder of the base
// path is made when absent, so a missing parent above it means no cache.
std::optional<std::string> cache_folder() {
    std::string base;
    if (const char* xdg = std::getenv("XDG_CACHE_HOME"); xdg != nullptr && xdg[0] == '/') {
        base = xdg;
    } else if (const char* home = std::getenv("HOME"); home != nullptr && home[0] == '/') {
        base = std::string(home) + "/.cache";
    } else {
        return std::nullopt;
    }
    if (::mkdir(base.c_str(), 0700) != 0 && errno != EEXIST) return std::nullopt;
    // The folder inside is reached through this descriptor and not by its path, so both steps
    // concern the same directory even if the path is renamed between them.
    const UniqueFd parent(::open(base.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (parent.get() < 0 || private_folder(parent.get(), "pairwick").get() < 0) return std::nullopt;
    return base + "/pairwick";
}

// The side files go as well, since SQLite would otherwise find an old journal beside a new
// database of the same name. A file that is already gone counts as removed, and one failure does
// not stop the others from being tried.
bool remove_store(const std::string& file) {
    bool removed = true;
    for (const char* suffix : {"", "-wal", "-shm", "-journal"}) {
        if (::unlink((file + suffix).c_str()) != 0 && errno != ENOENT) removed = false;
    }
    return removed;
}

// Damage may show while the database is set up or only when the statements are prepared; either
// way the files are removed and the second try starts afresh. Other failures, such as a missing
// permission, leave the files alone and return null.
std::unique_ptr<FingerprintStore> FingerprintStore::open(const std::string& file, std::uint64_t max_entries) {
    int code = SQLITE_OK;
    for (int attempt = 0; attempt < 2; ++attempt) {
        sqlite3* db = open_database(file, code);
        if (db != nullptr) {
            std::unique_ptr<FingerprintStore> store(new FingerprintStore(db, file, max_entries));
            code = store->prepare();
            // On failure `store` is destroyed at the end of this block, which closes the database
            // before `remove_store` deletes its files.
            if (code == SQLITE_OK) return store;
        }
        if (!damaged(code) || attempt > 0) break;
        log::warn(log::target::commands, "The fingerprint cache {} is damaged; starting a new one", file);
        remove_store(file);
    }
    log::warn(log::target::commands, "The fingerprint cache {} cannot be opened ({}); scanning without it", file,
              sqlite3_errstr(code));
    return nullptr;
}

FingerprintStore::FingerprintStore(sqlite3* db, std::string file, std::uint64_t max_entries)
    : db_(db), file_(std::move(file)), max_entries_(max_entries) {}

// Statements go before their connection. After `fail` all four pointers are null, which these
// calls accept, so nothing is released twice.
FingerprintStore::~FingerprintStore() {
    sqlite3_finalize(find_);
    sqlite3_finalize(from_);
    sqlite3_finalize(put_);
    sqlite3_close_v2(db_);
}

// `from_` selects the inode first, so its other columns sit one place further than those of
// `find_`: the MD5 is column 4 there and 3 here. Its order is that of the primary key within one
// file system, so rows come without a sort and the first is ready at once.
int FingerprintStore::prepare() {
    int code = sqlite3_prepare_v3(db_,
                                  "SELECT size, modified, changed, md5, ends FROM fingerprints WHERE fs = ?1 AND inode = ?2",
                                  -1, SQLITE_PREPARE_PERSISTENT, &find_, nullptr);
    if (code != SQLITE_OK) return code;
    code = sqlite3_prepare_v3(db_,
                              "SELECT inode, size, modified, changed, md5, ends FROM fingerprints WHERE fs = ?1 AND inode >= ?2"
                              " ORDER BY inode",
                              -1, SQLITE_PREPARE_PERSISTENT, &from_, nullptr);
    if (code != SQLITE_OK) return code;
    return sqlite3_prepare_v3(db_,
                              "INSERT OR REPLACE INTO fingerprints(fs, inode, size, modified, changed, md5, ends, written)"
                              " VALUES(?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8)",
                              -1, SQLITE_PREPARE_PERSISTENT, &put_, nullptr);
}

int FingerprintStore::next_generation() {
    // Each scan that writes is one generation later; pruning drops the oldest written first. A
    // scan that writes nothing leaves the file alone: no journal to sync, nothing to check in.
    sqlite3_stmt* next = nullptr;
    int code = sqlite3_prepare_v2(db_, "UPDATE generation SET value = value + 1 RETURNING value", -1, &next, nullptr);
    if (code == SQLITE_OK) code = sqlite3_step(next);
    if (code == SQLITE_ROW) generation_ = sqlite3_column_int64(next, 0);
    // The first step returned the new value as a row; this one runs the statement to its end,
    // which is why SQLITE_DONE is the success tested below.
    if (code == SQLITE_ROW) code = sqlite3_step(next);
    sqlite3_finalize(next);
    return code == SQLITE_DONE ? SQLITE_OK : code;
}

// Ends the use of the store: a null `db_` is what the other methods test before touching the
// database. Later calls return at once, so one failure gives one warning. Callers must have
// finalized their own statements by then, or the connection would stay open behind the close.
void FingerprintStore::fail(const char* doing, int code) {
    if (db_ == nullptr) return;
    if (damaged(code)) {
        log::warn(log::target::commands, "The fingerprint cache {} is damaged; it is dropped and made again next time",
                  file_);
    } else {
        log::warn(log::target::commands, "The fingerprint cache {} failed while {} ({}); scanning on without it", file_,
                  doing, sqlite3_errstr(code));
    }
    sqlite3_finalize(find_);
    sqlite3_finalize(from_);
    sqlite3_finalize(put_);
    find_ = from_ = put_ = nullptr;
    sqlite3_close_v2(db_);
    db_ = nullptr;
    // Only after the close, so that the connection no longer holds the files being deleted.
    if (damaged(code)) remove_store(file_);
}

// Gives the small number that stands for a UUID in the rows, adding it when new, and remembers it
// so that each UUID is asked for once per store.
std::optional<std::int64_t> FingerprintStore::fs_number(const std::string& uuid) {
    if (db_ == nullptr) return std::nullopt;
    if (const auto found = fs_numbers_.find(uuid); found != fs_numbers_.end()) return found->second;
    // Looked up first: a file system the store knows costs no write.
    std::optional<std::int64_t> number;
    int code = SQLITE_OK;
    // The insert runs only when the select ends without a row. Should another scan add the same
    // UUID in between, the update that changes nothing still makes RETURNING yield its number,
    // where DO NOTHING would return no row.
    for (const char* sql : {"SELECT number FROM filesystems WHERE uuid = ?1",
                            "INSERT INTO filesystems(uuid) VALUES(?1) ON CONFLICT(uuid) DO UPDATE SET uuid = uuid"
                            " RETURNING number"}) {
        sqlite3_stmt* statement = nullptr;
        code = sqlite3_prepare_v2(db_, sql, -1, &statement, nullptr);
        if (code == SQLITE_OK) code = sqlite3_bind_text(statement, 1, uuid.data(), static_cast<int>(uuid.size()), SQLITE_STATIC);
        if (code == SQLITE_OK) code = sqlite3_step(statement);
        if (code == SQLITE_ROW) number = sqlite3_column_int64(statement, 0);
        sqlite3_finalize(statement);
        if (number || code != SQLITE_DONE) break;
    }
    if (!number) {
        fail("writing", code);
        return std::nullopt;
    }
    fs_numbers_.emplace(uuid, *number);
    return number;
}

// Lookups until `end_reading` share one snapshot and one lock instead of taking one each. The two
// must be paired before `put` is called, as SQLite refuses a BEGIN inside an open transaction.
void FingerprintStore::begin_reading() {
    if (db_ == nullptr) return;
    if (const int code = exec(db_, "BEGIN"); code != SQLITE_OK) fail("reading", code);
}

void FingerprintStore::end_reading() {
    if (db_ == nullptr) return;
    if (const int code = exec(db_, "COMMIT"); code != SQLITE_OK) fail("reading", code);
}

std::optional<Fingerprint> FingerprintStore::find(std::int64_t fs, const FileKey& key) {
    if (db_ == nullptr) return std::nullopt;
    sqlite3_bind_int64(find_, 1, fs);
    sqlite3_bind_int64(find_, 2, as_column(key.inode));
    const int code = sqlite3_step(find_);
    std::optional<Fingerprint> found;
    // A row whose size or times differ is left in place and reported as not found; the next `put`
    // for that inode replaces it.
    if (code == SQLITE_ROW && sqlite3_column_int64(find_, 0) == as_column(key.size) &&
        sqlite3_column_int64(find_, 1) == key.modified_ns && sqlite3_column_int64(find_, 2) == key.changed_ns) {
        found = fingerprint_at(find_, 3);
    }
    // The blobs were copied out above, because their memory is no longer valid after the reset.
    sqlite3_reset(find_);
    if (code != SQLITE_ROW && code != SQLITE_DONE) fail("reading", code);
    return found;
}

// Merges the keys with the rows, both ascending by inode, in one pass; found[i] belongs to
// keys[i]. The keys must all be of file system `fs` and sorted by inode as stored, since the walk
// does not go back except by a seek.
void FingerprintStore::find_in_order(std::int64_t fs, std::span<const FileKey> keys,
                                     std::vector<std::optional<Fingerprint>>& found) {
    found.assign(keys.size(), std::nullopt);
    if (db_ == nullptr || keys.empty()) return;
    // Rows stepped over before a seek is cheaper: a seek costs about what a few dozen steps do.
    constexpr int STEPS_BEFORE_SEEK = 32;
    int code = SQLITE_DONE;
    const auto seek = [&](std::int64_t inode) {
        // A statement must be reset before it takes new bindings; SQLite refuses them while it is
        // in the middle of its rows.
        sqlite3_reset(from_);
        sqlite3_bind_int64(from_, 1, fs);
        sqlite3_bind_int64(from_, 2, inode);
        code = sqlite3_step(from_);
    };
    seek(as_column(keys[0].inode));
    for (std::size_t i = 0; i < keys.size() && code == SQLITE_ROW; ++i) {
        const std::int64_t inode = as_column(keys[i].inode);
        for (int steps = 0; code == SQLITE_ROW && sqlite3_column_int64(from_, 0) < inode; ++steps) {
            // With rows 1 to 1000 and keys 5 and 900, the walk steps from 5 to 37, sees it is
            // still short of 900, and seeks there instead of reading 863 more rows.
            if (steps == STEPS_BEFORE_SEEK) {
                seek(inode);
                break;
            }
            code = sqlite3_step(from_);
        }
        // The row now lies beyond this key and is kept for the next one. A matched row is not
        // stepped past either, so a repeated inode finds it again.
        if (code != SQLITE_ROW || sqlite3_column_int64(from_, 0) != inode) continue;
        if (sqlite3_column_int64(from_, 1) == as_column(keys[i].size) &&
            sqlite3_column_int64(from_, 2) == keys[i].modified_ns && sqlite3_column_int64(from_, 3) == keys[i].changed_ns) {
            found[i] = fingerprint_at(from_, 4);
        }
    }
    sqlite3_reset(from_);
    // Only a failure ends the walk early; running out of rows leaves the rest unfound.
    if (code != SQLITE_ROW && code != SQLITE_DONE) fail("reading", code);
}

// Tells whether an absent inode is known to have no usable row. If loading stopped after inode
// 500, a missing 300 was truly not there, while 501 is unknown and has to be asked of the store.
bool LoadedRows::covers(std::uint64_t inode) const {
    return whole || (!rows.empty() && as_column(inode) <= rows.back().inode);
}

// Reads the rows of one file system in ascending inode order, which `covers` relies on. Rows
// without a usable fingerprint are left out, as `find` would report them as not found too.
LoadedRows FingerprintStore::load(std::int64_t fs, const std::atomic<bool>& stop) {
    LoadedRows loaded{fs, {}, false};
    if (db_ == nullptr) return loaded;
    constexpr std::size_t RUN = 4096;
    sqlite3_reset(from_);
    sqlite3_bind_int64(from_, 1, fs);
    // Inodes of 2^63 and above are stored as negative numbers and sort first, so starting at 0
    // would miss them.
    sqlite3_bind_int64(from_, 2, std::numeric_limits<std::int64_t>::min());
    int code = sqlite3_step(from_);
    for (std::size_t read = 1; code == SQLITE_ROW; ++read) {
        if (auto fingerprint = fingerprint_at(from_, 4)) {
            LoadedRows::Row& row = loaded.rows.emplace_back();
            row.inode = sqlite3_column_int64(from_, 0);
            row.size = sqlite3_column_int64(from_, 1);
            row.modified_ns = sqlite3_column_int64(from_, 2);
            row.changed_ns = sqlite3_column_int64(from_, 3);
            row.fingerprint = *fingerprint;
        }
        // Stopping here leaves `code` at SQLITE_ROW, so `whole` stays false and the rows read so
        // far remain usable. The flag is looked at once every 4096 rows.
        if (read % RUN == 0 && stop.load(std::memory_order_relaxed)) break;
        code = sqlite3_step(from_);
    }
    loaded.whole = code == SQLITE_DONE;
    sqlite3_reset(from_);
    if (code != SQLITE_ROW && code != SQLITE_DONE) {
        fail("reading", code);
        // With no rows and `whole` false, `covers` answers false for every inode, so nothing read
        // from a failing store is relied on.
        loaded.rows.clear();
    }
    return loaded;
}

// Writes all rows or none. A row replaces the earlier one of its inode entirely: one with ends
// alone also drops an MD5 stored before.
bool FingerprintStore::put(std::span<const StoredFingerprint> rows) {
    if (db_ == nullptr) return false;
    if (rows.empty()) return true;
    // Takes the write lock at the start, so waiting for another scan happens here and not partway
    // through the rows.
    int code = exec(db_, "BEGIN IMMEDIATE");
    const std::int64_t generation_before = generation_;
    // Taken once, at the first write, so all later batches of this store carry the same
    // generation.
    if (code == SQLITE_OK && generation_ == 0) code = next_generation();
    for (std::size_t i = 0; code == SQLITE_OK && i < rows.size(); ++i) {
        const StoredFingerprint& row = rows[i];
        sqlite3_bind_int64(put_, 1, row.fs);
        sqlite3_bind_int64(put_, 2, as_column(row.key.inode));
        sqlite3_bind_int64(put_, 3, as_column(row.key.size));
        sqlite3_bind_int64(put_, 4, row.key.modified_ns);
        sqlite3_bind_int64(put_, 5, row.key.changed_ns);
        if (row.md5) {
            sqlite3_bind_blob(put_, 6, row.md5->data(), static_cast<int>(row.md5->size()), SQLITE_STATIC);
        } else {
            // Bindings outlive a reset: without this, the row would be stored with the MD5 of the
            // one before it.
            sqlite3_bind_null(put_, 6);
        }
        if (row.ends) {
            sqlite3_bind_blob(put_, 7, &*row.ends, static_cast<int>(sizeof(EndsDigest)), SQLITE_STATIC);
        } else {
            sqlite3_bind_null(put_, 7);
        }
        sqlite3_bind_int64(put_, 8, generation_);
        code = sqlite3_step(put_);
        sqlite3_reset(put_);
        if (code == SQLITE_DONE) code = SQLITE_OK;
    }
    if (code == SQLITE_OK) code = exec(db_, "COMMIT");
    if (code != SQLITE_OK) {
        exec(db_, "ROLLBACK");
        // The rollback undid the new generation in the table, so the number in memory goes back
        // with it; at 0, `prune` has nothing to do.
        generation_ = generation_before;
        fail("writing", code);
        return false;
    }
    return true;
}

std::uint64_t FingerprintStore::size() {
    if (db_ == nullptr) return 0;
    sqlite3_stmt* count = nullptr;
    std::uint64_t rows = 0;
    int code = sqlite3_prepare_v2(db_, "SELECT count(*) FROM fingerprints", -1, &count, nullptr);
    if (code == SQLITE_OK) code = sqlite3_step(count);
    if (code == SQLITE_ROW) rows = static_cast<std::uint64_t>(sqlite3_column_int64(count, 0));
    sqlite3_finalize(count);
    if (code != SQLITE_ROW) fail("reading", code);
    return rows;
}

// Looks for a single row, which stays cheap however large the table is. A closed or failing store
// counts as empty.
bool FingerprintStore::empty() {
    if (db_ == nullptr) return true;
    sqlite3_stmt* any = nullptr;
    int code = sqlite3_prepare_v2(db_, "SELECT 1 FROM fingerprints LIMIT 1", -1, &any, nullptr);
    if (code == SQLITE_OK) code = sqlite3_step(any);
    sqlite3_finalize(any);
    if (code != SQLITE_ROW && code != SQLITE_DONE) fail("reading", code);
    return code != SQLITE_ROW;
}

// Rows age from their last write, not their last use, since lookups leave `written` alone.
void FingerprintStore::prune() {
    if (generation_ == 0) return;  // only writes add rows
    const std::uint64_t rows = size();
    // `size` closes the database when it fails, hence the second look at `db_`. Returning here
    // also keeps the subtraction below from wrapping: 1200 rows with a bound of 1000 drop the 200
    // of the lowest generations.
    if (db_ == nullptr || rows <= max_entries_) return;
    sqlite3_stmt* drop = nullptr;
    int code = sqlite3_prepare_v2(db_,
                                  "DELETE FROM fingerprints WHERE (fs, inode) IN"
                                  " (SELECT fs, inode FROM fingerprints ORDER BY written LIMIT ?1)",
                                  -1, &drop, nullptr);
    if (code == SQLITE_OK) code = sqlite3_bind_int64(drop, 1, as_column(rows - max_entries_));
    if (code == SQLITE_OK) code = sqlite3_step(drop);
    sqlite3_finalize(drop);
    if (code != SQLITE_DONE) fail("writing", code);
}

}  // namespace pairwick::cache
