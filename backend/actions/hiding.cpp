/*
 * Removes a checked file by hiding it first, and sorts out what an interrupted run left hidden.
 * hide_and_remove tags the inode with the file's name, renames the entry to a private name,
 * compares it with what was checked, then unlinks it or puts it back. Leftovers::clean reads that
 * tag later to restore or drop the hidden entry. The tag sits on the inode, so it follows the file
 * through renames, and is taken off once the name is back.
 */
#include "actions/hiding.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cerrno>
#include <memory>
#include <random>
#include <vector>

#include <fmt/format.h>

#include "app_error.hpp"
#include "unique_fd.hpp"

namespace pairwick::actions {

namespace {

constexpr const char* NAME_ATTRIBUTE = "user.pairwick.name";
constexpr int NAME_ATTEMPTS = 16;
// A name has at most 255 bytes on Linux, so it fits; a longer value makes fgetxattr fail and
// counts as no tag.
constexpr std::size_t LONGEST_NAME = 256;

std::optional<std::string> remembered_name(int fd) {
    std::string name(LONGEST_NAME, '\0');
    const ssize_t n = ::fgetxattr(fd, NAME_ATTRIBUTE, name.data(), name.size());
    if (n <= 0) return std::nullopt;
    name.resize(static_cast<std::size_t>(n));
    // The tag must be a plain entry name: with a slash or a dot name, the rename back could leave
    // this folder.
    if (name.find('/') != std::string::npos || name == "." || name == "..") return std::nullopt;
    return name;
}

int open_entry(int folder, const std::string& name) {
    // O_NONBLOCK keeps a FIFO or another program's lease from stalling the open; O_NOFOLLOW makes
    // it fail on a link.
    return ::openat(folder, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
}

// Renames back without replacing; false when the name is taken or the rename failed.
bool put_back(int folder, const std::string& hidden, const std::string& name) {
    return rename_without_replacing(folder, hidden, folder, name) == 0;
}

void clean_one(int folder, const std::string& leftover) {
    const UniqueFd fd(open_entry(folder, leftover));
    struct stat st {};
    if (fd.get() < 0 || ::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode)) return;
    const auto name = remembered_name(fd.get());
    if (!name) {
        // Without a tag, the link count decides: at 2 or more the inode keeps another name, so no
        // data goes; at 1 this is its last name and it stays.
        if (st.st_nlink >= 2) ::unlinkat(folder, leftover.c_str(), 0);
        return;
    }
    if (put_back(folder, leftover, *name)) {
        forget_name(fd.get());
        return;
    }
    if (errno != EEXIST) return;
    const UniqueFd there(open_entry(folder, *name));
    struct stat there_st {};
    // Two names of one inode are left alone, and differing sizes settle the matter before any
    // bytes are read.
    if (there.get() < 0 || ::fstat(there.get(), &there_st) != 0 || !S_ISREG(there_st.st_mode) ||
        (there_st.st_dev == st.st_dev && there_st.st_ino == st.st_ino) || there_st.st_size != st.st_size) {
        return;
    }
    if (same_bytes(fd.get(), there.get()).value_or(false)) ::unlinkat(folder, leftover.c_str(), 0);
}

}  // namespace

int rename_without_replacing(int from_fd, const std::string& from, int to_fd, const std::string& to) {
    if (::renameat2(from_fd, from.c_str(), to_fd, to.c_str(), RENAME_NOREPLACE) == 0) return 0;
    // EINVAL and ENOSYS mean the flag or the call is not supported; any other error, EEXIST
    // included, goes to the caller with errno intact.
    if (errno != EINVAL && errno != ENOSYS) return -1;
    // File systems without the flag (NFS): check first; the window is the best they allow.
    struct stat st {};
    if (::fstatat(to_fd, to.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0) {
        errno = EEXIST;
        return -1;
    }
    return ::renameat(from_fd, from.c_str(), to_fd, to.c_str());
}

std::string private_name() {
    std::random_device random;
    return fmt::format(".pairwick-{:08x}{:08x}.tmp", random(), random());
}

bool is_private_name(std::string_view name) {
    return name.starts_with(".pairwick-") && name.ends_with(".tmp") &&
           name.size() == std::string_view(".pairwick-.tmp").size() + 16;
}

void remember_name(int fd, const std::string& name) {
    ::fsetxattr(fd, NAME_ATTRIBUTE, name.data(), name.size(), 0);
}

void forget_name(int fd) { ::fremovexattr(fd, NAME_ATTRIBUTE); }

std::optional<std::string> hide_and_remove(const CheckedFile& file, const HiddenLook& look, int already_open) {
    const int folder = file.parent.fd();
    const std::string& name = file.parent.name();
    // unlink(2) takes no folder: nothing to hide.
    if (S_ISDIR(file.metadata.st_mode)) return os_error_text(EISDIR);
    // A link cannot carry the attribute; removing one loses no data, so it goes by its name.
    UniqueFd own;
    int opened = already_open;
    if (S_ISREG(file.metadata.st_mode) && opened < 0) {
        // A file we may remove but not read goes untagged; the check after hiding still holds.
        own = UniqueFd(open_entry(folder, name));
        struct stat st {};
        if (own.get() >= 0 && (::fstat(own.get(), &st) != 0 || !unchanged(st, file.metadata))) {
            return std::string(CHANGED_SINCE_SCAN);
        }
        opened = own.get();
    }
    // Tagged before the rename: a process killed right after it would otherwise leave a hidden
    // file with no record of its name.
    if (opened >= 0) remember_name(opened, name);
    std::string hidden;
    for (int attempt = 1;; ++attempt) {
        hidden = private_name();
        if (rename_without_replacing(folder, name, folder, hidden) == 0) break;
        // Only a taken private name is worth another draw; the sixteenth collision is reported
        // like any other error.
        if (errno == EEXIST && attempt < NAME_ATTEMPTS) continue;
        const int errnum = errno;
        if (opened >= 0) forget_name(opened);
        return os_error_text(errnum);
    }
    const auto restore = [&](std::string reason) {
        // The tag goes only once the name is back; if the rename back fails, it stays for
        // Leftovers::clean.
        if (put_back(folder, hidden, name) && opened >= 0) forget_name(opened);
        return reason;
    };
    // The rename took whatever held the name at that moment.
    struct stat now {};
    if (::fstatat(folder, hidden.c_str(), &now, AT_SYMLINK_NOFOLLOW) != 0 || !unchanged(now, file.metadata)) {
        return restore(std::string(CHANGED_SINCE_SCAN));
    }
    if (look) {
        if (auto refused = look()) return restore(std::move(*refused));
    }
    if (::unlinkat(folder, hidden.c_str(), 0) != 0) return restore(os_error_text(errno));
    return std::nullopt;
}

void Leftovers::clean(int folder_fd) {
    struct stat folder {};
    // The folder is marked seen before it is listed, so one that fails to open is not tried again
    // by this object.
    if (::fstat(folder_fd, &folder) != 0 || !seen_.emplace(folder.st_dev, folder.st_ino).second) return;
    std::vector<std::string> found;
    // A fresh descriptor, since an O_PATH one cannot be listed and closedir closes the one it was
    // given.
    const int fd = ::openat(folder_fd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    DIR* listing = ::fdopendir(fd);
    if (listing == nullptr) {
        ::close(fd);
        return;
    }
    while (const dirent* entry = ::readdir(listing)) {
        // Names are collected first, so the renames and unlinks do not change the folder while it
        // is being read.
        if (is_private_name(entry->d_name)) found.emplace_back(entry->d_name);
    }
    ::closedir(listing);
    for (const auto& leftover : found) clean_one(folder_fd, leftover);
}

}  // namespace pairwick::actions
