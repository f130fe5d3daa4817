#include "actions/file_checks.hpp"

#include <fcntl.h>
#include <linux/magic.h>
#include <sys/sysmacros.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <memory>
#include <vector>

#include "actions/compare_meter.hpp"
#include "actions/copy_location.hpp"
#include "actions/hiding.hpp"
#include "actions/mount_alias.hpp"
#include "app_error.hpp"
#include "unique_fd.hpp"

namespace pairwick::actions {

namespace {

// Large enough that comparing runs at the disk's pace, small enough to stay in the cache.
constexpr std::size_t COMPARE_CHUNK = 256 * 1024;
constexpr std::size_t LONGEST_LINK = 65536;

CheckFailure refused(std::string_view reason) { return CheckFailure{std::string(reason), 0}; }
CheckFailure compare_failed(int errnum) { return refused(std::string(COMPARE_FAILED) + os_error_text(errnum)); }

std::optional<std::uint64_t> seconds_since_1970(const struct stat& st) {
    if (st.st_mtim.tv_sec < 0) return std::nullopt;
    return static_cast<std::uint64_t>(st.st_mtim.tv_sec);
}

bool matches_record(const struct stat& st, const ScanRecord& record) {
    return static_cast<std::uint64_t>(st.st_size) == record.size && seconds_since_1970(st) == record.modified;
}

bool same_file(const struct stat& a, const struct stat& b) { return a.st_dev == b.st_dev && a.st_ino == b.st_ino; }

// Callers that never had an identity send none, or zero.
bool known(const std::optional<FileIdentity>& identity) { return identity && *identity != FileIdentity{}; }

std::optional<std::string> link_text(const ParentDir& at) {
    std::string text(LONGEST_LINK, '\0');
    const ssize_t n = ::readlinkat(at.fd(), at.name().c_str(), text.data(), text.size());
    if (n < 0) return std::nullopt;
    text.resize(static_cast<std::size_t>(n));
    return text;
}

// Opens an entry of a checked folder for comparing; a link only when `follow` says so.
int open_for_compare(const ParentDir& at, bool follow) {
    return ::openat(at.fd(), at.name().c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY | (follow ? 0 : O_NOFOLLOW));
}

// Compares the opened file with the opened kept copy. One file on disk counts only when it has
// another name that stays (a bind mount shows one name twice, with a link count of one).
std::optional<CheckFailure> compare_open_files(const CheckedFile& file, int file_fd, const ParentDir& keep, int keep_fd,
                                               bool& same_inode) {
    struct stat file_st {};
    struct stat keep_st {};
    if (::fstat(file_fd, &file_st) != 0 || ::fstat(keep_fd, &keep_st) != 0) return compare_failed(errno);
    if (same_file(file_st, keep_st)) {
        // Deleting a link leaves its target: that is not the same file going.
        if (S_ISLNK(file.metadata.st_mode)) return std::nullopt;
        if (file_st.st_nlink < 2) return refused(SEEN_THROUGH_OTHER_MOUNT);
        same_inode = true;
        return std::nullopt;
    }
    if (!S_ISREG(file_st.st_mode) || !S_ISREG(keep_st.st_mode) || file_st.st_size != keep_st.st_size) {
        return refused(NO_IDENTICAL_COPY);
    }
    if (seen_through_overlay(file.parent, file_st, keep, keep_st)) return refused(SEEN_THROUGH_OTHER_MOUNT);
    const auto same = same_bytes(file_fd, keep_fd);
    if (!same) return compare_failed(errno);
    if (!*same) return refused(NO_IDENTICAL_COPY);
    return std::nullopt;
}

std::optional<CheckFailure> refused_location(int keep_folder) {
    switch (CopyLocator().locate_at(keep_folder)) {
    case CopyLocation::Trash: return refused(KEPT_IN_TRASH);
    case CopyLocation::Snapshot: return refused(KEPT_IN_SNAPSHOT);
    case CopyLocation::ReadOnly:
    case CopyLocation::Ordinary: break;
    }
    return std::nullopt;
}

// The kept copy still holds what the file holds. A link's content is its text; a link may stand
// in for a file only through its target's bytes, never the other way round. On success the
// compared copy stays open in `file.keep`.
std::optional<CheckFailure> check_kept_copy(CheckedFile& file, const ScanRecord& record, RootFolders* roots) {
    const std::string& keep_path = *record.keep;
    std::optional<ParentDir> keep;
    if (roots != nullptr) {
        auto reached = roots->reach_parent(keep_path, record.keep_root, record.keep_root_identity);
        if (auto* unreachable = std::get_if<Unreachable>(&reached)) {
            if (!unreachable->reason.empty()) return refused(unreachable->reason);
            return refused(NO_IDENTICAL_COPY);
        }
        keep.emplace(std::move(std::get<ParentDir>(reached)));
    } else if (auto opened = ParentDir::open(keep_path)) {
        keep.emplace(std::move(*opened));
    }
    struct stat keep_st {};
    if (!keep || ::fstatat(keep->fd(), keep->name().c_str(), &keep_st, AT_SYMLINK_NOFOLLOW) != 0) {
        return refused(NO_IDENTICAL_COPY);
    }
    if (known(record.keep_identity) && identity_of(keep_st) != *record.keep_identity) return refused(NOT_SCANNED_FILE);
    if (auto failure = refused_location(keep->fd())) return failure;
    const bool file_is_link = S_ISLNK(file.metadata.st_mode);
    if (S_ISLNK(keep_st.st_mode) && !file_is_link) return refused(NO_IDENTICAL_COPY);
    if (file_is_link && S_ISLNK(keep_st.st_mode)) {
        const auto file_text = link_text(file.parent);
        const auto keep_text = link_text(*keep);
        if (file_text && keep_text && *file_text == *keep_text) {
            file.keep.emplace(KeptCopy{std::move(*keep), UniqueFd(), keep_st, false});
            return std::nullopt;
        }
    }
    const UniqueFd file_fd(open_for_compare(file.parent, file_is_link));
    if (file_fd.get() < 0) return file_is_link ? refused(NO_IDENTICAL_COPY) : compare_failed(errno);
    UniqueFd keep_fd(open_for_compare(*keep, file_is_link));
    if (keep_fd.get() < 0) return errno == ENOENT || errno == ELOOP ? refused(NO_IDENTICAL_COPY) : compare_failed(errno);
    bool same_inode = false;
    if (auto failure = compare_open_files(file, file_fd.get(), *keep, keep_fd.get(), same_inode)) return failure;
    // FUSE mounts have no block device (major 0); only such a copy needs the file system's type.
    struct statfs fs {};
    const bool on_fuse =
        major(keep_st.st_dev) == 0 && ::fstatfs(keep_fd.get(), &fs) == 0 && fs.f_type == FUSE_SUPER_MAGIC;
    file.keep.emplace(KeptCopy{std::move(*keep), std::move(keep_fd), keep_st, same_inode, on_fuse});
    return std::nullopt;
}

}  // namespace

std::optional<bool> same_bytes(int a, int b) {
    ::posix_fadvise(a, 0, 0, POSIX_FADV_SEQUENTIAL);
    ::posix_fadvise(b, 0, 0, POSIX_FADV_SEQUENTIAL);
    // A small file needs no large buffers: zeroing them would cost more than the comparison.
    struct stat st {};
    const bool small = ::fstat(a, &st) == 0 && S_ISREG(st.st_mode) && static_cast<std::uint64_t>(st.st_size) < COMPARE_CHUNK;
    const std::size_t chunk = small ? static_cast<std::size_t>(st.st_size) + 1 : COMPARE_CHUNK;
    std::vector<char> first(chunk);
    std::vector<char> second(chunk);
    for (off_t offset = 0;;) {
        const ssize_t n = ::pread(a, first.data(), first.size(), offset);
        if (n < 0) return std::nullopt;
        std::size_t got = 0;
        while (got < static_cast<std::size_t>(n)) {
            const ssize_t m = ::pread(b, second.data() + got, static_cast<std::size_t>(n) - got, offset + static_cast<off_t>(got));
            if (m < 0) return std::nullopt;
            if (m == 0) return false;  // the second one ends first
            got += static_cast<std::size_t>(m);
        }
        if (n == 0) {
            char extra = 0;
            const ssize_t m = ::pread(b, &extra, 1, offset);
            if (m < 0) return std::nullopt;
            return m == 0;
        }
        if (std::memcmp(first.data(), second.data(), got) != 0) return false;
        CompareMeter::count(got);
        offset += n;
    }
}

CheckOutcome locate(const std::string& os_path) {
    auto parent = ParentDir::open(os_path);
    if (!parent) return CheckFailure{{}, errno};
    struct stat st {};
    if (::fstatat(parent->fd(), parent->name().c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) return CheckFailure{{}, errno};
    return CheckedFile{std::move(*parent), st, std::nullopt};
}

CheckOutcome locate(const std::string& os_path, const ScanRecord& record, RootFolders& roots, Leftovers* leftovers) {
    auto reached = roots.reach_parent(os_path, record.root, record.root_identity);
    if (auto* unreachable = std::get_if<Unreachable>(&reached)) return CheckFailure{unreachable->reason, unreachable->errnum};
    auto& parent = std::get<ParentDir>(reached);
    if (leftovers != nullptr) leftovers->clean(parent.fd());
    struct stat st {};
    if (::fstatat(parent.fd(), parent.name().c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) return CheckFailure{{}, errno};
    if (known(record.identity) && identity_of(st) != *record.identity) {
        // Listed through a followed link: the identity is its target's, and the link cannot be
        // acted on in its place.
        struct stat target {};
        if (S_ISLNK(st.st_mode) && ::fstatat(parent.fd(), parent.name().c_str(), &target, 0) == 0 &&
            identity_of(target) == *record.identity) {
            return refused(LINK_NOT_TARGET);
        }
        return refused(NOT_SCANNED_FILE);
    }
    return CheckedFile{std::move(parent), st, std::nullopt};
}

std::optional<CheckFailure> check_surplus(CheckedFile& file, const ScanRecord& record, RootFolders* roots) {
    file.keep.reset();
    if (!matches_record(file.metadata, record)) {
        // A link listed through a followed link carries its target's size and time: removing
        // the link would free its own few bytes and leave the copy that was meant.
        struct stat target {};
        if (S_ISLNK(file.metadata.st_mode) && ::fstatat(file.parent.fd(), file.parent.name().c_str(), &target, 0) == 0 &&
            matches_record(target, record)) {
            return refused(LINK_NOT_TARGET);
        }
        return refused(CHANGED_SINCE_SCAN);
    }
    if (record.keep) {
        if (auto failure = check_kept_copy(file, record, roots)) return failure;
        // Comparing takes a while: the entry must still be the one compared.
        if (!still_as_checked(file)) return refused(CHANGED_SINCE_SCAN);
    }
    return std::nullopt;
}

std::optional<CheckFailure> last_look(const CheckedFile& file) {
    if (!still_as_checked(file)) return refused(CHANGED_SINCE_SCAN);
    if (!file.keep) return std::nullopt;
    const auto& keep = *file.keep;
    struct stat named {};
    if (::fstatat(keep.parent.fd(), keep.parent.name().c_str(), &named, AT_SYMLINK_NOFOLLOW) != 0 ||
        !same_file(named, keep.metadata)) {
        return refused(NO_IDENTICAL_COPY);
    }
    if (keep.file.get() >= 0) {
        struct stat opened {};
        const nlink_t needed = keep.same_inode ? 2 : 1;
        if (::fstat(keep.file.get(), &opened) != 0 || opened.st_nlink < needed) return refused(NO_IDENTICAL_COPY);
    }
    return std::nullopt;
}

std::optional<CheckFailure> kept_copy_stays(const CheckedFile& file) {
    if (!file.keep) return std::nullopt;
    const auto& keep = *file.keep;
    struct stat named {};
    if (keep.file.get() < 0) {
        // Two links compared by their text.
        if (::fstatat(keep.parent.fd(), keep.parent.name().c_str(), &named, AT_SYMLINK_NOFOLLOW) != 0 ||
            !same_file(named, keep.metadata)) {
            return refused(NO_IDENTICAL_COPY);
        }
        return std::nullopt;
    }
    const nlink_t needed = keep.same_inode ? 2 : 1;
    if (keep.on_fuse) {
        const UniqueFd fd(open_for_compare(keep.parent, false));
        if (fd.get() < 0 || ::fstat(fd.get(), &named) != 0) return refused(NO_IDENTICAL_COPY);
    } else if (::fstatat(keep.parent.fd(), keep.parent.name().c_str(), &named, AT_SYMLINK_NOFOLLOW) != 0) {
        return refused(NO_IDENTICAL_COPY);
    }
    if (!unchanged(named, keep.metadata) || named.st_nlink < needed) return refused(NO_IDENTICAL_COPY);
    return std::nullopt;
}

bool unchanged(const struct stat& now, const struct stat& then) {
    return same_file(now, then) && now.st_size == then.st_size && now.st_mtim.tv_sec == then.st_mtim.tv_sec &&
           now.st_mtim.tv_nsec == then.st_mtim.tv_nsec;
}

bool still_as_checked(const CheckedFile& file) {
    struct stat now {};
    return ::fstatat(file.parent.fd(), file.parent.name().c_str(), &now, AT_SYMLINK_NOFOLLOW) == 0 &&
           unchanged(now, file.metadata);
}

}  // namespace pairwick::actions
