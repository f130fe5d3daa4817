/*
 * Finds or makes trash folders and hands them out as open descriptors to files/ and info/. The
 * openers for the home trash and the mount-top trash may create what is missing; the one that
 * takes a path accepts only existing folders and repeats the checks for whichever kind the path
 * turns out to be. All three end in with_contents, which builds the result once the trash folder
 * itself has passed. Checks run on the descriptor already opened, so what was checked is what gets
 * used.
 */
#include "actions/trash_dirs.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <vector>

#include <fmt/format.h>

namespace pairwick::actions {

namespace {

constexpr int FOLDER = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;

bool owned_by_user(const struct stat& st) { return st.st_uid == ::getuid(); }

// Opens `name` in `at` as a folder, never through a link, making it first when `create`.
UniqueFd open_folder(int at, const char* name, bool create) {
    // EEXIST is fine here, since the open below decides whether what already stands there is a
    // real folder.
    if (create && ::mkdirat(at, name, 0700) != 0 && errno != EEXIST) return UniqueFd(-1);
    return UniqueFd(::openat(at, name, FOLDER));
}

// Opens first and then judges the open descriptor with fstat, so swapping the name afterwards
// can't change what was accepted. Returns -1 on failure.
template <class Accept>
UniqueFd open_checked(int at, const char* name, bool create, Accept accept) {
    UniqueFd fd = open_folder(at, name, create);
    struct stat st {};
    if (fd.get() < 0) return fd;
    if (::fstat(fd.get(), &st) != 0) return UniqueFd(-1);
    if (!accept(st)) {
        // A successful fstat leaves errno alone, so without this the caller would read a stale
        // reason for the refusal.
        errno = EPERM;
        return UniqueFd(-1);
    }
    return fd;
}

// Any group or other bit refuses the folder: 0700 & 077 is 0 and passes, 0750 & 077 is 050 and
// fails.
bool private_folder(const struct stat& st) { return owned_by_user(st) && (st.st_mode & 077) == 0; }

// files/ and info/ of an accepted trash folder; they must be the user's too.
std::optional<TrashDir> with_contents(const UniqueFd& trash, std::string path, std::string top, bool create) {
    TrashDir dir{open_checked(trash.get(), "files", create, owned_by_user), UniqueFd(-1), std::move(path),
                 std::move(top), 0};
    if (dir.files.get() < 0) return std::nullopt;
    dir.info = open_checked(trash.get(), "info", create, owned_by_user);
    if (dir.info.get() < 0) return std::nullopt;
    struct stat st {};
    if (::fstat(dir.files.get(), &st) != 0) return std::nullopt;
    // Taken from files/ and not from the trash folder above it, because files/ is where the items
    // land.
    dir.device = st.st_dev;
    return dir;
}

std::string data_home() {
    // A relative or empty value counts as unset and falls through to HOME.
    if (const char* data = std::getenv("XDG_DATA_HOME"); data != nullptr && data[0] == '/') return data;
    const char* home = std::getenv("HOME");
    return std::string(home != nullptr ? home : "") + "/.local/share";
}

std::string joined(const std::string& folder, std::string_view name) {
    return (folder == "/" ? std::string() : folder) + "/" + std::string(name);
}

std::string parent_text(const std::string& path) {
    const auto slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

// The view points into `path`, so the argument must outlive it; don't pass a temporary.
std::string_view last_name(const std::string& path) {
    const auto slash = path.rfind('/');
    return slash == std::string::npos ? std::string_view(path) : std::string_view(path).substr(slash + 1);
}

// Makes each folder from the top down: for "/a/b" it calls mkdir on "/a" (i = 2), then on "/a/b"
// (i = 4, the end). Starting at 1 skips the leading slash. EEXIST also covers a plain file in the
// way, which the caller's later open with O_DIRECTORY refuses.
bool make_folders(const std::string& path) {
    std::string at;
    for (std::size_t i = 1; i <= path.size(); ++i) {
        if (i < path.size() && path[i] != '/') continue;
        at = path.substr(0, i);
        if (::mkdir(at.c_str(), 0700) != 0 && errno != EEXIST) return false;
    }
    return true;
}

}  // namespace

std::optional<TrashDir> open_home_trash(bool create) {
    const std::string data = data_home();
    if (create && !make_folders(data)) return std::nullopt;
    // Without O_NOFOLLOW, so a data folder that is itself a link still works; from "Trash"
    // downwards links are refused.
    const UniqueFd base(::open(data.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (base.get() < 0) return std::nullopt;
    const UniqueFd trash = open_checked(base.get(), "Trash", create, owned_by_user);
    if (trash.get() < 0) return std::nullopt;
    return with_contents(trash, joined(data, "Trash"), {}, create);
}

std::optional<TrashDir> open_top_trash(int top_fd, const std::string& top_path) {
    const std::string uid = std::to_string(::getuid());
    // Opened but never created: the shared folder counts only if it already exists with the sticky
    // bit, which keeps users from renaming or removing each other's folders in it.
    const UniqueFd shared = open_checked(top_fd, ".Trash", false, [](const struct stat& st) {
        return (st.st_mode & S_ISVTX) != 0;
    });
    if (shared.get() >= 0) {
        const UniqueFd mine = open_checked(shared.get(), uid.c_str(), true, owned_by_user);
        if (mine.get() >= 0) {
            if (auto dir = with_contents(mine, joined(joined(top_path, ".Trash"), uid), top_path, true)) return dir;
        }
    }
    // Reached when any step of the shared variant failed, including opening its files/ or info/.
    const std::string own = ".Trash-" + uid;
    const UniqueFd trash = open_checked(top_fd, own.c_str(), true, private_folder);
    if (trash.get() < 0) return std::nullopt;
    return with_contents(trash, joined(top_path, own), top_path, true);
}

std::optional<TrashDir> open_trash_folder(const std::string& trash_path) {
    if (trash_path.empty() || trash_path.front() != '/') return std::nullopt;
    const UniqueFd trash(::open(trash_path.c_str(), FOLDER));
    struct stat st {};
    if (trash.get() < 0 || ::fstat(trash.get(), &st) != 0 || !owned_by_user(st)) return std::nullopt;

    // Opened without creating, so that looking up a path never makes a home trash as a side
    // effect.
    if (const auto home = open_home_trash(false)) {
        struct stat home_st {};
        const UniqueFd home_trash(::open(home->path.c_str(), FOLDER));
        // Compares device and inode instead of text, so the home trash is recognised even when
        // `trash_path` spells it differently, for instance through a linked parent folder.
        if (home_trash.get() >= 0 && ::fstat(home_trash.get(), &home_st) == 0 && home_st.st_dev == st.st_dev &&
            home_st.st_ino == st.st_ino) {
            return with_contents(trash, trash_path, {}, false);
        }
    }
    const std::string uid = std::to_string(::getuid());
    const std::string parent = parent_text(trash_path);
    if (last_name(trash_path) == ".Trash-" + uid) {
        if (!private_folder(st)) return std::nullopt;
        return with_contents(trash, trash_path, parent, false);
    }
    if (last_name(trash_path) == uid && last_name(parent) == ".Trash") {
        // The shared folder must be sticky and not a link, and hold this very folder.
        const UniqueFd shared(::open(parent.c_str(), FOLDER));
        struct stat shared_st {};
        struct stat inside {};
        if (shared.get() < 0 || ::fstat(shared.get(), &shared_st) != 0 || (shared_st.st_mode & S_ISVTX) == 0 ||
            ::fstatat(shared.get(), uid.c_str(), &inside, AT_SYMLINK_NOFOLLOW) != 0 || inside.st_dev != st.st_dev ||
            inside.st_ino != st.st_ino) {
            return std::nullopt;
        }
        // Two levels up is the mount top: "/mnt/.Trash/1000" gives "/mnt/.Trash", then "/mnt".
        return with_contents(trash, trash_path, parent_text(parent), false);
    }
    return std::nullopt;
}

std::optional<std::string> path_of(int fd) {
    std::vector<char> text(8192);
    for (;;) {
        const ssize_t n = ::readlink(fmt::format("/proc/self/fd/{}", fd).c_str(), text.data(), text.size());
        if (n < 0) return std::nullopt;
        // readlink neither ends the text with a NUL nor reports truncation, so a result that fills
        // the buffer may be cut off. Only a shorter one is trusted; otherwise the buffer doubles,
        // 8192 to 16384 and so on, and the link is read again.
        if (static_cast<std::size_t>(n) < text.size()) {
            std::string path(text.data(), static_cast<std::size_t>(n));
            // Descriptors without a place in the file system, such as pipes, read as text like
            // "pipe:[123]" and are refused.
            if (path.empty() || path.front() != '/') return std::nullopt;
            return path;
        }
        text.resize(text.size() * 2);
    }
}

}  // namespace pairwick::actions
