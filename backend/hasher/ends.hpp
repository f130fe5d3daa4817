// Start and end first: files of one size rarely share content, and when they differ their
// first or last bytes almost always do (a photo's or a song's header and tags, a video's index).
// So candidates larger than one read are first compared by their first and last ENDS_BLOCK
// bytes: a file whose size and ends no other candidate shares cannot have a copy among them and
// is settled without being read whole. The rest go on to the whole-content MD5, which still
// alone makes a group, and pick up after the head already read (HeadStart), so no byte is read
// twice but the tail block.
//
// Each end's digest is the MD5 chaining words after its blocks, a lane set of files at a time:
// equal ends give equal digests, and different digests mean different bytes, so a file is never
// settled while another could hold its content.
#pragma once

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "hasher/disk_order.hpp"
#include "hasher/hasher.hpp"
#include "records.hpp"

namespace pairwick {

// 16 KiB: on set d (bench/compare), cold, ends of 4 and 16 KiB took the same time within the
// rounds' spread (1.0-1.8 s) and 64 KiB longer (1.6-1.9 s); 16 KiB reaches past the few KiB of
// header that a camera's files share.
inline constexpr std::size_t ENDS_BLOCK = 16384;

// On a spinning disk the tail of a file in one extent costs the wait for the platter to bring it
// round, or a seek, and a file that goes on costs a second visit: below 2 MiB that outweighs what
// its ends save even when most of them are settled (a seek and half a turn about 5.5 ms, 150
// MB/s), so such files are read whole at once. A file in several extents is not: reading it
// whole seeks to each, while its ends cost two visits at most (bench/hdd: 18.5 against 25.8
// simulated seconds on the fresh tree, and 141.8 against 117.5 on the aged one had fragmented
// files been read whole too).
inline constexpr std::uint64_t SPINNING_ENDS_FROM = 2 * 1024 * 1024;

// A file's first and last blocks as compared: each one's MD5 chaining words.
struct EndsDigest {
    std::array<std::uint32_t, 4> head{};
    std::array<std::uint32_t, 4> tail{};
    bool operator==(const EndsDigest&) const = default;
};

struct KnownEnds {
    std::uint32_t index = 0;  // in compare_ends' input
    EndsDigest ends;
};

struct EndsCompared {
    std::vector<FileInfo> files;        // the candidates that go on to be hashed whole, in input order
    std::vector<std::uint32_t> kept;    // each one's index in the input
    std::vector<HeadStart> heads;       // where those whose ends were read pick up, by index into `files`
    std::vector<HashOutcome> failed;    // those whose ends could not be read, in input order
    std::uint64_t settled = 0;          // those left out: no other candidate has their size and ends
    std::vector<KnownEnds> read;        // the ends of every file whose ends were read, in input order
};

// Compares the ends of every regular candidate larger than HASH_BUFFER_SIZE on up to `workers`
// threads, each with many files' reads in flight through io_uring (ends_ring.hpp), or one file
// at a time without it. Settled and failed files are reported done (1, 2, ... as hash_files_parallel counts),
// the ends' bytes as read, and the hook is told the bytes to read in all, first as if every file
// went on, then as it will be. Once the cancel flag is raised no further file is opened; what is
// returned then is incomplete. `block`: a multiple of 64, for the benchmark. With `disk_mode`,
// each spinning disk's files are read on a thread of their own in the disk's order
// (disk_order.hpp); those smaller than SPINNING_ENDS_FROM in one extent go on unread. `known`:
// ends taken before (of `block` bytes), by input index, ordered by it: those files are compared
// by them and not opened; one that goes on is hashed from its start.
[[nodiscard]] EndsCompared compare_ends(std::vector<FileInfo> candidates, ProgressHook& progress,
                                        const std::atomic<bool>& cancel_requested,
                                        std::size_t workers = hashing_workers(), std::size_t block = ENDS_BLOCK,
                                        DiskMode disk_mode = DiskMode::Ssd, std::vector<KnownEnds> known = {});

// Passes reports on to another hook with `done_before` added to each count: hashing after
// compare_ends goes on counting where it stopped.
class ProgressAfter final : public ProgressHook {
public:
    ProgressAfter(ProgressHook& next, std::uint64_t done_before) : next_(next), done_before_(done_before) {}
    void report(std::uint64_t processed) override { next_.report(done_before_ + processed); }
    void bytes_read(std::uint64_t count) override { next_.bytes_read(count); }
    void bytes_to_read(std::uint64_t total) override { next_.bytes_to_read(total); }

private:
    ProgressHook& next_;
    std::uint64_t done_before_;
};

}  // namespace pairwick
