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
#include <thread>

#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>
#include <tbb/partitioner.h>
#include <tbb/task_arena.h>

#include "hasher/lanes/feeder.hpp"
#include "hasher/md5.hpp"
#include "log.hpp"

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

Result<std::string> hash_file(const FileInfo& file) {
    // O_NONBLOCK: a listed link may point at a FIFO, and opening that must not hang the scan.
    FileDescriptor fd(::open(file.os_path().c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY));
    if (fd.get() < 0) return hash_open_error(errno, file.path);

    struct stat st {};
    if (::fstat(fd.get(), &st) != 0) return hash_read_error(errno, file.path);
    if (!S_ISREG(st.st_mode)) return AppError::io_text("Not a regular file");
    // A file that fits one read gains nothing from read-ahead advice.
    if (st.st_size > static_cast<off_t>(HASH_BUFFER_SIZE)) ::posix_fadvise(fd.get(), 0, 0, POSIX_FADV_SEQUENTIAL);

    const auto chunk = std::make_unique_for_overwrite<std::byte[]>(HASH_BUFFER_SIZE);
    Md5 md5;
    for (;;) {
        const ssize_t n = ::read(fd.get(), chunk.get(), HASH_BUFFER_SIZE);
        if (n == 0) break;
        // An interrupted read is not retried: it counts as a failure like any other.
        if (n < 0) return hash_read_error(errno, file.path);
        md5.update({chunk.get(), static_cast<std::size_t>(n)});
    }
    return to_hex(md5.finish());
}

namespace {

// One parallel run: the counter, the stop flag and a slot per input file.
class Run {
public:
    Run(std::vector<FileInfo>& files, ProgressHook& reporter, const std::atomic<bool>& cancel_requested)
        : files_(files), reporter_(reporter), cancel_requested_(cancel_requested), slots_(files.size()) {}

    // Asked before a file is opened: once either flag is seen, nothing more starts.
    bool may_start() {
        if (stop_.load(std::memory_order_relaxed) || cancel_requested_.load(std::memory_order_relaxed)) {
            stop_.store(true, std::memory_order_relaxed);
            return false;
        }
        return true;
    }

    // A started file is finished, successfully or not.
    void finish(std::size_t index, Result<std::string> result) {
        HashOutcome outcome{std::move(files_[index]), {}, {}};
        if (result) {
            outcome.hash = std::move(result).value();
        } else {
            outcome.error = result.error().display_text();
            log::warn(log::target::hasher, "Failed to hash {}: {}", outcome.file.path, outcome.error);
        }
        reporter_.report(processed_.fetch_add(1, std::memory_order_relaxed) + 1);
        if (cancel_requested_.load(std::memory_order_relaxed)) stop_.store(true, std::memory_order_relaxed);
        slots_[index] = std::move(outcome);
    }

    std::vector<HashOutcome> outcomes() {
        std::vector<HashOutcome> outcomes;
        outcomes.reserve(processed_.load());
        std::size_t failed = 0;
        for (auto& slot : slots_) {
            if (!slot) continue;
            if (!slot->ok()) ++failed;
            outcomes.push_back(std::move(*slot));
        }
        if (stop_.load()) {
            log::debug(log::target::hasher, "Parallel hashing cancelled after {} files", outcomes.size());
        } else {
            log::debug(log::target::hasher, "Parallel hashing complete: {} succeeded, {} failed",
                       outcomes.size() - failed, failed);
        }
        return outcomes;
    }

private:
    std::vector<FileInfo>& files_;
    ProgressHook& reporter_;
    const std::atomic<bool>& cancel_requested_;
    std::atomic<std::uint64_t> processed_{0};
    std::atomic<bool> stop_{false};
    std::vector<std::optional<HashOutcome>> slots_;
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
void hash_each(std::vector<FileInfo>& files, Run& run) {
    for_each_index(files.size(), [&](std::size_t i) {
        if (run.may_start()) run.finish(i, hash_file(files[i]));
    });
}

// One lane feeder per worker, all taking files from one list, largest first so the lanes drain
// together. Outcomes still land in input order: only the starting order changes.
void hash_in_lanes(std::vector<FileInfo>& files, Run& run, lanes::Isa isa, std::size_t workers) {
    std::vector<std::size_t> order(files.size());
    std::iota(order.begin(), order.end(), std::size_t{0});
    std::stable_sort(order.begin(), order.end(),
                     [&](std::size_t x, std::size_t y) { return files[x].size > files[y].size; });
    std::atomic<std::size_t> cursor{0};
    const lanes::NextFile next = [&]() -> std::optional<std::size_t> {
        if (!run.may_start()) return std::nullopt;
        const std::size_t at = cursor.fetch_add(1, std::memory_order_relaxed);
        if (at >= order.size()) return std::nullopt;
        return order[at];
    };
    const lanes::FileDone done = [&](std::size_t index, Result<std::string> hash) {
        run.finish(index, std::move(hash));
    };
    lanes::FeedOptions options;
    options.max_in_flight = (files.size() + workers - 1) / workers;
    for_each_index(workers, [&](std::size_t) { lanes::hash_stream(files, isa, next, done, options); });
}

}  // namespace

std::vector<HashOutcome> hash_files_parallel(std::vector<FileInfo> files, ProgressHook& reporter,
                                             const std::atomic<bool>& cancel_requested) {
    log::debug(log::target::hasher, "Starting parallel hashing of {} files", files.size());
    Run run(files, reporter, cancel_requested);

    // Lanes pay off once each worker can keep more lanes busy than the break-even count; with
    // fewer files each worker does better hashing one file at a time on one stream.
    const auto workers = static_cast<std::size_t>(std::max(1, tbb::this_task_arena::max_concurrency()));
    const lanes::Isa isa = hashing_isa();
    const std::size_t per_worker = (files.size() + workers - 1) / workers;
    if (isa != lanes::Isa::Scalar && per_worker > lanes::default_single_stream_at(isa)) {
        hash_in_lanes(files, run, isa, workers);
    } else {
        hash_each(files, run);
    }
    return run.outcomes();
}

}  // namespace pairwick
