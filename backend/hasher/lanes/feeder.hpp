// Hashes a batch of files on the calling thread through a lane kernel: up to one file per lane
// in flight, each read in 64 KiB requests, a lane refilled as soon as its file ends.
//
// Per file the outcome is that of hash_file(): open read-only and non-blocking, only regular
// files, FileDisappeared / PermissionDenied / Io on failure, an interrupted read not retried,
// the file closed on every path. Files that fit one read are claimed a batch ahead and read
// through io_uring where it is available (read_ahead.hpp), with the same outcomes. Files are started largest first, which keeps the lanes
// draining together. When no file is left to start and only a few are still in flight, those
// finish one at a time on the single-stream path: a wide kernel with most lanes idle is slower
// per file than one stream.
#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <span>
#include <string>

#include "app_error.hpp"
#include "hasher/hasher.hpp"
#include "hasher/lanes/md5_lanes.hpp"
#include "records.hpp"

namespace pairwick::lanes {

struct FeedOptions {
    // Finish the files still in flight one by one once nothing is left to start and at most this
    // many are busy. Unset: the break-even point measured for the kernel.
    std::optional<std::size_t> single_stream_at;
    // Tell the kernel that pages already read are not needed again (POSIX_FADV_DONTNEED).
    // Off by default: on a warm page cache it turns every later scan into a cold one.
    bool drop_read_pages = false;
    // At most this many files in flight at once (lanes beyond it stay idle), so that a few
    // files shared by several feeders are spread over all of them instead of one taking all.
    std::size_t max_in_flight = MAX_LANES;
    // Where read bytes are counted, and the flag that abandons every file in flight at its next
    // read (each then finishes with AppError::cancelled()). Once it is raised no further file
    // starts, and files claimed ahead but not yet started are dropped without a report.
    ReadWatch watch;
    // Read files that fit one read ahead, a batch per system call, through io_uring where the
    // kernel allows it (read_ahead.hpp). Off: one open, fstat, read and close per file.
    bool batch_small_files = true;
    // Where reading a file may pick up after bytes read before (null: from its start). Such a
    // file's earlier bytes are neither read again nor counted.
    std::function<const HeadStart*(std::size_t index)> head_start;
};

// The kernel the engine hashes with (PAIRWICK_HASH_KERNEL may name another, for benchmarks).
[[nodiscard]] Isa hashing_isa();

// The break-even number of busy lanes below which one stream is faster.
[[nodiscard]] std::size_t default_single_stream_at(Isa isa);

// Called once per file that was started, as soon as it finishes, with its index in `files`.
// The feeder does not look at that file's record again, so the callee may take it over.
using FileDone = std::function<void(std::size_t index, Result<std::string> hash)>;

// Hands out the next file to start, as an index into the files; none once no file is left or
// the run stops. After it has said none it is not asked again. Every file handed out is started
// and reported, but for those still waiting in the read-ahead when the watch's cancel flag rises.
using NextFile = std::function<std::optional<std::size_t>()>;

// The record of the file at an index; it must stay in place until the file is reported done.
using FileAt = std::function<const FileInfo&(std::size_t index)>;

// Hashes the files that `next` hands out, on the calling thread, until it says none. Several
// feeders may share one `next` (each on its own thread) to share the work.
void hash_stream(const FileAt& files, Isa isa, const NextFile& next, const FileDone& done,
                 const FeedOptions& options = {});
void hash_stream(std::span<const FileInfo> files, Isa isa, const NextFile& next, const FileDone& done,
                 const FeedOptions& options = {});

// Hashes every file of `files`, largest first, unless `should_stop` turns true: it is asked before each file
// is started, and once it has said true no further file starts (files in flight still finish).
// Returns when every started file has been reported through `done`.
void hash_batch(std::span<const FileInfo> files, Isa isa, const std::function<bool()>& should_stop,
                const FileDone& done, const FeedOptions& options = {});

}  // namespace pairwick::lanes
