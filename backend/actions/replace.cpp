#include "actions/replace.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <linux/fs.h>
#include <linux/magic.h>
#include <sys/statfs.h>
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
constexpr long EXFAT_MAGIC = 0x2011BAB0;  // not in linux/magic.h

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
std::optional<std::string> hard_link(const CheckedFile& file) {
    const auto& keep = *file.keep;
    const int folder = file.parent.fd();
    const std::string source = "/proc/self/fd/" + std::to_string(keep.file.get());
    std::string temporary;
    for (int attempt = 1;; ++attempt) {
        temporary = temporary_name();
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
    if (::renameat(folder, temporary.c_str(), folder, file.parent.name().c_str()) != 0) {
        return give_up(os_error_text(errno));
    }
    return std::nullopt;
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

bool is_leftover_name(std::string_view name) {
    return name.starts_with(".pairwick-") && name.ends_with(".tmp") && name.size() == std::string_view(".pairwick-.tmp").size() + 16;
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

void Leftovers::remove_links_to(int folder_fd, const struct stat& keep) {
    struct stat folder {};
    if (::fstat(folder_fd, &folder) != 0) return;
    const std::pair<dev_t, ino_t> id{folder.st_dev, folder.st_ino};
    auto known = names_.find(id);
    if (known == names_.end()) {
        std::vector<std::string> found;
        const int fd = ::openat(folder_fd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (DIR* listing = fd < 0 ? nullptr : ::fdopendir(fd)) {
            while (const dirent* entry = ::readdir(listing)) {
                if (is_leftover_name(entry->d_name)) found.emplace_back(entry->d_name);
            }
            ::closedir(listing);
        } else if (fd >= 0) {
            ::close(fd);
        }
        known = names_.emplace(id, std::move(found)).first;
    }
    // Only a name that is still the kept copy is surely ours and surplus; anything else stays.
    std::erase_if(known->second, [&](const std::string& name) {
        struct stat st {};
        if (::fstatat(folder_fd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) return true;
        return S_ISREG(st.st_mode) && same_file(st, keep) && ::unlinkat(folder_fd, name.c_str(), 0) == 0;
    });
}

std::optional<std::string> replace_with_link(CheckedFile& file, const ScanRecord& record, LinkKind kind,
                                             Leftovers& leftovers) {
    if (!record.keep) return text(NO_KEPT_COPY);
    if (!S_ISREG(file.metadata.st_mode)) return text(NOT_A_REGULAR_FILE);
    // Empty files share nothing worth freeing, and one inode for many would tie them together.
    if (file.metadata.st_size == 0) return text(EMPTY_FILE);
    if (auto failure = check_surplus(file, record)) return std::move(failure->reason);
    if (file.keep->same_inode) return std::nullopt;  // already one file on disk
    if (kind == LinkKind::Clone) return clone(file);
    leftovers.remove_links_to(file.parent.fd(), file.keep->metadata);
    return hard_link(file);
}

}  // namespace pairwick::actions
