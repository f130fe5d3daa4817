#include "hasher/lanes/feeder.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <numeric>
#include <vector>

#include "hasher/hasher.hpp"
#include "hasher/lanes/read_ahead.hpp"
#include "hasher/md5.hpp"
#include "long_path.hpp"

namespace pairwick::lanes {
namespace {

// A lane's buffer: room for the partial block carried over from the previous read, then the
// 64 KiB read area. The final padded blocks are written over the read area.
constexpr std::size_t CARRY_ROOM = BLOCK_SIZE;
constexpr std::size_t LANE_BYTES = CARRY_ROOM + HASH_BUFFER_SIZE;
// Lane buffers sit 4 KiB + 64 B apart modulo the page: otherwise every lane's word j maps to
// the same L1 set and 16 lanes evict each other.
constexpr std::size_t LANE_STRIDE = (LANE_BYTES + 4095) / 4096 * 4096 + 64;
// How far the reads run ahead of the last POSIX_FADV_DONTNEED.
constexpr std::uint64_t DROP_STEP = 2 << 20;

class FileHandle {
public:
    FileHandle() = default;
    explicit FileHandle(int fd) : fd_(fd) {}
    ~FileHandle() { reset(); }
    FileHandle(const FileHandle&) = delete;
    FileHandle& operator=(const FileHandle&) = delete;
    FileHandle& operator=(FileHandle&& other) noexcept {
        reset();
        fd_ = std::exchange(other.fd_, -1);
        return *this;
    }
    [[nodiscard]] int get() const { return fd_; }
    void reset() {
        if (fd_ >= 0) ::close(fd_);
        fd_ = -1;
    }

private:
    int fd_ = -1;
};

struct FileLane {
    std::byte* buffer = nullptr;  // LANE_BYTES, owned by the feeder
    FileHandle file;
    std::size_t index = 0;
    bool active = false;
    bool finishing = false;            // the padded final blocks are what is pending
    std::uint64_t bytes_read = 0;
    std::uint64_t size_at_open = 0;
    bool at_end = false;               // a short read reached the size the file had when opened
    std::uint64_t dropped_to = 0;      // pages before this offset were advised away
    const std::byte* carry = nullptr;  // the partial block left after the last read
    std::size_t carry_size = 0;
    ReadAhead::Claim ahead;            // a file read ahead: its bytes, until it is finished
};

class Feeder {
public:
    Feeder(const FileAt& files, Isa isa, const NextFile& next, const FileDone& done,
           const FeedOptions& options)
        : files_(files),
          next_(next),
          done_(done),
          options_(options),
          wide_(isa),
          single_stream_at_(options.single_stream_at.value_or(default_single_stream_at(isa))),
          start_limit_(std::max<std::size_t>(1, std::min(options.max_in_flight, wide_.width()))),
          reads_(files, next, options.max_in_flight, options.batch_small_files),
          lanes_(wide_.width()) {
        // Buffers only for the lanes that may start a file.
        buffers_.reset(static_cast<std::byte*>(::operator new[](LANE_STRIDE * start_limit_, std::align_val_t{64})));
        for (std::size_t l = 0; l < start_limit_; ++l) lanes_[l].buffer = buffers_.get() + l * LANE_STRIDE;
    }

    void run() {
        std::vector<FileLane*> all(lanes_.size());
        for (std::size_t l = 0; l < lanes_.size(); ++l) all[l] = &lanes_[l];
        drive(wide_, all, true);

        // The tail: whatever is still in flight goes on alone, one stream at a time.
        for (std::size_t l = 0; l < lanes_.size(); ++l) {
            if (!lanes_[l].active) continue;
            LaneGroup one(Isa::Scalar);
            one.set_state(0, wide_.state(l));
            one.feed(0, wide_.input(l), wide_.pending(l));
            FileLane* lane = &lanes_[l];
            drive(one, {&lane, 1}, false);
        }
    }

private:
    struct BufferDelete {
        void operator()(std::byte* p) const { ::operator delete[](p, std::align_val_t{64}); }
    };

    void drive(LaneGroup& group, std::span<FileLane* const> lanes, bool may_start) {
        for (;;) {
            for (std::size_t l = 0; l < group.width(); ++l) {
                FileLane& lane = *lanes[l];
                while (group.pending(l) == 0) {
                    if (lane.active) {
                        advance(group, l, lane);
                    } else if (!may_start || l >= start_limit_ || !start_next(group, l, lane, group.busy_lanes() == 0)) {
                        break;
                    }
                }
            }
            if (group.width() > 1 && exhausted_ &&
                group.busy_lanes() <= single_stream_at_) {
                return;
            }
            if (group.run() == 0) return;
        }
    }

    // Starts the next file in the lane. False when no file may start now: none is left, the run
    // was cancelled, or (unless `wait`) the next one is still being read. A file that fails to
    // open is reported and leaves the lane free (true: the caller tries again).
    bool start_next(LaneGroup& group, std::size_t l, FileLane& lane, bool wait) {
        if (exhausted_) return false;
        if (options_.watch.cancel != nullptr && options_.watch.cancel->load(std::memory_order_relaxed)) {
            // Files claimed ahead are not started: a cancelled run starts nothing more.
            reads_.drop_claimed();
            exhausted_ = true;
            return false;
        }
        ReadAhead::Claim claim;
        switch (reads_.take(claim, wait)) {
            case ReadAhead::Taken::None: exhausted_ = true; return false;
            case ReadAhead::Taken::NotYet: return false;
            case ReadAhead::Taken::File: break;
        }
        if (claim.data != nullptr) {
            start_read_ahead(group, l, lane, claim);
            return true;
        }
        const std::size_t index = claim.index;
        const FileInfo& info = files_(index);
        // O_NONBLOCK: a listed link may point at a FIFO, and opening that must not hang.
        FileHandle file(open_any_length(info.os_path(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY));
        if (file.get() < 0) {
            done_(index, hash_open_error(errno, info.path));
            return true;
        }
        struct stat st {};
        if (::fstat(file.get(), &st) != 0) {
            const int errnum = errno;
            file.reset();
            done_(index, hash_read_error(errnum, info.path));
            return true;
        }
        if (!S_ISREG(st.st_mode)) {
            file.reset();
            done_(index, AppError::io_text("Not a regular file"));
            return true;
        }
        if (static_cast<std::uint64_t>(st.st_size) != info.size) {
            file.reset();
            done_(index, changed_during_scan());
            return true;
        }
        // A file that fits one read gains nothing from read-ahead advice; skip the system call.
        if (st.st_size > static_cast<off_t>(HASH_BUFFER_SIZE)) ::posix_fadvise(file.get(), 0, 0, POSIX_FADV_SEQUENTIAL);

        lane.file = std::move(file);
        lane.index = index;
        lane.active = true;
        lane.finishing = false;
        lane.bytes_read = 0;
        lane.size_at_open = static_cast<std::uint64_t>(st.st_size);
        lane.at_end = false;
        lane.dropped_to = 0;
        lane.carry = nullptr;
        lane.carry_size = 0;
        group.start(l);
        const HeadStart* head = options_.head_start ? options_.head_start(index) : nullptr;
        if (head != nullptr && head->fits(st)) {
            if (::lseek(lane.file.get(), static_cast<off_t>(head->offset), SEEK_SET) < 0) {
                const int errnum = errno;
                finish(lane, hash_read_error(errnum, info.path));
                return true;
            }
            group.set_state(l, head->state);
            lane.bytes_read = head->offset;
        }
        return true;
    }

    // A file read ahead is all there: its whole blocks and the padded final ones go in at once.
    void start_read_ahead(LaneGroup& group, std::size_t l, FileLane& lane, const ReadAhead::Claim& claim) {
        const std::uint64_t size = files_(claim.index).size;
        lane.index = claim.index;
        lane.active = true;
        lane.finishing = true;
        lane.bytes_read = size;
        lane.ahead = claim;
        group.start(l);
        const std::size_t whole = size / BLOCK_SIZE;
        std::byte* const tail = claim.data + whole * BLOCK_SIZE;
        const std::size_t padded = pad_final_blocks({tail, size % BLOCK_SIZE}, size, tail);
        group.feed(l, claim.data, whole + padded);
        if (options_.watch.progress != nullptr) options_.watch.progress->bytes_read(size);
    }

    // The lane's pending blocks are done: read on, pad at the end, or hand back the digest.
    void advance(LaneGroup& group, std::size_t l, FileLane& lane) {
        if (lane.finishing) {
            finish(lane, to_hex(digest_of(group.state(l))));
            return;
        }
        std::byte* const read_area = lane.buffer + CARRY_ROOM;
        std::byte* const data = read_area - lane.carry_size;
        if (lane.carry_size > 0) std::memmove(data, lane.carry, lane.carry_size);

        // An interrupted read is not retried: it counts as a failure like any other.
        const ssize_t n = lane.at_end ? 0 : ::read(lane.file.get(), read_area, HASH_BUFFER_SIZE);
        if (n < 0) {
            finish(lane, hash_read_error(errno, files_(lane.index).path));
            return;
        }
        if (n == 0) {
            if (lane.bytes_read != files_(lane.index).size) {
                finish(lane, changed_during_scan());
                return;
            }
            const std::size_t blocks = pad_final_blocks({data, lane.carry_size}, lane.bytes_read, data);
            group.feed(l, data, blocks);
            lane.finishing = true;
            return;
        }
        lane.bytes_read += static_cast<std::uint64_t>(n);
        // More than the walk saw: changed, and perhaps without end (procfs, sysfs).
        if (lane.bytes_read > files_(lane.index).size) {
            finish(lane, changed_during_scan());
            return;
        }
        if (options_.watch.progress != nullptr) options_.watch.progress->bytes_read(static_cast<std::uint64_t>(n));
        const std::size_t available = lane.carry_size + static_cast<std::size_t>(n);
        const std::size_t blocks = available / BLOCK_SIZE;
        lane.carry = data + blocks * BLOCK_SIZE;
        lane.carry_size = available % BLOCK_SIZE;
        // A short read that brings the file to its size at open is its end: most files fit one
        // read, and this spares each of them the read that would only return 0.
        lane.at_end = static_cast<std::size_t>(n) < HASH_BUFFER_SIZE && lane.bytes_read == lane.size_at_open;
        // A cancelled scan shows no results: a file with more to read is abandoned here.
        if (!lane.at_end && options_.watch.cancel != nullptr && options_.watch.cancel->load(std::memory_order_relaxed)) {
            finish(lane, AppError::cancelled());
            return;
        }
        if (blocks > 0) group.feed(l, data, blocks);
        if (options_.drop_read_pages && lane.bytes_read - lane.dropped_to >= DROP_STEP) {
            ::posix_fadvise(lane.file.get(), 0, static_cast<off_t>(lane.bytes_read), POSIX_FADV_DONTNEED);
            lane.dropped_to = lane.bytes_read;
        }
    }

    void finish(FileLane& lane, Result<std::string> outcome) {
        if (options_.drop_read_pages && lane.bytes_read > lane.dropped_to) {
            ::posix_fadvise(lane.file.get(), 0, 0, POSIX_FADV_DONTNEED);
        }
        lane.file.reset();
        if (lane.ahead.data != nullptr) {
            reads_.release(lane.ahead);
            lane.ahead = {};
        }
        lane.active = false;
        done_(lane.index, std::move(outcome));
    }

    const FileAt& files_;
    const NextFile& next_;
    const FileDone& done_;
    const FeedOptions& options_;
    LaneGroup wide_;
    std::size_t single_stream_at_;
    std::size_t start_limit_;  // lanes at or beyond this index never start a file
    bool exhausted_ = false;   // no claimed file is left and next_ has said none (or the run was cancelled)
    ReadAhead reads_;
    std::vector<FileLane> lanes_;
    std::unique_ptr<std::byte, BufferDelete> buffers_;
};

}  // namespace

// PAIRWICK_HASH_KERNEL (scalar, avx2, avx512vl, avx512) picks a kernel for benchmarks. Otherwise
// the 16 ymm lanes where AVX-512VL runs: with both cores busy they beat 32 zmm lanes (bench/md5,
// 2 threads: 8.1 against 7.2 GB/s), since 512-bit code clocks the core down.
Isa hashing_isa() {
    static const Isa isa = [] {
        if (const char* wanted = std::getenv("PAIRWICK_HASH_KERNEL")) {
            for (const Isa candidate : all_isas()) {
                if (isa_name(candidate) == wanted && isa_supported(candidate)) return candidate;
            }
        }
        if (isa_supported(Isa::Avx512Vl)) return Isa::Avx512Vl;
        return best_isa();
    }();
    return isa;
}

// From bench/md5's tail table: the busy-lane count at which the lane kernel, per file, falls
// behind one stream.
std::size_t default_single_stream_at(Isa isa) {
    switch (isa) {
        case Isa::Scalar: return 0;
        case Isa::Avx2: return 2;
        case Isa::Avx512Vl: return 1;
        case Isa::Avx512: return 2;
    }
    return 0;
}

void hash_stream(const FileAt& files, Isa isa, const NextFile& next, const FileDone& done,
                 const FeedOptions& options) {
    Feeder(files, isa, next, done, options).run();
}

void hash_stream(std::span<const FileInfo> files, Isa isa, const NextFile& next, const FileDone& done,
                 const FeedOptions& options) {
    hash_stream([files](std::size_t index) -> const FileInfo& { return files[index]; }, isa, next, done, options);
}

void hash_batch(std::span<const FileInfo> files, Isa isa, const std::function<bool()>& should_stop,
                const FileDone& done, const FeedOptions& options) {
    // Largest first: the sizes are known, and short files at the end let the lanes drain evenly.
    std::vector<std::size_t> order(files.size());
    std::iota(order.begin(), order.end(), std::size_t{0});
    std::stable_sort(order.begin(), order.end(),
                     [&](std::size_t x, std::size_t y) { return files[x].size > files[y].size; });
    std::size_t position = 0;
    const NextFile next = [&]() -> std::optional<std::size_t> {
        if (position == order.size() || should_stop()) return std::nullopt;
        return order[position++];
    };
    hash_stream(files, isa, next, done, options);
}

}  // namespace pairwick::lanes
