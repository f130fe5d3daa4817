// Hashes candidate files (whole-content MD5) in parallel, with progress and cancellation.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "app_error.hpp"
#include "records.hpp"

namespace pairwick {

inline constexpr std::size_t HASH_BUFFER_SIZE = 65536;

struct HashOutcome {
    FileInfo file;
    std::string hash;   // 32 lowercase hex digits on success
    std::string error;  // the AppError's display text on failure; empty on success

    [[nodiscard]] bool ok() const { return error.empty(); }
};

// Called once per finished file with the new processed count, from any worker thread.
class ProgressHook {
public:
    virtual ~ProgressHook() = default;
    virtual void report(std::uint64_t processed) = 0;
    // Bytes of content just read, from any worker thread, also while a large file is still
    // being read; a hook that follows files only ignores them.
    virtual void bytes_read(std::uint64_t /*count*/) {}
};

// What the reading of one candidate may look at while it runs: where read bytes are counted,
// and the flag that abandons the file at its next read once raised.
struct ReadWatch {
    ProgressHook* progress = nullptr;
    const std::atomic<bool>* cancel = nullptr;
};

// The error for a failed open or read of a file being hashed, from errno and its path text.
[[nodiscard]] AppError hash_open_error(int errnum, const std::string& path);
[[nodiscard]] AppError hash_read_error(int errnum, const std::string& path);

inline constexpr std::string_view CHANGED_DURING_SCAN = "File changed during the scan";

// The failure of a candidate whose length is not the one the walk recorded.
[[nodiscard]] AppError changed_during_scan();

// FileDisappeared, PermissionDenied or Io. Opens only regular files, never blocks on a FIFO. A
// link listed as a link (FileKind::Link) is hashed by its text, never through to its target.
[[nodiscard]] Result<std::string> hash_file(const FileInfo& file);

// hash_file for a scan's candidate: also fails with changed_during_scan() when the length read
// is not the size the walk recorded, so a file edited mid-scan joins no group.
// With a watch, a raised cancel flag stops the file at its next read with AppError::cancelled().
[[nodiscard]] Result<std::string> hash_candidate(const FileInfo& file, const ReadWatch& watch = {});

// Outcomes in input order, one per started file; files not started after cancellation have none.
[[nodiscard]] std::vector<HashOutcome> hash_files_parallel(std::vector<FileInfo> files, ProgressHook& reporter,
                                                           const std::atomic<bool>& cancel_requested);

}  // namespace pairwick
