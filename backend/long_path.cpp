/*
 * Retries open and readlink by way of the parent folder when a path is too long for one system
 * call. The plain call comes first, so a path that fits costs nothing extra. When it fails,
 * too_long reads errno, ParentDir::open splits off the last name, open_folder walks to the folder
 * in chunks, and openat or readlinkat finishes from that descriptor. The CompactText overloads
 * copy their text into a std::string only for such long paths.
 */
#include "long_path.hpp"

#include <fcntl.h>
#include <limits.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

namespace pairwick {

namespace {

constexpr int FOLDER_FLAGS = O_PATH | O_DIRECTORY | O_CLOEXEC;

// Opens a folder of any length: prefixes that fit PATH_MAX, each relative to the one before.
int open_folder(std::string_view folder) {
    // PATH_MAX counts the terminating null, so the longest path taken whole has PATH_MAX - 1
    // bytes.
    if (folder.size() < PATH_MAX) return ::open(std::string(folder).c_str(), FOLDER_FLAGS);
    int fd = ::open(folder.front() == '/' ? "/" : ".", FOLDER_FLAGS);
    while (fd >= 0) {
        while (!folder.empty() && folder.front() == '/') folder.remove_prefix(1);
        if (folder.empty()) return fd;
        std::string_view chunk = folder;
        if (chunk.size() >= PATH_MAX) {
            // Cuts at the last slash in the first PATH_MAX - 1 bytes. Leading slashes are already
            // gone, so the cut is never 0 and each round gets further.
            const auto cut = chunk.substr(0, PATH_MAX - 1).rfind('/');
            // One name longer than PATH_MAX: openat reports ENAMETOOLONG for it.
            chunk = cut == std::string_view::npos ? chunk : chunk.substr(0, cut);
        }
        const int next = ::openat(fd, std::string(chunk).c_str(), FOLDER_FLAGS);
        // close may change errno, and the caller needs the one openat left.
        const int errnum = errno;
        ::close(fd);
        errno = errnum;
        fd = next;
        folder.remove_prefix(chunk.size());
    }
    return -1;
}

// A single over-long name gives ENAMETOOLONG in a short path too, where going by folders would not
// help. Call it right after the failed call, while errno still holds.
bool too_long(std::string_view path) { return errno == ENAMETOOLONG && path.size() >= PATH_MAX; }

}  // namespace

std::optional<ParentDir> ParentDir::open(std::string_view path) {
    while (path.size() > 1 && path.back() == '/') path.remove_suffix(1);
    // "/a/b" splits into "/a" and "b", "/a" into "/" and "a", and "a" into "." and "a". "/" and an
    // empty path leave no name and end in EINVAL.
    const auto slash = path.rfind('/');
    std::string_view folder = ".";
    std::string_view name = path;
    if (slash != std::string_view::npos) {
        folder = slash == 0 ? std::string_view("/") : path.substr(0, slash);
        name = path.substr(slash + 1);
    }
    if (name.empty()) {
        errno = EINVAL;
        return std::nullopt;
    }
    const int fd = open_folder(folder);
    if (fd < 0) return std::nullopt;
    return ParentDir(fd, std::string(name));
}

ParentDir::ParentDir(ParentDir&& other) noexcept : fd_(std::exchange(other.fd_, -1)), name_(std::move(other.name_)) {}

ParentDir::~ParentDir() {
    if (fd_ >= 0) ::close(fd_);
}

int open_any_length(const std::string& path, int flags) {
    const int fd = ::open(path.c_str(), flags);
    if (fd >= 0 || !too_long(path)) return fd;
    const auto parent = ParentDir::open(path);
    if (!parent) return -1;
    return ::openat(parent->fd(), parent->name().c_str(), flags);
}

ssize_t readlink_any_length(const std::string& path, char* buffer, std::size_t size) {
    const ssize_t n = ::readlink(path.c_str(), buffer, size);
    if (n >= 0 || !too_long(path)) return n;
    const auto parent = ParentDir::open(path);
    if (!parent) return -1;
    return ::readlinkat(parent->fd(), parent->name().c_str(), buffer, size);
}

// The same without a copy of the text on the way, where the path is short enough.
int open_any_length(const CompactText& path, int flags) {
    const int fd = ::open(path.c_str(), flags);
    if (fd >= 0 || !too_long(path)) return fd;
    return open_any_length(path.str(), flags);
}

ssize_t readlink_any_length(const CompactText& path, char* buffer, std::size_t size) {
    const ssize_t n = ::readlink(path.c_str(), buffer, size);
    if (n >= 0 || !too_long(path)) return n;
    return readlink_any_length(path.str(), buffer, size);
}

}  // namespace pairwick
