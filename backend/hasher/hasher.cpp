// Whole-file MD5 of every candidate on the oneTBB pool: many files at once in SIMD lanes when
// there are enough of them, otherwise one file per task on one stream.
// The stop and cancel flags are checked before each file is opened, so cancellation takes
// effect between files; a started file is always read to its end and yields an outcome.
#include "hasher/hasher.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <memory>
#include <numeric>
#include <optional>
#include <span>
#include <thread>

#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>
#include <tbb/partitioner.h>
#include <tbb/task_arena.h>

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

// The file's whole content; with an expected size, a file whose length is another one at open or
// at the end of reading fails as changed: its digest would describe neither the old bytes nor
// the new ones.
Result<std::string> hash_content(const FileInfo& file, std::optional<std::uint64_t> expected_size,
                                 const ReadWatch& watch) {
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
    for (;;) {
        const ssize_t n = ::read(fd.get(), chunk.get(), HASH_BUFFER_SIZE);
        if (n == 0) break;
        // An interrupted read is not retried: it counts as a failure like any other.
        if (n < 0) return hash_read_error(errno, file.path);
        md5.update({chunk.get(), static_cast<std::size_t>(n)});
        total += static_cast<std::uint64_t>(n);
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

AppError changed_during_scan() { return AppError::io_text(std::string(CHANGED_DURING_SCAN)); }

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
    std::vector<std::uint8_t> started_;  // bytes, not bits: workers write neighbouring entries
};

// PAIRWICK_HASH_KERNEL (scalar, avx2, avx512vl, avx512) picks a kernel for benchmarks. Otherwise
// the 16 ymm lanes where AVX-512VL runs: with both cores busy they beat 32 zmm lanes (bench/md5,
// 2 threads: 8.1 against 7.2 GB/s), since 512-bit code clocks the core down.
lanes::Isa hashing_isa() {
    static const lanes::Isa isa = [] {
        if (const char* wanted = std::getenv("PAIRWICK_HASH_KERNEL")) {
            for (const lanes::Isa candidate : lanes::all_isas()) {
                if (lanes::isa_name(candidate) == wanted && lanes::isa_supported(candidate)) return candidate;
            }
        }
        if (lanes::isa_supported(lanes::Isa::Avx512Vl)) return lanes::Isa::Avx512Vl;
        return lanes::best_isa();
    }();
    return isa;
}

#if defined(__SANITIZE_THREAD__)
// ThreadSanitizer cannot see inside Debian's libtbb, which is not built for it, so it would
// report the pool's own task hand-overs as races. Its builds run the indices on plain threads
// instead, as many as the pool would use, so that every hand-over in our code is visible.
template <class Body>
void for_each_index(std::size_t count, const Body& body) {
    const auto threads =
        std::min(count, static_cast<std::size_t>(std::max(1, tbb::this_task_arena::max_concurrency())));
    std::atomic<std::size_t> next{0};
    const auto work = [&] {
        for (std::size_t i; (i = next.fetch_add(1, std::memory_order_relaxed)) < count;) body(i);
    };
    std::vector<std::thread> helpers;
    for (std::size_t t = 1; t < threads; ++t) helpers.emplace_back(work);
    work();
    for (auto& helper : helpers) helper.join();
}
#else
// parallel_for over [0, count), one index per task.
template <class Body>
void for_each_index(std::size_t count, const Body& body) {
    tbb::parallel_for(
        tbb::blocked_range<std::size_t>(0, count, 1),
        [&](const tbb::blocked_range<std::size_t>& range) {
            for (std::size_t i = range.begin(); i != range.end(); ++i) body(i);
        },
        tbb::simple_partitioner());
}
#endif

// One file per task, each on one stream: for runs with too few files to fill lanes.
void hash_each(Run& run) {
    for_each_index(run.size(), [&](std::size_t i) {
        if (run.may_start()) run.finish(i, hash_candidate(run.file(i), run.watch()));
    });
}

// One lane feeder per worker, all taking files from one list. Outcomes still land in input
// order: only the starting order changes.
void hash_in_lanes(Run& run, lanes::Isa isa, std::size_t workers) {
    std::vector<std::size_t> order(run.size());
    std::iota(order.begin(), order.end(), std::size_t{0});
    // Files larger than one read go largest first, so the lanes drain together. The rest follow
    // by path: files of one folder are then read together, which on a cold disk measured 10 %
    // faster on 200,000 small files than size order (bench/compare set a), and the same warm.
    std::stable_sort(order.begin(), order.end(), [&](std::size_t x, std::size_t y) {
        const FileInfo& a = run.file(x);
        const FileInfo& b = run.file(y);
        const bool a_small = a.size <= HASH_BUFFER_SIZE;
        const bool b_small = b.size <= HASH_BUFFER_SIZE;
        if (a_small != b_small) return b_small;
        if (a_small) return a.path < b.path;
        return a.size > b.size;
    });
    std::atomic<std::size_t> cursor{0};
    const lanes::NextFile next = [&]() -> std::optional<std::size_t> {
        for (;;) {
            if (!run.may_start()) return std::nullopt;
            const std::size_t at = cursor.fetch_add(1, std::memory_order_relaxed);
            if (at >= order.size()) return std::nullopt;
            // A link's text is read whole by one call; it never takes a lane.
            if (run.file(order[at]).kind != FileKind::Link) return order[at];
            run.finish(order[at], hash_candidate(run.file(order[at]), run.watch()));
        }
    };
    const lanes::FileDone done = [&](std::size_t index, Result<std::string> hash) {
        run.finish(index, std::move(hash));
    };
    lanes::FeedOptions options;
    options.max_in_flight = (run.size() + workers - 1) / workers;
    options.watch = run.watch();
    const lanes::FileAt file_at = [&](std::size_t index) -> const FileInfo& { return run.file(index); };
    for_each_index(workers, [&](std::size_t) { lanes::hash_stream(file_at, isa, next, done, options); });
}

}  // namespace

std::vector<HashOutcome> hash_files_parallel(std::vector<FileInfo> files, ProgressHook& reporter,
                                             const std::atomic<bool>& cancel_requested) {
    log::debug(log::target::hasher, "Starting parallel hashing of {} files", files.size());
    Run run(std::move(files), reporter, cancel_requested);

    // Lanes pay off once each worker can keep more lanes busy than the break-even count; with
    // fewer files each worker does better hashing one file at a time on one stream.
    const auto workers = static_cast<std::size_t>(std::max(1, tbb::this_task_arena::max_concurrency()));
    const lanes::Isa isa = hashing_isa();
    const std::size_t per_worker = (run.size() + workers - 1) / workers;
    if (isa != lanes::Isa::Scalar && per_worker > lanes::default_single_stream_at(isa)) {
        hash_in_lanes(run, isa, workers);
    } else {
        hash_each(run);
    }
    return run.outcomes();
}

}  // namespace pairwick
