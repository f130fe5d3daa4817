// The files a feeder takes, in the order it claims them, with the small ones read ahead.
//
// A file that fits one read costs the plain path four system calls (open, fstat, read, close),
// which on 200,000 small files outweighs hashing them. Here such files are claimed a batch at a
// time and each batch goes to the kernel in one io_uring submission: per file an open into a
// ring-owned descriptor slot, linked to one read of the walk's size plus one byte (a longer file
// shows itself by the extra byte). Reused slots close the previous file. Only a read that
// returns exactly the walk's size counts; anything else (an open or read error, another length)
// hands the file to the plain path, which opens it again and gives the outcome it always gives:
// the same error texts, "Not a regular file", "File changed during the scan".
//
// Without io_uring (an old kernel, a seccomp filter, kernel.io_uring_disabled, or
// PAIRWICK_IO_URING=off), every file goes the plain way. Empty files always do: a read of
// nothing cannot tell a regular file from a FIFO, and only fstat can.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <vector>

#include "hasher/lanes/feeder.hpp"
#include "io_ring.hpp"

namespace pairwick::lanes {

class ReadAhead {
public:
    // A claimed file. With `data`, its whole content is there, followed by room for the final
    // padded blocks (128 bytes from the last whole block); without, the caller opens and reads it.
    struct Claim {
        std::size_t index = 0;
        std::byte* data = nullptr;
        std::size_t batch = 0;  // to release, when `data` is set
    };

    enum class Taken { File, NotYet, None };

    // `batch_files`: at most this many files claimed into one batch. `use_ring`: read small
    // files ahead through io_uring when the kernel allows it.
    ReadAhead(const FileAt& files, const NextFile& next, std::size_t batch_files, bool use_ring);
    ~ReadAhead();
    ReadAhead(const ReadAhead&) = delete;
    ReadAhead& operator=(const ReadAhead&) = delete;

    // The next claimed file. NotYet when it is still being read and `wait` is false; None once
    // `next` has said none and every claimed file was taken.
    Taken take(Claim& claim, bool wait);

    // The bytes of a taken file are no longer needed.
    void release(const Claim& claim);

    // Forgets every claimed file not yet taken (a cancelled run does not start them).
    void drop_claimed();

private:
    struct Batch {
        std::unique_ptr<std::byte[]> bytes;
        std::size_t used = 0;
        std::size_t files = 0;
        std::size_t in_kernel = 0;  // completions still to come for its files
        std::size_t holders = 0;    // files claimed into it and not yet released
        std::vector<int> folders;   // opened for its files' opens, closed when it is reused
    };
    struct Item {
        std::size_t index = 0;
        std::size_t batch = NO_BATCH;
        std::byte* data = nullptr;
        std::int32_t result = 0;       // the read's: bytes read or -errno
        std::uint32_t completions = 0;  // of its open and its read, still to come
    };
    static constexpr std::size_t NO_BATCH = ~std::size_t{0};

    void top_up();
    bool start_ring();
    std::size_t free_batch() const;
    bool eligible(const FileInfo& file) const;
    void submit(std::size_t batch, std::size_t first_item);
    void reap(bool wait);
    void settle();
    void close_folders(Batch& batch);

    const FileAt& files_;
    const NextFile& next_;
    std::size_t batch_files_;
    bool use_ring_;
    bool next_done_ = false;
    bool last_small_ = false;  // the last file claimed fits one read: the next ones may be claimed ahead
    std::unique_ptr<IoRing> ring_;
    std::deque<Item> queue_;
    std::unique_ptr<Batch[]> batches_;
    std::size_t in_kernel_ = 0;  // completions still to come
};

}  // namespace pairwick::lanes
