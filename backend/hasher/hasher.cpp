// Whole-file MD5 of every candidate, one file per task on the oneTBB pool.
// Each task checks the stop and cancel flags before it opens its file, so cancellation takes
// effect between files; a started file is always read to its end and yields an outcome.
#include "hasher/hasher.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <memory>
#include <optional>

#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>
#include <tbb/partitioner.h>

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

AppError open_error(int errnum, const std::string& path) {
    if (errnum == ENOENT) return AppError::file_disappeared(path);
    if (errnum == EACCES || errnum == EPERM) return AppError::permission_denied(path);
    return AppError::io(errnum);
}

AppError read_error(int errnum, const std::string& path) {
    if (errnum == EACCES || errnum == EPERM) return AppError::permission_denied(path);
    return AppError::io(errnum);
}

}  // namespace

Result<std::string> hash_file(const FileInfo& file) {
    // O_NONBLOCK: a listed link may point at a FIFO, and opening that must not hang the scan.
    FileDescriptor fd(::open(file.os_path().c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY));
    if (fd.get() < 0) return open_error(errno, file.path);

    struct stat st {};
    if (::fstat(fd.get(), &st) != 0) return read_error(errno, file.path);
    if (!S_ISREG(st.st_mode)) return AppError::io_text("Not a regular file");
    ::posix_fadvise(fd.get(), 0, 0, POSIX_FADV_SEQUENTIAL);

    const auto chunk = std::make_unique_for_overwrite<std::byte[]>(HASH_BUFFER_SIZE);
    Md5 md5;
    for (;;) {
        const ssize_t n = ::read(fd.get(), chunk.get(), HASH_BUFFER_SIZE);
        if (n == 0) break;
        // An interrupted read is not retried: it counts as a failure like any other.
        if (n < 0) return read_error(errno, file.path);
        md5.update({chunk.get(), static_cast<std::size_t>(n)});
    }
    return to_hex(md5.finish());
}

std::vector<HashOutcome> hash_files_parallel(std::vector<FileInfo> files, ProgressHook& reporter,
                                             const std::atomic<bool>& cancel_requested) {
    log::debug(log::target::hasher, "Starting parallel hashing of {} files", files.size());

    std::atomic<std::uint64_t> processed{0};
    std::atomic<bool> stop{false};
    std::vector<std::optional<HashOutcome>> slots(files.size());

    tbb::parallel_for(
        tbb::blocked_range<std::size_t>(0, files.size(), 1),
        [&](const tbb::blocked_range<std::size_t>& range) {
            for (std::size_t i = range.begin(); i != range.end(); ++i) {
                if (stop.load(std::memory_order_relaxed) || cancel_requested.load(std::memory_order_relaxed)) {
                    stop.store(true, std::memory_order_relaxed);
                    continue;
                }
                HashOutcome outcome{std::move(files[i]), {}, {}};
                auto result = hash_file(outcome.file);
                if (result) {
                    outcome.hash = std::move(result).value();
                } else {
                    outcome.error = result.error().display_text();
                    log::warn(log::target::hasher, "Failed to hash {}: {}", outcome.file.path, outcome.error);
                }
                reporter.report(processed.fetch_add(1, std::memory_order_relaxed) + 1);
                if (cancel_requested.load(std::memory_order_relaxed)) stop.store(true, std::memory_order_relaxed);
                slots[i] = std::move(outcome);
            }
        },
        tbb::simple_partitioner());

    std::vector<HashOutcome> outcomes;
    outcomes.reserve(processed.load());
    std::size_t failed = 0;
    for (auto& slot : slots) {
        if (!slot) continue;
        if (!slot->ok()) ++failed;
        outcomes.push_back(std::move(*slot));
    }

    if (stop.load()) {
        log::debug(log::target::hasher, "Parallel hashing cancelled after {} files", outcomes.size());
    } else {
        log::debug(log::target::hasher, "Parallel hashing complete: {} succeeded, {} failed", outcomes.size() - failed,
                   failed);
    }
    return outcomes;
}

}  // namespace pairwick
