#include "actions/replace.hpp"

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <random>

#include <fmt/format.h>

#include "app_error.hpp"
#include "unique_fd.hpp"

namespace pairwick::actions {

namespace {

// What one deduplication call may cover: btrfs stops at 16 MiB a call, and every call locks
// both ranges while the kernel compares them.
constexpr std::uint64_t DEDUPE_STEP = 16ULL * 1024 * 1024;
constexpr int NAME_ATTEMPTS = 16;

std::string text(std::string_view reason) { return std::string(reason); }

bool same_file(const struct stat& a, const struct stat& b) { return a.st_dev == b.st_dev && a.st_ino == b.st_ino; }

// Still the same file with the same size and time as when it was looked at.
bool unchanged(const struct stat& now, const struct stat& then) {
    return same_file(now, then) && now.st_size == then.st_size && now.st_mtim.tv_sec == then.st_mtim.tv_sec &&
           now.st_mtim.tv_nsec == then.st_mtim.tv_nsec;
}

std::string sharing_failure(int errnum) {
    switch (errnum) {
    case EXDEV: return text(OTHER_FILE_SYSTEM);
    case EOPNOTSUPP:
    case ENOTTY:
    case EINVAL: return text(NO_SHARED_BLOCKS);
    default: return os_error_text(errnum);
    }
}

// A name no one else uses: a dot file with random hex, the same length whatever the original's.
std::string temporary_name() {
    std::random_device random;
    return fmt::format(".pairwick-{:08x}{:08x}.tmp", random(), random());
}

int open_for_sharing(const ParentDir& at) {
    return ::openat(at.fd(), at.name().c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
}

std::optional<std::string> hard_link(const CheckedFile& file, const ParentDir& keep, const struct stat& keep_st) {
    const int folder = file.parent.fd();
    std::string temporary;
    for (int attempt = 1;; ++attempt) {
        temporary = temporary_name();
        if (::linkat(keep.fd(), keep.name().c_str(), folder, temporary.c_str(), 0) == 0) break;
        if (errno == EEXIST && attempt < NAME_ATTEMPTS) continue;
        return errno == EXDEV ? text(OTHER_FILE_SYSTEM) : os_error_text(errno);
    }
    const auto give_up = [&](std::string reason) {
        ::unlinkat(folder, temporary.c_str(), 0);
        return reason;
    };
    // The new name must hold the kept copy that was compared, and the original must still be
    // the file that was checked, right up to the rename.
    struct stat linked {};
    if (::fstatat(folder, temporary.c_str(), &linked, AT_SYMLINK_NOFOLLOW) != 0 || !unchanged(linked, keep_st)) {
        return give_up(text(NO_IDENTICAL_COPY));
    }
    if (!still_as_checked(file)) return give_up(text(CHANGED_SINCE_SCAN));
    if (::renameat(folder, temporary.c_str(), folder, file.parent.name().c_str()) != 0) {
        return give_up(os_error_text(errno));
    }
    return std::nullopt;
}

std::optional<std::string> clone(const CheckedFile& file, const ParentDir& keep, const struct stat& keep_st) {
    const UniqueFd source(open_for_sharing(keep));
    struct stat now {};
    if (source.get() < 0 || ::fstat(source.get(), &now) != 0 || !unchanged(now, keep_st)) return text(NO_IDENTICAL_COPY);
    // Read-only is enough: the kernel lets the file's owner (or a writer) deduplicate onto it,
    // and a running program's file would refuse to open for writing.
    const UniqueFd target(open_for_sharing(file.parent));
    if (target.get() < 0) return os_error_text(errno);
    if (::fstat(target.get(), &now) != 0 || !unchanged(now, file.metadata)) return text(CHANGED_SINCE_SCAN);
    return share_blocks(source.get(), target.get(), static_cast<std::uint64_t>(now.st_size));
}

}  // namespace

std::optional<std::string> share_blocks(int source, int target, std::uint64_t size) {
    // The request is a header followed by one record per destination; here one.
    alignas(file_dedupe_range) std::array<unsigned char, sizeof(file_dedupe_range) + sizeof(file_dedupe_range_info)> buffer{};
    auto* request = reinterpret_cast<file_dedupe_range*>(buffer.data());
    for (std::uint64_t offset = 0; offset < size;) {
        buffer.fill(0);
        request->src_offset = offset;
        request->src_length = std::min(DEDUPE_STEP, size - offset);
        request->dest_count = 1;
        request->info[0].dest_fd = target;
        request->info[0].dest_offset = offset;
        if (::ioctl(source, FIDEDUPERANGE, request) != 0) return sharing_failure(errno);
        const auto& outcome = request->info[0];
        if (outcome.status == FILE_DEDUPE_RANGE_DIFFERS) return text(CONTENTS_DIFFER);
        if (outcome.status < 0) return sharing_failure(-outcome.status);
        if (outcome.bytes_deduped == 0) return text(NO_SHARED_BLOCKS);  // no progress: never loop forever
        offset += outcome.bytes_deduped;
    }
    return std::nullopt;
}

std::optional<std::string> replace_with_link(const CheckedFile& file, const ScanRecord& record, LinkKind kind) {
    if (!record.keep) return text(NO_KEPT_COPY);
    if (!S_ISREG(file.metadata.st_mode)) return text(NOT_A_REGULAR_FILE);
    // The kept copy as it is before the comparison: what gets linked must be that very file.
    auto keep = ParentDir::open(*record.keep);
    struct stat keep_st {};
    if (!keep || ::fstatat(keep->fd(), keep->name().c_str(), &keep_st, AT_SYMLINK_NOFOLLOW) != 0) {
        return text(NO_IDENTICAL_COPY);
    }
    if (auto failure = check_surplus(file, record)) return std::move(failure->reason);
    if (same_file(keep_st, file.metadata)) return std::nullopt;  // already one file on disk
    return kind == LinkKind::HardLink ? hard_link(file, *keep, keep_st) : clone(file, *keep, keep_st);
}

}  // namespace pairwick::actions
