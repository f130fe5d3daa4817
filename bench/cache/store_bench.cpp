// Inserts and lookups of N fingerprints (1,000,000 by default) in the cache's SQLite store and
// in an LMDB database holding the same rows, with the bytes each takes on disk per file.
// Inserts go in batches of 4,096 (one transaction each, as a scan writes them); lookups ask for
// every key in a shuffled order, then in inode order (as a scan asks: SQLite then walks along
// the table instead of seeking each key), each inside one read transaction; SQLite's rows are
// also read whole in one pass, as a scan reads them beside the walk.
//   cache_bench [N] [FOLDER]
#include <lmdb.h>
#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "cache/fingerprint_store.hpp"

namespace {

using pairwick::Md5Digest;
using pairwick::cache::FileKey;
using pairwick::cache::FingerprintStore;
using pairwick::cache::StoredFingerprint;
using Clock = std::chrono::steady_clock;

constexpr std::size_t BATCH = 4096;

double seconds_since(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

// Counts allocated blocks, not file lengths, so holes in a sparse file cost nothing. Looks only at
// the folder's direct entries, and leaves out one whose stat fails.
std::uint64_t bytes_of(const std::filesystem::path& folder) {
    std::uint64_t total = 0;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        struct stat st {};
        if (::stat(entry.path().c_str(), &st) == 0) total += static_cast<std::uint64_t>(st.st_blocks) * 512;
    }
    return total;
}

// Builds row i from its index alone, so lookups can recreate any key without keeping the rows in
// memory. The inode grows with i (12, 19, 26, ...), which makes keys unique and makes index order
// the same as inode order; both in-order passes depend on that.
StoredFingerprint row(std::uint64_t i) {
    // Inodes of one file system, spread as a real one spreads them; times around 2024.
    const std::uint64_t inode = 12 + i * 7;
    StoredFingerprint out{1, FileKey{2049, inode, 1000 + i % 5'000'000, 1'700'000'000'000'000'000 + static_cast<std::int64_t>(i) * 1'000'003,
                                     1'700'000'000'000'000'000 + static_cast<std::int64_t>(i) * 1'000'033},
                          Md5Digest{}};
    // Filler that varies with i, not a real digest: byte b is the low byte of the product shifted
    // right by b % 8, so bytes 8 to 15 repeat bytes 0 to 7.
    for (std::size_t b = 0; b < out.md5->size(); ++b) (*out.md5)[b] = static_cast<std::uint8_t>((i * 2654435761U) >> (b % 8));
    return out;
}

struct Figures {
    double insert_s = 0;
    double lookup_s = 0;
    double ordered_s = 0;  // the same keys asked in inode order, as a scan asks them
    // Stays negative for a store without such a pass, and main then prints "-" in that column.
    double pass_s = -1;    // every row read in one pass, as a scan reads them beside the walk
    std::uint64_t bytes = 0;
    // Must equal the number of rows after a run, or main reports the shortfall on stderr.
    std::uint64_t found = 0;
};

// Writes through one store object and reads through a second one opened on the same file, so the
// lookups don't inherit the writer's open handle. Opening the store and getting the file system's
// number stay outside the timings.
Figures sqlite_run(std::uint64_t n, const std::vector<std::uint64_t>& order, const std::filesystem::path& folder) {
    Figures f;
    const std::string file = (folder / "fingerprints.sqlite").string();
    {
        auto store = FingerprintStore::open(file, n);
        if (!store) std::exit(1);
        const auto fs = store->fs_number("bench");
        const auto start = Clock::now();
        std::vector<StoredFingerprint> batch;
        for (std::uint64_t i = 0; i < n; ++i) {
            batch.push_back(row(i));
            // The number from row() is a placeholder; rows must carry the one this store assigned
            // to "bench", since the lookups ask under that.
            batch.back().fs = *fs;
            // The second condition writes the last, partial batch: 10,000 rows go in as 4,096,
            // 4,096 and 1,808.
            if (batch.size() == BATCH || i + 1 == n) {
                if (!store->put(batch)) std::exit(1);
                batch.clear();
            }
        }
        f.insert_s = seconds_since(start);
    }
    {
        auto store = FingerprintStore::open(file, n);
        const auto fs = store->fs_number("bench");
        const auto start = Clock::now();
        store->begin_reading();
        for (const std::uint64_t i : order) f.found += store->find(*fs, row(i).key).has_value() ? 1 : 0;
        store->end_reading();
        f.lookup_s = seconds_since(start);
        // Index order already is inode order, so no sort is needed. The keys are built before the
        // clock starts, leaving only the query in the figure.
        std::vector<FileKey> sorted;
        for (std::uint64_t i = 0; i < n; ++i) sorted.push_back(row(i).key);
        std::vector<std::optional<pairwick::cache::Fingerprint>> found;
        const auto ordered = Clock::now();
        store->begin_reading();
        store->find_in_order(*fs, sorted, found);
        store->end_reading();
        f.ordered_s = seconds_since(ordered);
        if (static_cast<std::uint64_t>(std::count_if(found.begin(), found.end(), [](const auto& d) { return d.has_value(); })) != n) {
            std::fprintf(stderr, "sqlite in order found too few\n");
        }
        const std::atomic<bool> go_on{false};
        const auto pass = Clock::now();
        store->begin_reading();
        const auto rows = store->load(*fs, go_on);
        store->end_reading();
        f.pass_s = seconds_since(pass);
        if (rows.rows.size() != n) std::fprintf(stderr, "sqlite one pass read too few\n");
    }
    // Measured after the block above has destroyed the store, so the files are counted as they are
    // left once it is closed.
    f.bytes = bytes_of(folder);
    return f;
}

#pragma pack(push, 1)
// Packed to 12 bytes: LMDB compares keys byte by byte, and the four padding bytes otherwise placed
// before the inode could differ between two equal keys.
struct LmdbKey {
    std::uint32_t fs;
    std::uint64_t inode;  // big-endian, so keys of one file system sort by inode
};
struct LmdbValue {
    std::uint64_t size;
    std::int64_t modified_ns;
    std::int64_t changed_ns;
    std::uint8_t md5[16];
};
#pragma pack(pop)

void check(int code, const char* what) {
    if (code == 0) return;
    std::fprintf(stderr, "lmdb %s: %s\n", what, mdb_strerror(code));
    std::exit(1);
}

// Does the same work as sqlite_run on the same rows, but with a single environment kept open
// throughout. Any LMDB error outside the lookups ends the program through check; a failed lookup
// just isn't counted.
Figures lmdb_run(std::uint64_t n, const std::vector<std::uint64_t>& order, const std::filesystem::path& folder) {
    Figures f;
    MDB_env* env = nullptr;
    check(mdb_env_create(&env), "create");
    // An upper limit of 16 GiB on the database, not space taken at once; a put that would outgrow
    // it fails.
    check(mdb_env_set_mapsize(env, std::size_t{1} << 34), "mapsize");
    check(mdb_env_open(env, folder.c_str(), 0, 0600), "open");
    MDB_dbi dbi = 0;
    const auto key_of = [](const StoredFingerprint& r) {
        // Swapping the bytes puts the highest one first on a little-endian machine. Unswapped,
        // inode 257 (01 01) would sort before 250 (FA 00), and walking by inode would jump around
        // the tree.
        return LmdbKey{static_cast<std::uint32_t>(r.fs), __builtin_bswap64(r.key.inode)};
    };
    auto start = Clock::now();
    for (std::uint64_t begin = 0; begin < n; begin += BATCH) {
        MDB_txn* txn = nullptr;
        check(mdb_txn_begin(env, nullptr, 0, &txn), "begin");
        // Opens the unnamed main database. The handle outlives the commit, which is why the read
        // transaction below can use it without opening it again.
        check(mdb_dbi_open(txn, nullptr, 0, &dbi), "dbi");
        for (std::uint64_t i = begin; i < std::min(n, begin + BATCH); ++i) {
            const auto r = row(i);
            LmdbKey k = key_of(r);
            LmdbValue v{r.key.size, r.key.modified_ns, r.key.changed_ns, {}};
            std::memcpy(v.md5, r.md5->data(), 16);
            MDB_val key{sizeof k, &k};
            MDB_val value{sizeof v, &v};
            check(mdb_put(txn, dbi, &key, &value, 0), "put");
        }
        check(mdb_txn_commit(txn), "commit");
    }
    f.insert_s = seconds_since(start);
    start = Clock::now();
    MDB_txn* txn = nullptr;
    check(mdb_txn_begin(env, nullptr, MDB_RDONLY, &txn), "begin");
    const auto lookups = [&](const auto& keys_in) {
    for (const std::uint64_t i : keys_in) {
        const auto r = row(i);
        LmdbKey k = key_of(r);
        MDB_val key{sizeof k, &k};
        MDB_val value{};
        // A hit needs more than the key: size and both times must match as well, which also makes
        // the benchmark read the value. It is copied out because the returned pointer leads into
        // LMDB's own map.
        if (mdb_get(txn, dbi, &key, &value) == 0 && value.mv_size == sizeof(LmdbValue)) {
            LmdbValue v{};
            std::memcpy(&v, value.mv_data, sizeof v);
            f.found += v.size == r.key.size && v.modified_ns == r.key.modified_ns && v.changed_ns == r.key.changed_ns ? 1 : 0;
        }
    }
    };
    lookups(order);
    f.lookup_s = seconds_since(start);
    std::vector<std::uint64_t> in_order(n);
    for (std::uint64_t i = 0; i < n; ++i) in_order[i] = i;
    // Both passes add to the same counter, so without the reset a full run would end at 2n and
    // main would report a mismatch.
    f.found = 0;
    start = Clock::now();
    lookups(in_order);
    f.ordered_s = seconds_since(start);
    // Ends the read transaction, which has nothing to undo; this has to happen before the
    // environment is closed.
    mdb_txn_abort(txn);
    mdb_env_close(env);
    f.bytes = bytes_of(folder);
    return f;
}

}  // namespace

int main(int argc, char** argv) {
    const std::uint64_t n = argc > 1 ? std::strtoull(argv[1], nullptr, 10) : 1'000'000;
    const std::filesystem::path base = argc > 2 ? argv[2] : std::filesystem::temp_directory_path() / "pairwick-cache-bench";
    std::vector<std::uint64_t> order(n);
    for (std::uint64_t i = 0; i < n; ++i) order[i] = i;
    // The fixed seed gives both stores, and repeated runs with the same library, one and the same
    // order.
    std::shuffle(order.begin(), order.end(), std::mt19937_64(7));

    std::printf("%-8s %10s %14s %15s %17s %18s %10s\n", "store", "insert s", "insert us/key", "lookup us/key",
                "in order us/key", "one pass us/key", "bytes/file");
    for (const char* name : {"sqlite", "lmdb"}) {
        const auto folder = base / name;
        // Starting from an empty folder keeps files of an interrupted run out of both the inserts
        // and the size on disk.
        std::filesystem::remove_all(folder);
        std::filesystem::create_directories(folder);
        const Figures f = std::string(name) == "sqlite" ? sqlite_run(n, order, folder) : lmdb_run(n, order, folder);
        if (f.found != n) std::fprintf(stderr, "%s found %llu of %llu\n", name, static_cast<unsigned long long>(f.found),
                                        static_cast<unsigned long long>(n));
        // Turns a run's seconds into microseconds per key: 2.5 s over 1,000,000 keys is 2.5.
        const double per_key = 1e6 / static_cast<double>(n);
        // Cuts the text to four characters without rounding, so 1.239 shows as "1.23" and 12.39 as
        // "12.3".
        const std::string pass = f.pass_s < 0 ? "-" : std::to_string(f.pass_s * per_key).substr(0, 4);
        std::printf("%-8s %10.2f %14.2f %15.2f %17.2f %18s %10.1f\n", name, f.insert_s, f.insert_s * per_key,
                    f.lookup_s * per_key, f.ordered_s * per_key, pass.c_str(), static_cast<double>(f.bytes) / static_cast<double>(n));
        std::filesystem::remove_all(folder);
    }
    // Removes the base folder itself with everything in it, also when it was named on the command
    // line, so FOLDER should be one kept for this benchmark.
    std::filesystem::remove_all(base);
    return 0;
}
