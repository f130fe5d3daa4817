#include "hasher/ends_ring.hpp"

#include <liburing.h>

#include <cerrno>
#include <cstring>

#include "log.hpp"

namespace pairwick {
namespace {

// A transient answer: the caller waits again.
bool passing(int rc) { return rc >= 0 || rc == -EINTR || rc == -EAGAIN || rc == -EBUSY; }

}  // namespace

std::unique_ptr<EndsRing> EndsRing::open(std::size_t depth, std::size_t block) {
    auto ring = IoRing::open(static_cast<unsigned>(2 * depth), static_cast<unsigned>(4 * depth));
    if (!ring) return nullptr;
    return std::unique_ptr<EndsRing>(new EndsRing(std::move(ring), depth, block));
}

EndsRing::EndsRing(std::unique_ptr<IoRing> ring, std::size_t depth, std::size_t block)
    : ring_(std::move(ring)),
      block_(block),
      slots_(depth),
      buffers_(std::make_unique_for_overwrite<std::byte[]>(depth * 2 * block)) {
    free_.reserve(depth);
    for (std::size_t s = depth; s > 0; --s) free_.push_back(s - 1);
}

EndsRing::~EndsRing() {
    while (in_kernel_ > 0 && !broken_) {
        if (!passing(::io_uring_submit_and_wait(ring_->get(), 1))) break;
        reap();
    }
    // Reads the kernel may still finish would write into freed memory.
    if (in_kernel_ > 0) static_cast<void>(buffers_.release());
}

void EndsRing::queue(std::uint32_t index, UniqueFd fd, std::uint64_t size, const FileStamp& stamp) {
    const std::size_t s = free_.back();
    free_.pop_back();
    Slot& slot = slots_[s];
    slot = {index, std::move(fd), stamp, 0, true};
    io_uring* ring = ring_->get();
    std::byte* into = buffers_.get() + s * 2 * block_;
    for (const std::uint64_t part : {0UL, 1UL}) {
        io_uring_sqe* read = ::io_uring_get_sqe(ring);
        if (read == nullptr) {
            // Not expected (the queue holds every slot's reads): the file is read the plain way.
            slot.whole = false;
            break;
        }
        const std::uint64_t offset = part == 0 ? 0 : size - block_;
        ::io_uring_prep_read(read, slot.fd.get(), into + part * block_, static_cast<unsigned>(block_), offset);
        ::io_uring_sqe_set_data64(read, 2 * s + part);
        ++slot.outstanding;
        ++in_kernel_;
    }
    if (slot.outstanding == 0) ready_.push_back(s);
}

void EndsRing::reap() {
    io_uring* ring = ring_->get();
    io_uring_cqe* cqe = nullptr;
    unsigned head = 0;
    unsigned seen = 0;
    io_uring_for_each_cqe(ring, head, cqe) {
        ++seen;
        const std::size_t s = cqe->user_data / 2;
        Slot& slot = slots_[s];
        // A short read is a file that shrank, or one the plain path reads on from where it ended.
        if (cqe->res != static_cast<int>(block_)) slot.whole = false;
        --in_kernel_;
        if (--slot.outstanding == 0) ready_.push_back(s);
    }
    ::io_uring_cq_advance(ring, seen);
}

void EndsRing::wait(const std::function<void(const Read&)>& done) {
    io_uring* ring = ring_->get();
    const int rc = ready_.empty() ? ::io_uring_submit_and_wait(ring, 1) : ::io_uring_submit(ring);
    if (!passing(rc)) {
        log::debug(log::target::hasher, "io_uring failed ({}): reading ends one file at a time", std::strerror(-rc));
        give_up();
    } else {
        reap();
    }
    // Taken out first: `done` may queue more.
    std::vector<std::size_t> finished;
    finished.swap(ready_);
    for (const std::size_t s : finished) {
        Slot& slot = slots_[s];
        const Read read{slot.index, slot.stamp, slot.whole ? buffers_.get() + s * 2 * block_ : nullptr};
        slot.fd.reset();
        free_.push_back(s);
        done(read);
    }
}

void EndsRing::give_up() {
    broken_ = true;
    if (in_kernel_ > 0) {
        // The kernel may still write into the buffers: they are left to it. Nothing is read
        // into them again.
        static_cast<void>(buffers_.release());
    }
    for (std::size_t s = 0; s < slots_.size(); ++s) {
        Slot& slot = slots_[s];
        if (slot.outstanding == 0) continue;
        slot.outstanding = 0;
        slot.whole = false;
        ready_.push_back(s);
    }
    in_kernel_ = 0;
}

}  // namespace pairwick
