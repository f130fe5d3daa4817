// Whole-file MD5 of every candidate on one thread per core: many files at once in SIMD lanes when
// there are enough of them, otherwise one file per task on one stream. Files that fit one read
// are read ahead in batches through io_uring (lanes/read_ahead.hpp), and the small candidates the
// walk has already shown can be hashed beside it, on a thread of their own (HashingBesideWalk).
// The stop and cancel flags are checked before each file is opened, so cancellation takes effect
// between files; a started file with more to read stops at its next read, and every started file
// yields an outcome.
#include "hasher/hasher.hpp"

#include <fcntl.h>
#include <sched.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <condition_variable>
#include <cstdlib>
#include <ctime>
#include <deque>
#include <exception>
#include <memory>
#include <mutex>
#include <numeric>
#include <optional>
#include <span>
#include <thread>
#include <unordered_map>

#include "hasher/for_each_index.hpp"
#include "hasher/lanes/feeder.hpp"
#include "hasher/md5.hpp"
#include "log.hpp"
#include "long_path.hpp"

namespace pairwick {
namespace {

class FileDescriptor {
public:
    explicit FileDescriptor(int fd) : fd_(fd) {}
    ~FileDescriptor() {
        if (fd_ >= 0) ::close(fd_);
    }
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;
    [[nodiscard]] int get() const { return fd_; }

private:
    int fd_;
};

}  // namespace

AppError hash_open_error(int errnum, const std::string& path) {
    if (errnum == ENOENT) return AppError::file_disappeared(path);
    if (errnum == EACCES || errnum == EPERM) return AppError::permission_denied(path);
    return AppError::io(errnum);
}

AppError hash_read_error(int errnum, const std::string& path) {
    if (errnum == EACCES || errnum == EPERM) return AppError::permission_denied(path);
    return AppError::io(errnum);
}

namespace {

// A link's content is its text. A text of another length than the walk saw changed since.
Result<std::string> hash_link_text(const FileInfo& file, std::optional<std::uint64_t> expected_size) {
    constexpr std::size_t LONGEST_LINK = 65536;
    std::string text(LONGEST_LINK, '\0');
    const ssize_t n = readlink_any_length(file.os_path(), text.data(), text.size());
    if (n < 0 && errno == EINVAL) return changed_during_scan();  // no longer a link
    if (n < 0) return hash_open_error(errno, file.path);
    if (expected_size && static_cast<std::uint64_t>(n) != *expected_size) return changed_during_scan();
    Md5 md5;
    md5.update(std::as_bytes(std::span(text.data(), static_cast<std::size_t>(n))));
    return to_hex(md5.finish());
}

// The file's whole content; with an expected size, a file whose length is another one at open,
// that yields more bytes, or that ends short fails as changed: its digest would describe neither
// the old bytes nor the new ones.
// With a head that fits the file, reading picks up after it.
Result<std::string> hash_content(const FileInfo& file, std::optional<std::uint64_t> expected_size,
                                 const ReadWatch& watch, const HeadStart* head = nullptr) {
    if (file.kind == FileKind::Link) return hash_link_text(file, expected_size);
    // O_NONBLOCK: a listed link may point at a FIFO, and opening that must not hang the scan.
    FileDescriptor fd(open_any_length(file.os_path(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY));
    if (fd.get() < 0) return hash_open_error(errno, file.path);

    struct stat st {};
    if (::fstat(fd.get(), &st) != 0) return hash_read_error(errno, file.path);
    if (!S_ISREG(st.st_mode)) return AppError::io_text("Not a regular file");
    if (expected_size && static_cast<std::uint64_t>(st.st_size) != *expected_size) return changed_during_scan();
    // A file that fits one read gains nothing from read-ahead advice.
    if (st.st_size > static_cast<off_t>(HASH_BUFFER_SIZE)) ::posix_fadvise(fd.get(), 0, 0, POSIX_FADV_SEQUENTIAL);

    const auto chunk = std::make_unique_for_overwrite<std::byte[]>(HASH_BUFFER_SIZE);
    Md5 md5;
    std::uint64_t total = 0;
    if (head != nullptr && head->fits(st)) {
        if (::lseek(fd.get(), static_cast<off_t>(head->offset), SEEK_SET) < 0) return hash_read_error(errno, file.path);
        md5 = Md5(head->state, head->offset);
        total = head->offset;
    }
    for (;;) {
        const ssize_t n = ::read(fd.get(), chunk.get(), HASH_BUFFER_SIZE);
        if (n == 0) break;
        // An interrupted read is not retried: it counts as a failure like any other.
        if (n < 0) return hash_read_error(errno, file.path);
        total += static_cast<std::uint64_t>(n);
        // A file that yields more than the walk saw has changed; reading on could take forever
        // (procfs and sysfs files show size 0 and stream without end).
        if (expected_size && total > *expected_size) return changed_during_scan();
        md5.update({chunk.get(), static_cast<std::size_t>(n)});
        if (watch.progress != nullptr) watch.progress->bytes_read(static_cast<std::uint64_t>(n));
        // A short read that brings the file to its size at open is its end (no read for the 0).
        if (static_cast<std::size_t>(n) < HASH_BUFFER_SIZE && total == static_cast<std::uint64_t>(st.st_size)) break;
        // A cancelled scan shows no results, so the rest of this file is not worth reading.
        if (watch.cancel != nullptr && watch.cancel->load(std::memory_order_relaxed)) return AppError::cancelled();
    }
    if (expected_size && total != *expected_size) return changed_during_scan();
    return to_hex(md5.finish());
}

}  // namespace

bool HeadStart::fits(const struct stat& now) const {
    return FileStamp::of(now) == stamp && offset % 64 == 0 && offset <= static_cast<std::uint64_t>(now.st_size);
}

AppError changed_during_scan() { return AppError::io_text(std::string(CHANGED_DURING_SCAN)); }

namespace {

// The file at its path is the one stamped, unchanged since, and of the size the walk saw: what
// hash_candidate would read now is what was read then. A link is followed, as opening does. (By
// name relative to an open folder was measured slower: the known files come in size order, so
// nearly every one needed a folder of its own opened and closed.)
bool still_as_stamped(const FileInfo& file, const FileStamp& stamp) {
    struct statx now {};
    if (::statx(AT_FDCWD, file.os_path().c_str(), AT_STATX_SYNC_AS_STAT, STATX_BASIC_STATS, &now) != 0) return false;
    return S_ISREG(now.stx_mode) && now.stx_size == file.size &&
           makedev(now.stx_dev_major, now.stx_dev_minor) == stamp.device && now.stx_ino == stamp.inode &&
           now.stx_ctime.tv_sec == stamp.changed_seconds && now.stx_ctime.tv_nsec == stamp.changed_nanoseconds;
}

// The digest back from to_hex's 32 lowercase digits.
Md5Digest from_hex(std::string_view hex) {
    const auto nibble = [](char c) { return static_cast<std::uint8_t>(c <= '9' ? c - '0' : c - 'a' + 10); };
    Md5Digest digest{};
    for (std::size_t i = 0; i < digest.size(); ++i) {
        digest[i] = static_cast<std::uint8_t>(nibble(hex[2 * i]) << 4 | nibble(hex[2 * i + 1]));
    }
    return digest;
}

}  // namespace

Result<std::string> hash_file(const FileInfo& file) { return hash_content(file, std::nullopt, {}); }

Result<std::string> hash_candidate(const FileInfo& file, const ReadWatch& watch) {
    return hash_content(file, file.size, watch);
}

namespace {

// One parallel run: the counter, the stop flag and the outcome list. Each file moves into its
// outcome before hashing starts and the input list is freed, so a run holds every record once.
class Run {
public:
    Run(std::vector<FileInfo> files, ProgressHook& reporter, const std::atomic<bool>& cancel_requested)
        : reporter_(reporter), cancel_requested_(cancel_requested), started_(files.size(), 0) {
        outcomes_.reserve(files.size());
        for (auto& file : files) outcomes_.push_back({std::move(file), {}, {}});
    }

    [[nodiscard]] std::size_t size() const { return outcomes_.size(); }
    [[nodiscard]] ReadWatch watch() const { return {&reporter_, &cancel_requested_}; }
    [[nodiscard]] const FileInfo& file(std::size_t index) const { return outcomes_[index].file; }

    void set_heads(std::vector<HeadStart> heads) {
        std::sort(heads.begin(), heads.end(), [](const HeadStart& a, const HeadStart& b) { return a.index < b.index; });
        heads_ = std::move(heads);
    }
    // Where reading files[index] may pick up, if anywhere.
    [[nodiscard]] const HeadStart* head(std::size_t index) const {
        const auto at = std::lower_bound(heads_.begin(), heads_.end(), index,
                                         [](const HeadStart& h, std::size_t i) { return h.index < i; });
        return at != heads_.end() && at->index == index ? &*at : nullptr;
    }
    [[nodiscard]] Result<std::string> hash(std::size_t index) const {
        return hash_content(file(index), file(index).size, watch(), head(index));
    }

    // Asked before a file is opened: once either flag is seen, nothing more starts.
    bool may_start() {
        if (stop_.load(std::memory_order_relaxed) || cancel_requested_.load(std::memory_order_relaxed)) {
            stop_.store(true, std::memory_order_relaxed);
            return false;
        }
        return true;
    }

    // A started file is finished, successfully or not. Each index is finished by one worker only.
    void finish(std::size_t index, Result<std::string> result) {
        HashOutcome& outcome = outcomes_[index];
        if (result) {
            outcome.hash = std::move(result).value();
        } else {
            outcome.error = result.error().display_text();
            // A file abandoned for a cancel request did not fail; the scan ends anyway.
            if (result.error().kind() != ErrorKind::Cancelled) {
                log::warn(log::target::hasher, "Failed to hash {}: {}", outcome.file.path, outcome.error);
                reporter_.failed(outcome.file, outcome.error);
            }
        }
        started_[index] = 1;
        reporter_.report(processed_.fetch_add(1, std::memory_order_relaxed) + 1);
        if (cancel_requested_.load(std::memory_order_relaxed)) stop_.store(true, std::memory_order_relaxed);
    }

    // The started files' outcomes, in input order, compacted in place.
    std::vector<HashOutcome> outcomes() {
        std::size_t kept = 0;
        std::size_t failed = 0;
        for (std::size_t i = 0; i < outcomes_.size(); ++i) {
            if (started_[i] == 0) continue;
            if (!outcomes_[i].ok()) ++failed;
            if (kept != i) outcomes_[kept] = std::move(outcomes_[i]);
            ++kept;
        }
        outcomes_.resize(kept);
        if (stop_.load()) {
            log::debug(log::target::hasher, "Parallel hashing cancelled after {} files", kept);
        } else {
            log::debug(log::target::hasher, "Parallel hashing complete: {} succeeded, {} failed", kept - failed, failed);
        }
        return std::move(outcomes_);
    }

private:
    ProgressHook& reporter_;
    const std::atomic<bool>& cancel_requested_;
    std::atomic<std::uint64_t> processed_{0};
    std::atomic<bool> stop_{false};
    std::vector<HashOutcome> outcomes_;
    std::vector<HeadStart> heads_;  // by index
    std::vector<std::uint8_t> started_;  // bytes, not bits: workers write neighbouring entries
};

// One file per task, each on one stream: for runs with too few files to fill lanes.
void hash_each(Run& run, const std::vector<std::size_t>& pending, std::size_t workers) {
    for_each_index(pending.size(), workers, [&](std::size_t at) {
        const std::size_t i = pending[at];
        if (run.may_start()) run.finish(i, run.hash(i));
    });
}

// Sorts positions by their files' paths. Each path is first compared through a copy of its first
// bytes after the prefix all of them share, packed into integers next to each other: comparing
// the texts themselves spends most of the sort waiting on strings spread over the heap.
void sort_by_path(const Run& run, std::vector<std::size_t>::iterator begin, std::vector<std::size_t>::iterator end) {
    if (begin == end) return;
    std::string_view prefix = run.file(*begin).path;
    for (auto it = begin; it != end; ++it) {
        const std::string_view path = run.file(*it).path;
        prefix = prefix.substr(0, static_cast<std::size_t>(
                                      std::mismatch(prefix.begin(), prefix.end(), path.begin(), path.end()).first -
                                      prefix.begin()));
    }
    struct Keyed {
        std::array<std::uint64_t, 3> head;  // bytes after the prefix, high byte first, zero past the end
        std::size_t index;
    };
    std::vector<Keyed> keyed;
    keyed.reserve(static_cast<std::size_t>(end - begin));
    for (auto it = begin; it != end; ++it) {
        const std::string_view rest = std::string_view(run.file(*it).path).substr(prefix.size());
        Keyed k{{}, *it};
        for (std::size_t b = 0; b < 24 && b < rest.size(); ++b) {
            k.head[b / 8] |= static_cast<std::uint64_t>(static_cast<unsigned char>(rest[b])) << (56 - 8 * (b % 8));
        }
        keyed.push_back(k);
    }
    std::sort(keyed.begin(), keyed.end(), [&](const Keyed& a, const Keyed& b) {
        if (a.head != b.head) return a.head < b.head;
        const int text = run.file(a.index).path.compare(run.file(b.index).path);
        return text != 0 ? text < 0 : a.index < b.index;
    });
    for (const Keyed& k : keyed) *begin++ = k.index;
}

// One lane feeder per worker, all taking files from one list. Outcomes still land in input
// order: only the starting order changes.
void hash_in_lanes(Run& run, std::vector<std::size_t> order, lanes::Isa isa, std::size_t workers) {
    // Files larger than one read go largest first, so the lanes drain together. The rest follow
    // by path: files of one folder are then read together, which on a cold disk measured 10 %
    // faster on 200,000 small files than size order (bench/compare set a), and the same warm.
    // Ties go by position, as stable sorts would leave them, without their buffers.
    const auto small_begin =
        std::partition(order.begin(), order.end(), [&](std::size_t i) { return run.file(i).size > HASH_BUFFER_SIZE; });
    std::sort(order.begin(), small_begin, [&](std::size_t x, std::size_t y) {
        const std::uint64_t a = run.file(x).size;
        const std::uint64_t b = run.file(y).size;
        return a != b ? a > b : x < y;
    });
    sort_by_path(run, small_begin, order.end());
    std::atomic<std::size_t> cursor{0};
    const lanes::NextFile next = [&]() -> std::optional<std::size_t> {
        for (;;) {
            if (!run.may_start()) return std::nullopt;
            const std::size_t at = cursor.fetch_add(1, std::memory_order_relaxed);
            if (at >= order.size()) return std::nullopt;
            // A link's text is read whole by one call; it never takes a lane.
            if (run.file(order[at]).kind != FileKind::Link) return order[at];
            run.finish(order[at], run.hash(order[at]));
        }
    };
    const lanes::FileDone done = [&](std::size_t index, Result<std::string> hash) {
        run.finish(index, std::move(hash));
    };
    lanes::FeedOptions options;
    options.max_in_flight = (order.size() + workers - 1) / workers;
    options.watch = run.watch();
    options.head_start = [&](std::size_t index) { return run.head(index); };
    const lanes::FileAt file_at = [&](std::size_t index) -> const FileInfo& { return run.file(index); };
    for_each_index(workers, workers, [&](std::size_t) { lanes::hash_stream(file_at, isa, next, done, options); });
}

}  // namespace

std::vector<HashOutcome> hash_files_parallel(std::vector<FileInfo> files, ProgressHook& reporter,
                                             const std::atomic<bool>& cancel_requested) {
    return hash_files_parallel(std::move(files), reporter, cancel_requested, {});
}

std::size_t hashing_workers() {
    cpu_set_t allowed;
    CPU_ZERO(&allowed);
    if (::sched_getaffinity(0, sizeof allowed, &allowed) != 0) return 1;
    return static_cast<std::size_t>(std::max(1, CPU_COUNT(&allowed)));
}

// Measured warm on this machine's 15 cores (docs/benchmarks.md, "Cores"): the million mostly
// empty files and /usr, bound by system calls, got no faster past 4 to 6 threads while the CPU
// time kept growing; set a (5 GB in 200,000 files) was fastest from 6 threads up. Set b's 40 large
// files on 15 threads left each with under three files: its lanes went half-empty or single
// stream, five times the CPU of two threads with full lanes, and slower. So where the bytes ask
// for threads, each gets a full lane set of files first. A thread costs its start, a ring and a
// lane set's buffers (about 1 MiB), paid back by a thousand small files or some tens of MiB.
std::size_t hashing_threads(std::size_t files, std::uint64_t bytes, std::size_t cores) {
    constexpr std::uint64_t FILES_PER_THREAD = 1024;
    constexpr std::uint64_t MOST_FOR_FILES = 6;
    constexpr std::uint64_t BYTES_PER_THREAD = 32ULL << 20;
    const auto per = [](std::uint64_t amount, std::uint64_t share) { return (amount + share - 1) / share; };
    const std::uint64_t width = lanes::lane_count(lanes::hashing_isa());
    const std::uint64_t for_files = std::min(per(files, FILES_PER_THREAD), MOST_FOR_FILES);
    const std::uint64_t for_bytes = std::min(per(bytes, BYTES_PER_THREAD), per(files, width));
    std::uint64_t threads = std::min<std::uint64_t>(std::max(for_files, for_bytes), std::max<std::size_t>(1, cores));
    if (const char* forced = std::getenv("PAIRWICK_HASH_THREADS"); forced != nullptr && *forced != '\0') {
        threads = std::strtoull(forced, nullptr, 10);
    }
    return static_cast<std::size_t>(std::clamp<std::uint64_t>(threads, 1, std::max<std::size_t>(1, files)));
}

std::vector<HashOutcome> hash_files_parallel(std::vector<FileInfo> files, ProgressHook& reporter,
                                             const std::atomic<bool>& cancel_requested,
                                             std::vector<KnownDigest> known, std::size_t workers,
                                             std::vector<HeadStart> heads, DiskMode disk_mode) {
    workers = std::max<std::size_t>(1, workers);
    log::debug(log::target::hasher, "Starting parallel hashing of {} files", files.size());
    Run run(std::move(files), reporter, cancel_requested);
    run.set_heads(std::move(heads));

    std::sort(known.begin(), known.end(), [](const KnownDigest& a, const KnownDigest& b) { return a.index < b.index; });
    // Whether each known file is still as it was when it was read, looked at on every worker.
    constexpr std::size_t STAMPS_PER_TASK = 256;
    std::vector<std::uint8_t> unchanged(known.size(), 0);
    for_each_index((known.size() + STAMPS_PER_TASK - 1) / STAMPS_PER_TASK, workers, [&](std::size_t chunk) {
        for (std::size_t k = chunk * STAMPS_PER_TASK; k < std::min(known.size(), (chunk + 1) * STAMPS_PER_TASK); ++k) {
            if (cancel_requested.load(std::memory_order_relaxed)) return;
            unchanged[k] = still_as_stamped(run.file(known[k].index), known[k].stamp) ? 1 : 0;
        }
    });
    std::vector<std::uint8_t> is_known(run.size(), 0);
    std::size_t finished = 0;
    for (std::size_t k = 0; k < known.size(); ++k) {
        if (unchanged[k] == 0) continue;
        if (!run.may_start()) break;
        const KnownDigest& file = known[k];
        is_known[file.index] = 1;
        reporter.bytes_read(run.file(file.index).size);
        run.finish(file.index, to_hex(file.digest));
        ++finished;
    }
    if (!known.empty()) {
        log::debug(log::target::hasher, "{} of them hashed beside the walk, {} changed since", finished,
                   known.size() - std::count(unchanged.begin(), unchanged.end(), 1));
    }
    std::vector<KnownDigest>().swap(known);
    std::vector<std::size_t> pending;
    pending.reserve(run.size() - finished);
    for (std::size_t i = 0; i < run.size(); ++i) {
        if (is_known[i] == 0) pending.push_back(i);
    }
    std::vector<std::uint8_t>().swap(is_known);

    std::vector<std::vector<std::uint32_t>> spinning;
    DiskMap disks;
    disk_mode = settle_disk_mode(disk_mode, disks);
    if (disk_mode != DiskMode::Ssd) {
        ReadPlan plan = plan_reads([&](std::uint32_t i) -> const FileInfo& { return run.file(i); },
                                   std::vector<std::uint32_t>(pending.begin(), pending.end()), disk_mode, disks);
        pending.assign(plan.rest.begin(), plan.rest.end());
        spinning = std::move(plan.ordered);
    }
    {
        std::vector<std::jthread> streams;
        for (const auto& order : spinning) {
            streams.emplace_back([&] {
                for (const std::uint32_t i : order) {
                    if (!run.may_start()) return;
                    run.finish(i, run.hash(i));
                }
            });
        }
        // Lanes pay off once each worker can keep more lanes busy than the break-even count; with
        // fewer files each worker does better hashing one file at a time on one stream.
        std::uint64_t pending_bytes = 0;
        for (const std::size_t i : pending) pending_bytes += run.file(i).size;
        workers = hashing_threads(pending.size(), pending_bytes, workers);
        log::debug(log::target::hasher, "{} files ({} bytes) to read on {} threads", pending.size(), pending_bytes, workers);
        const lanes::Isa isa = lanes::hashing_isa();
        const std::size_t per_worker = (pending.size() + workers - 1) / workers;
        if (isa != lanes::Isa::Scalar && per_worker > lanes::default_single_stream_at(isa)) {
            hash_in_lanes(run, std::move(pending), isa, workers);
        } else {
            hash_each(run, pending, workers);
        }
    }
    return run.outcomes();
}

// The thread beside the walk runs one lane feeder over the files handed to it: only files that
// fit one read, which cost their system calls more than their bytes; a large file is better
// read later, on every core. Each goes into a slot of a fixed set, copied from the walk's list
// (which moves as it grows), and the slot is free again once the file is done; with every slot
// taken, the walk hands over nothing more and those files wait for hashing proper. A size met
// once is remembered with its file's position. When the walk ends, the files handed over are
// finished: a slot's worth of small files at most.
struct HashingBesideWalk::Impl {
    static constexpr std::size_t SLOTS = 1024;
    static constexpr std::uint32_t HANDED_OVER = ~std::uint32_t{0};

    struct Handed {
        FileInfo file;
        std::uint32_t position = 0;
        FileStamp stamp;
    };
    struct FirstOfSize {
        std::uint32_t position;  // HANDED_OVER once a second file of the size came
        FileStamp stamp;
    };

    const std::atomic<bool>& cancel;
    std::int64_t trusted_before;
    std::mutex lock;
    std::condition_variable wake;
    std::vector<Handed> slots = std::vector<Handed>(SLOTS);
    std::vector<std::size_t> free_slots;
    std::deque<std::size_t> ready;
    bool walk_over = false;
    std::vector<KnownDigest> digests;
    std::unordered_map<std::uint64_t, FirstOfSize> first_of_size;  // the walk's thread only
    std::thread worker;

    Impl(const std::atomic<bool>& cancel_requested, std::int64_t trusted) : cancel(cancel_requested), trusted_before(trusted) {
        free_slots.reserve(SLOTS);
        for (std::size_t slot = SLOTS; slot > 0; --slot) free_slots.push_back(slot - 1);
        worker = std::thread([this] { run(); });
    }

    void hand_over(const FileInfo& file, std::uint32_t position, const FileStamp& stamp) {
        {
            std::lock_guard guard(lock);
            if (free_slots.empty()) return;
            const std::size_t slot = free_slots.back();
            free_slots.pop_back();
            slots[slot] = {file, position, stamp};
            ready.push_back(slot);
        }
        wake.notify_one();
    }

    void run() {
        const lanes::FileAt file_at = [this](std::size_t slot) -> const FileInfo& { return slots[slot].file; };
        const lanes::NextFile next = [this]() -> std::optional<std::size_t> {
            std::unique_lock guard(lock);
            wake.wait(guard, [this] { return !ready.empty() || walk_over || cancel.load(std::memory_order_relaxed); });
            if (ready.empty() || cancel.load(std::memory_order_relaxed)) return std::nullopt;
            const std::size_t slot = ready.front();
            ready.pop_front();
            return slot;
        };
        const lanes::FileDone done = [this](std::size_t slot, Result<std::string> hash) {
            std::lock_guard guard(lock);
            if (hash) digests.push_back({slots[slot].position, from_hex(hash.value()), slots[slot].stamp});
            slots[slot] = {};
            free_slots.push_back(slot);
        };
        lanes::FeedOptions options;
        options.watch.cancel = &cancel;
        lanes::hash_stream(file_at, lanes::hashing_isa(), next, done, options);
    }

    void stop() {
        {
            std::lock_guard guard(lock);
            walk_over = true;
        }
        wake.notify_all();
        if (worker.joinable()) worker.join();
    }
};

FileStamp FileStamp::of(const struct stat& metadata) {
    return {static_cast<std::uint64_t>(metadata.st_dev), static_cast<std::uint64_t>(metadata.st_ino),
            static_cast<std::int64_t>(metadata.st_ctim.tv_sec), static_cast<std::uint32_t>(metadata.st_ctim.tv_nsec)};
}

HashingBesideWalk::HashingBesideWalk(const std::atomic<bool>& cancel_requested, std::optional<std::int64_t> trusted_before)
    : impl_(std::make_unique<Impl>(cancel_requested, trusted_before.value_or(std::time(nullptr) - 2))) {}

HashingBesideWalk::~HashingBesideWalk() { impl_->stop(); }

void HashingBesideWalk::listed(const std::vector<FileInfo>& files, std::size_t position, const struct stat& metadata) {
    const FileInfo& file = files[position];
    if (file.kind != FileKind::Regular || file.size == 0 || file.size > HASH_BUFFER_SIZE ||
        metadata.st_ctim.tv_sec >= impl_->trusted_before) {
        return;
    }
    const auto here = static_cast<std::uint32_t>(position);
    const FileStamp stamp = FileStamp::of(metadata);
    const auto [first, inserted] = impl_->first_of_size.try_emplace(file.size, Impl::FirstOfSize{here, stamp});
    if (inserted) return;
    if (first->second.position != Impl::HANDED_OVER) {
        impl_->hand_over(files[first->second.position], first->second.position, first->second.stamp);
        first->second.position = Impl::HANDED_OVER;
    }
    impl_->hand_over(file, here, stamp);
}

std::vector<KnownDigest> HashingBesideWalk::finish() {
    impl_->stop();
    std::unordered_map<std::uint64_t, Impl::FirstOfSize>().swap(impl_->first_of_size);
    return std::move(impl_->digests);
}

}  // namespace pairwick
