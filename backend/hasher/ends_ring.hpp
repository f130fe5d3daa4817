// Reading many files' ends at once. A cold SSD answers a small read in about 0.1 ms, yet it can
// serve dozens at the same time; two threads reading one file's ends after another leave it
// nearly idle. Here one thread keeps the head and tail reads of up to `depth` files in flight
// through one io_uring. Files are opened and checked by the caller, on its own thread, as the
// plain path does (the walk has just read their inodes, so that costs no disk time); only the
// reads go to the ring. A read that fails or comes back short hands its file back, to be read
// the plain way, which gives the outcome it always gives.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "hasher/hasher.hpp"
#include "io_ring.hpp"
#include "unique_fd.hpp"

namespace pairwick {

class EndsRing {
public:
    // Room for `depth` files of two `block`-byte reads; none where io_uring is unavailable.
    [[nodiscard]] static std::unique_ptr<EndsRing> open(std::size_t depth, std::size_t block);
    // Waits for the reads still in flight: they write into its buffers.
    ~EndsRing();
    EndsRing(const EndsRing&) = delete;
    EndsRing& operator=(const EndsRing&) = delete;

    [[nodiscard]] bool has_room() const { return !free_.empty() && !broken_; }
    [[nodiscard]] bool idle() const { return free_.size() == slots_.size(); }

    // Queues the reads of the first and last `block` bytes of an open file of `size` bytes (at
    // least two blocks); they go to the kernel at the next wait. The descriptor closes once both
    // are back.
    void queue(std::uint32_t index, UniqueFd fd, std::uint64_t size, const FileStamp& stamp);

    struct Read {
        std::uint32_t index = 0;
        FileStamp stamp;
        const std::byte* ends = nullptr;  // head then tail, valid during the call; null: read it again
    };
    // Sends what is queued and waits until at least one file has both its reads back, then hands
    // every file that has to `done`.
    void wait(const std::function<void(const Read&)>& done);

private:
    struct Slot {
        std::uint32_t index = 0;
        UniqueFd fd;
        FileStamp stamp;
        unsigned outstanding = 0;  // reads still in the kernel
        bool whole = true;         // every read so far brought its whole block
    };

    EndsRing(std::unique_ptr<IoRing> ring, std::size_t depth, std::size_t block);
    void reap();
    void give_up();

    std::unique_ptr<IoRing> ring_;
    std::size_t block_;
    std::vector<Slot> slots_;
    std::vector<std::size_t> free_;
    std::vector<std::size_t> ready_;        // slots whose reads are all back, not yet handed out
    std::unique_ptr<std::byte[]> buffers_;  // two blocks per slot
    unsigned in_kernel_ = 0;                // reads submitted or queued, not yet completed
    bool broken_ = false;                   // the ring failed: no more files are queued
};

}  // namespace pairwick
