#include "hasher/lanes/read_ahead.hpp"

#include <fcntl.h>
#include <liburing.h>
#include <unistd.h>
// <linux/fs.h>'s 1 KiB block, not the MD5 block this file means.
#undef BLOCK_SIZE

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <string_view>

#include "io_ring.hpp"
#include "log.hpp"

namespace pairwick::lanes {
namespace {

// A batch is one submission. 512 KiB holds about twenty files of the sizes a photo or source
// folder has; three batches let one be hashed while the next ones are read.
constexpr std::size_t BATCHES = 3;
constexpr std::size_t BATCH_BYTES = 512 * 1024;
constexpr std::size_t MAX_BATCH_FILES = 64;
// Room for a file of `size` bytes: its whole blocks, then its tail, the read's extra byte and the
// final padded blocks all fit in the 128 bytes after them.
constexpr std::size_t slot_bytes(std::uint64_t size) { return size / BLOCK_SIZE * BLOCK_SIZE + 2 * BLOCK_SIZE; }
// An open and a read per file: one batch's entries, and every batch's completions.
constexpr unsigned SQ_ENTRIES = 2 * MAX_BATCH_FILES;
constexpr unsigned CQ_ENTRIES = 2 * BATCHES * MAX_BATCH_FILES;
// Tells an open's completion from its read's: both carry the file's item.
constexpr std::uint64_t OPEN_TAG = 1;

}  // namespace

ReadAhead::ReadAhead(const FileAt& files, const NextFile& next, std::size_t batch_files, bool use_ring)
    : files_(files),
      next_(next),
      batch_files_(std::clamp<std::size_t>(batch_files, 1, MAX_BATCH_FILES)),
      use_ring_(use_ring),
      batches_(std::make_unique<Batch[]>(BATCHES)) {}

ReadAhead::~ReadAhead() {
    // The kernel writes into the batches until each read completes.
    settle();
    ring_.reset();
    for (std::size_t b = 0; b < BATCHES; ++b) close_folders(batches_[b]);
}

void ReadAhead::close_folders(Batch& batch) {
    for (const int fd : batch.folders) ::close(fd);
    batch.folders.clear();
}

bool ReadAhead::start_ring() {
    auto ring = IoRing::open(SQ_ENTRIES, CQ_ENTRIES);
    // A sparse table of descriptor slots needs Linux 5.19.
    int rc = ring ? ::io_uring_register_files_sparse(ring->get(), BATCHES * MAX_BATCH_FILES) : -ENOSYS;
    if (rc < 0) {
        log::debug(log::target::hasher, "Small files are read one at a time: {}", std::strerror(-rc));
        use_ring_ = false;
        return false;
    }
    ring_ = std::move(ring);
    return true;
}

bool ReadAhead::eligible(const FileInfo& file) const {
    return use_ring_ && file.kind == FileKind::Regular && file.size > 0 && file.size <= HASH_BUFFER_SIZE &&
           file.os_path().size() < PATH_MAX;
}

std::size_t ReadAhead::free_batch() const {
    for (std::size_t b = 0; b < BATCHES; ++b) {
        if (batches_[b].holders == 0 && batches_[b].in_kernel == 0) return b;
    }
    return NO_BATCH;
}

void ReadAhead::top_up() {
    // Large files are claimed one at a time, when a lane is free, as before: claiming them ahead
    // would leave them waiting behind this feeder's lanes while another feeder idles.
    while (!next_done_ && queue_.size() < BATCHES * batch_files_) {
        if (!queue_.empty() && !last_small_) return;
        const std::size_t batch = use_ring_ ? free_batch() : NO_BATCH;
        if (batch == NO_BATCH && !queue_.empty()) return;

        Batch* fill = nullptr;
        if (batch != NO_BATCH) {
            fill = &batches_[batch];
            fill->used = 0;
            fill->files = 0;
            close_folders(*fill);
        }
        const std::size_t first = queue_.size();
        for (;;) {
            const std::optional<std::size_t> index = next_();
            if (!index) {
                next_done_ = true;
                break;
            }
            const FileInfo& file = files_(*index);
            last_small_ = file.size <= HASH_BUFFER_SIZE;
            if (fill != nullptr && eligible(file) && (ring_ || start_ring())) {
                if (!fill->bytes) fill->bytes = std::make_unique_for_overwrite<std::byte[]>(BATCH_BYTES);
                queue_.push_back({*index, batch, fill->bytes.get() + fill->used, 0, 0});
                fill->used += slot_bytes(file.size);
                ++fill->files;
                ++fill->holders;
                if (fill->files == batch_files_ || fill->used + slot_bytes(HASH_BUFFER_SIZE) > BATCH_BYTES) break;
            } else {
                queue_.push_back({*index, NO_BATCH, nullptr, 0, 0});
                // Only small files are worth claiming ahead; one that failed the ring's
                // conditions (empty, a long path) goes the plain way in its turn.
                if (!last_small_ || fill == nullptr) break;
            }
            if (queue_.size() >= BATCHES * batch_files_) break;
        }
        if (fill != nullptr && fill->files > 0) submit(batch, first);
        if (fill == nullptr || fill->files == 0) return;
    }
}

void ReadAhead::submit(std::size_t batch, std::size_t first_item) {
    io_uring* ring = ring_->get();
    std::size_t queued = 0;
    // Files come by path, so most of a batch shares a folder or two: each file is opened relative
    // to its folder, which spares the kernel the walk down every component of its path. The
    // folders stay open until the batch is reused, since an open may run after the submission.
    std::string_view folder;
    int folder_fd = AT_FDCWD;
    for (std::size_t i = first_item; i < queue_.size(); ++i) {
        Item& item = queue_[i];
        if (item.batch != batch) continue;
        const auto& path = files_(item.index).os_path();
        const auto slash = path.rfind('/');
        const std::string_view here = slash == std::string::npos ? std::string_view() : std::string_view(path).substr(0, slash + 1);
        if (here != folder) {
            folder = here;
            folder_fd = here.empty() ? AT_FDCWD : ::open(std::string(here).c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
            if (folder_fd >= 0) batches_[batch].folders.push_back(folder_fd);
        }
        // Where the folder would not open, the whole path goes in, and the open fails or not as
        // the plain path's would.
        const bool relative = folder_fd != AT_FDCWD && folder_fd >= 0;
        const char* name = relative ? path.c_str() + slash + 1 : path.c_str();
        const auto slot = static_cast<unsigned>(batch * MAX_BATCH_FILES + queued);
        io_uring_sqe* open = ::io_uring_get_sqe(ring);
        io_uring_sqe* read = open != nullptr ? ::io_uring_get_sqe(ring) : nullptr;
        // Not expected (the queue holds a whole batch): the rest go the plain way, as below.
        if (read == nullptr) break;
        // O_NONBLOCK: a FIFO standing where the walk saw a file must not hold the open.
        ::io_uring_prep_openat_direct(open, relative ? folder_fd : AT_FDCWD, name, O_RDONLY | O_NONBLOCK | O_NOCTTY, 0,
                                      slot);
        // A failed open cancels its read. Both complete either way (a skipped completion on a
        // failed link would take the read's with it on some kernels and not on others).
        open->flags |= IOSQE_IO_LINK;
        ::io_uring_sqe_set_data64(open, reinterpret_cast<std::uint64_t>(&item) | OPEN_TAG);
        const auto length = static_cast<unsigned>(files_(item.index).size + 1);
        ::io_uring_prep_read(read, static_cast<int>(slot), item.data, length, 0);
        read->flags |= IOSQE_FIXED_FILE;
        ::io_uring_sqe_set_data(read, &item);
        ++queued;
    }
    int rc = 0;
    std::size_t consumed = 0;
    while (consumed < 2 * queued) {
        rc = ::io_uring_submit(ring);
        if (rc <= 0 && rc != -EINTR) break;
        if (rc > 0) consumed += static_cast<std::size_t>(rc);
    }
    // A file whose read reached the kernel is in flight; the rest go the plain way, and the ring
    // is not used again (its queue may still hold their entries).
    const std::size_t in_flight = consumed / 2;
    std::size_t seen = 0;
    for (std::size_t i = first_item; i < queue_.size(); ++i) {
        Item& item = queue_[i];
        if (item.batch != batch) continue;
        if (seen++ < in_flight) {
            item.completions = 2;
            continue;
        }
        item.batch = NO_BATCH;
        item.data = nullptr;
        --batches_[batch].holders;
    }
    batches_[batch].in_kernel += 2 * in_flight;
    // An open whose read did not reach the kernel completes too.
    in_kernel_ += consumed;
    if (in_flight < queued) {
        log::debug(log::target::hasher, "io_uring submission failed ({}): reading files one at a time",
                   std::strerror(rc < 0 ? -rc : EAGAIN));
        use_ring_ = false;
        // While every item is still queued, so that such an open finds its own.
        settle();
    }
}

void ReadAhead::reap(bool wait) {
    if (in_kernel_ == 0) return;
    io_uring* ring = ring_->get();
    io_uring_cqe* cqe = nullptr;
    int rc = wait ? ::io_uring_wait_cqe(ring, &cqe) : ::io_uring_peek_cqe(ring, &cqe);
    if (rc == -EINTR || rc == -EAGAIN) return;  // the caller asks again
    if (rc < 0) {
        // Nothing else can fail here; if it did, the reads in flight could still write into the
        // batches, so those stay allocated for good and their files go the plain way.
        log::warn(log::target::hasher, "io_uring completions lost ({}): reading files one at a time", std::strerror(-rc));
        for (Item& item : queue_) {
            if (item.completions > 0) {
                item.result = -EIO;
                item.completions = 0;
            }
        }
        for (std::size_t b = 0; b < BATCHES; ++b) {
            if (batches_[b].in_kernel > 0) {
                // Their opens may still name these folders, so the descriptors stay open too.
                static_cast<void>(batches_[b].bytes.release());
                batches_[b].folders.clear();
            }
            batches_[b].in_kernel = 0;
        }
        in_kernel_ = 0;
        use_ring_ = false;
        return;
    }
    unsigned head = 0;
    unsigned seen = 0;
    io_uring_for_each_cqe(ring, head, cqe) {
        ++seen;
        --in_kernel_;
        auto* item = reinterpret_cast<Item*>(cqe->user_data & ~OPEN_TAG);
        if (item->completions == 0) continue;  // the open of a file whose read never went in
        // The read's result decides; a failed open shows there as a cancelled read.
        if ((cqe->user_data & OPEN_TAG) == 0) item->result = cqe->res;
        --item->completions;
        --batches_[item->batch].in_kernel;
    }
    ::io_uring_cq_advance(ring, seen);
}

void ReadAhead::settle() {
    while (in_kernel_ > 0) reap(true);
}

ReadAhead::Taken ReadAhead::take(Claim& claim, bool wait) {
    for (;;) {
        top_up();
        if (queue_.empty()) return Taken::None;
        Item& head = queue_.front();
        if (head.completions == 0) {
            claim = {head.index, nullptr, 0};
            if (head.batch != NO_BATCH) {
                if (head.result == static_cast<std::int64_t>(files_(head.index).size)) {
                    claim.data = head.data;
                    claim.batch = head.batch;
                } else {
                    --batches_[head.batch].holders;  // the plain path reads it again
                }
            }
            queue_.pop_front();
            return Taken::File;
        }
        reap(wait);
        if (!wait && head.completions > 0) return Taken::NotYet;
    }
}

void ReadAhead::release(const Claim& claim) {
    if (claim.data != nullptr) --batches_[claim.batch].holders;
}

void ReadAhead::drop_claimed() {
    settle();
    for (const Item& item : queue_) {
        if (item.batch != NO_BATCH) --batches_[item.batch].holders;
    }
    queue_.clear();
}

}  // namespace pairwick::lanes
