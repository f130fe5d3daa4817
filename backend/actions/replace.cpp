#include "actions/replace.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <linux/fs.h>
#include <linux/magic.h>
#include <sys/statfs.h>
#include <sys/ioctl.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <variant>

#include <fmt/format.h>

#include "actions/lease.hpp"
#include "app_error.hpp"
#include "unique_fd.hpp"

namespace pairwick::actions {

namespace {

// What one deduplication call may cover: btrfs stops at 16 MiB a call, and every call locks
// both ranges while the kernel compares them.
constexpr std::uint64_t DEDUPE_STEP = 16ULL * 1024 * 1024;
constexpr int NAME_ATTEMPTS = 16;
constexpr long EXFAT_MAGIC = 0x2011BAB0;  // not in linux/magic.h

std::string text(std::string_view reason) { return std::string(reason); }

bool same_file(const struct stat& a, const struct stat& b) { return a.st_dev == b.st_dev && a.st_ino == b.st_ino; }

std::string sharing_failure(int errnum) {
    switch (errnum) {
    case EXDEV: return text(OTHER_FILE_SYSTEM);
    case EOPNOTSUPP:
    case ENOTTY:
    case EINVAL: return text(NO_SHARED_BLOCKS);
    default: return os_error_text(errnum);
    }
}

int open_for_sharing(const ParentDir& at) {
    return ::openat(at.fd(), at.name().c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
}

// FAT and exFAT have no hard links; the kernel says EPERM there, as it does when link
// protection forbids linking another user's file.
std::string link_failure(int errnum, int folder) {
    if (errnum == EXDEV) return text(OTHER_FILE_SYSTEM);
    if (errnum == EOPNOTSUPP) return text(NO_HARD_LINKS);
    if (errnum == ENOENT) return text(NO_IDENTICAL_COPY);  // the kept copy lost its last name
    struct statfs fs {};
    if (errnum == EPERM && ::fstatfs(folder, &fs) == 0 &&
        (fs.f_type == MSDOS_SUPER_MAGIC || fs.f_type == EXFAT_MAGIC)) {
        return text(NO_HARD_LINKS);
    }
    return os_error_text(errnum);
}

// Links the kept copy that was compared, through its open descriptor: linkat(2) of a path would
// look the name up again. AT_EMPTY_PATH needs a capability; the descriptor's /proc name does not.
std::optional<std::string> hard_link(const CheckedFile& file, int own) {
    const auto& keep = *file.keep;
    const int folder = file.parent.fd();
    const std::string source = "/proc/self/fd/" + std::to_string(keep.file.get());
    std::string temporary;
    for (int attempt = 1;; ++attempt) {
        temporary = private_name();
        if (::linkat(AT_FDCWD, source.c_str(), folder, temporary.c_str(), AT_SYMLINK_FOLLOW) == 0) break;
        if (errno == EEXIST && attempt < NAME_ATTEMPTS) continue;
        return link_failure(errno, folder);
    }
    const auto give_up = [&](std::string reason) {
        ::unlinkat(folder, temporary.c_str(), 0);
        return reason;
    };
    struct stat linked {};
    if (::fstatat(folder, temporary.c_str(), &linked, AT_SYMLINK_NOFOLLOW) != 0 || !same_file(linked, keep.metadata)) {
        return give_up(text(NO_IDENTICAL_COPY));
    }
    if (auto failure = last_look(file)) return give_up(std::move(failure->reason));
    const std::string& name = file.parent.name();
    // Should the swap's last step never come, the next action here knows the displaced file.
    if (own >= 0) remember_name(own, name);
    if (::renameat2(folder, temporary.c_str(), folder, name.c_str(), RENAME_EXCHANGE) != 0) {
        if (own >= 0) forget_name(own);
        if (errno != EINVAL && errno != ENOSYS) return give_up(os_error_text(errno));
        // No exchange on this file system: the rename over the original is the best it allows.
        if (::renameat(folder, temporary.c_str(), folder, name.c_str()) != 0) return give_up(os_error_text(errno));
        return std::nullopt;
    }
    // The swap displaced whatever held the name at that moment: only the checked file goes.
    struct stat displaced {};
    if (::fstatat(folder, temporary.c_str(), &displaced, AT_SYMLINK_NOFOLLOW) != 0 || !unchanged(displaced, file.metadata)) {
        if (::renameat2(folder, temporary.c_str(), folder, name.c_str(), RENAME_EXCHANGE) == 0) {
            if (own >= 0) forget_name(own);
            return give_up(text(CHANGED_SINCE_SCAN));
        }
        return text(CHANGED_SINCE_SCAN);
    }
    if (::unlinkat(folder, temporary.c_str(), 0) != 0) return os_error_text(errno);
    return std::nullopt;
}

// One inode holds one owner, group, mode and ACL: linking would hand the copy's path the kept
// copy's set.
// An append-only or immutable folder takes a new name but never lets it go again: a link made
// there for a swap would stay for good.
bool refuses_renames(int folder) {
    const UniqueFd fd(::openat(folder, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    int flags = 0;
    return fd.get() >= 0 && ::ioctl(fd.get(), FS_IOC_GETFLAGS, &flags) == 0 && (flags & (FS_APPEND_FL | FS_IMMUTABLE_FL)) != 0;
}

bool same_owner_and_permissions(int file_fd, const struct stat& file, int keep_fd, const struct stat& keep) {
    if (file.st_uid != keep.st_uid || file.st_gid != keep.st_gid || (file.st_mode & 07777) != (keep.st_mode & 07777)) {
        return false;
    }
    const auto acl = [](int fd) {
        std::string value(4096, '\0');
        const ssize_t n = ::fgetxattr(fd, "system.posix_acl_access", value.data(), value.size());
        value.resize(n < 0 ? 0 : static_cast<std::size_t>(n));
        return value;
    };
    return acl(file_fd) == acl(keep_fd);
}

// Shares blocks from the kept copy that was compared, through the same open file.
std::optional<std::string> clone(const CheckedFile& file) {
    const int source = file.keep->file.get();
    struct stat now {};
    if (::fstat(source, &now) != 0 || !same_file(now, file.keep->metadata)) return text(NO_IDENTICAL_COPY);
    // Read-only is enough: the kernel lets the file's owner (or a writer) deduplicate onto it,
    // and a running program's file would refuse to open for writing.
    const UniqueFd target(open_for_sharing(file.parent));
    if (target.get() < 0) return os_error_text(errno);
    if (::fstat(target.get(), &now) != 0 || !unchanged(now, file.metadata)) return text(CHANGED_SINCE_SCAN);
    if (auto failure = last_look(file)) return std::move(failure->reason);
    return share_blocks(source, target.get(), static_cast<std::uint64_t>(now.st_size));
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

std::optional<std::string> replace_with_link(CheckedFile& file, const ScanRecord& record, LinkKind kind,
                                             RootFolders* roots) {
    if (!record.keep) return text(NO_KEPT_COPY);
    if (!S_ISREG(file.metadata.st_mode)) return text(NOT_A_REGULAR_FILE);
    // Empty files share nothing worth freeing, and one inode for many would tie them together.
    if (file.metadata.st_size == 0) return text(EMPTY_FILE);
    if (auto failure = check_surplus(file, record, roots)) return std::move(failure->reason);
    if (file.keep->same_inode) return std::nullopt;  // already one file on disk
    auto lease = hold_read_lease(file);
    if (const auto* refused = std::get_if<std::string_view>(&lease)) return text(*refused);
    if (kind == LinkKind::Clone) return clone(file);
    const UniqueFd own(open_for_sharing(file.parent));
    if (own.get() >= 0 && !same_owner_and_permissions(own.get(), file.metadata, file.keep->file.get(), file.keep->metadata)) {
        return text(OTHER_OWNER);
    }
    if (refuses_renames(file.parent.fd())) return os_error_text(EPERM);
    return hard_link(file, own.get());
}

}  // namespace pairwick::actions
