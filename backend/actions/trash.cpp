// Moving in: the item's trash is the home trash when the item is on the home trash's device;
// otherwise the trash at the top of the item's mount, found by climbing ".." from the held
// folder while device and mount stay the same (never by path text). The info file is made first
// with O_EXCL, which claims the name; the last look runs; then renameat2 with RENAME_NOREPLACE
// moves the very entry that was checked, relative to its folder. A failed move removes the info
// file again. Nothing is ever deleted when no trash takes the item.
//
// Putting back: the info file is read through the trash folder's descriptor and must name the
// requested path. The original folder is reached by the path as written only while it is still
// the folder the item left (its identity is in the info file, so a path through a link to
// another mount works); otherwise it is walked one name at a time without following links,
// making missing folders and refusing one that became a link.
#include "actions/trash.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <linux/magic.h>
#include <stdio.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <variant>
#include <vector>

#include <fmt/format.h>

#include "actions/hiding.hpp"
#include "actions/trash_info.hpp"
#include "app_error.hpp"
#include "long_path.hpp"

namespace pairwick::actions {

namespace {

constexpr int PATH_FOLDER = O_PATH | O_DIRECTORY | O_CLOEXEC;
constexpr std::size_t LONGEST_INFO = 1 << 20;
constexpr std::string_view PAIRWICK_FOLDER_KEY = "\nX-Pairwick-Folder=";
// Enough for any real run of one name; a bound so a full folder ends the search.
constexpr unsigned NAME_ATTEMPTS = 100000;

std::string trash_failure(std::string_view description) {
    return std::string(TRASH_FAILED_PREFIX).append(description);
}

std::string trash_failure(std::string_view display, int errnum) {
    return trash_failure(fmt::format("{}: {}", display, os_error_text(errnum)));
}

std::string parent_text(const std::string& path) {
    const auto slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

std::string last_name(const std::string& path) {
    const auto slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// File systems a desktop does not keep a trash on (as GIO refuses them).
bool system_internal(const struct statfs& fs) {
    constexpr unsigned long TYPES[] = {TMPFS_MAGIC,  RAMFS_MAGIC,   PROC_SUPER_MAGIC, SYSFS_MAGIC,  DEVPTS_SUPER_MAGIC,
                                       CGROUP_SUPER_MAGIC, CGROUP2_SUPER_MAGIC, DEBUGFS_MAGIC, TRACEFS_MAGIC,
                                       SECURITYFS_MAGIC, PSTOREFS_MAGIC, BPF_FS_MAGIC, HUGETLBFS_MAGIC,
                                       EFIVARFS_MAGIC, BINFMTFS_MAGIC, SELINUX_MAGIC};
    const auto type = static_cast<unsigned long>(fs.f_type);
    return std::find(std::begin(TYPES), std::end(TYPES), type) != std::end(TYPES);
}

struct Where {
    dev_t device = 0;
    ino_t inode = 0;
    std::uint64_t mount = 0;  // 0 where the kernel does not say
};

std::optional<Where> where_is(int fd) {
    struct statx st {};
    if (::statx(fd, "", AT_EMPTY_PATH | AT_SYMLINK_NOFOLLOW, STATX_INO | STATX_MNT_ID, &st) != 0) return std::nullopt;
    return Where{::makedev(st.stx_dev_major, st.stx_dev_minor), st.stx_ino,
                 (st.stx_mask & STATX_MNT_ID) != 0 ? st.stx_mnt_id : 0};
}

// The highest folder above `folder_fd` on the same device and mount.
UniqueFd mount_top_of(int folder_fd) {
    UniqueFd at(::openat(folder_fd, ".", PATH_FOLDER));
    auto here = at.get() < 0 ? std::nullopt : where_is(at.get());
    if (!here) return UniqueFd(-1);
    for (;;) {
        UniqueFd up(::openat(at.get(), "..", PATH_FOLDER));
        const auto above = up.get() < 0 ? std::nullopt : where_is(up.get());
        if (!above || above->device != here->device || above->mount != here->mount || above->inode == here->inode) {
            return at;
        }
        at = std::move(up);
        here = above;
    }
}

// Names in files/ for an item called `name`: the name itself, then "stem.2.ext", "stem.3.ext"...,
// cut (at a character's start) so that NAME.trashinfo still fits NAME_MAX.
std::string candidate(const std::string& name, unsigned n) {
    const std::size_t room = NAME_MAX - INFO_SUFFIX.size();
    auto dot = name.rfind('.');
    if (dot == 0 || dot == std::string::npos || name.size() - dot > 16) dot = name.size();
    const std::string ext = name.substr(dot);
    std::string stem = name.substr(0, dot);
    const std::string number = n > 1 ? fmt::format(".{}", n) : std::string();
    const std::size_t tail = number.size() + ext.size();
    if (stem.size() + tail > room) {
        std::size_t cut = room > tail ? room - tail : 1;
        while (cut > 1 && (static_cast<unsigned char>(stem[cut]) & 0xC0) == 0x80) --cut;
        stem.resize(cut);
    }
    return (stem + number + ext).substr(0, room);
}

bool write_all(int fd, std::string_view text) {
    while (!text.empty()) {
        const ssize_t n = ::write(fd, text.data(), text.size());
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        text.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
}

std::optional<std::string> absolute(const std::string& path) {
    if (!path.empty() && path.front() == '/') return path;
    char cwd[PATH_MAX];
    if (::getcwd(cwd, sizeof cwd) == nullptr) return std::nullopt;
    return std::string(cwd) + "/" + path;
}

// The info file of item `name`, when it is a plain file of the user's.
std::optional<TrashInfo> read_info(const TrashDir& dir, const std::string& info_name) {
    const UniqueFd fd(::openat(dir.info.get(), info_name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    struct stat st {};
    if (fd.get() < 0 || ::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != ::getuid() ||
        static_cast<std::size_t>(st.st_size) > LONGEST_INFO) {
        return std::nullopt;
    }
    std::string text(static_cast<std::size_t>(st.st_size), '\0');
    std::size_t got = 0;
    while (got < text.size()) {
        const ssize_t n = ::read(fd.get(), text.data() + got, text.size() - got);
        if (n <= 0) break;
        got += static_cast<std::size_t>(n);
    }
    text.resize(got);
    return parse_trash_info(text);
}

std::string original_path(const TrashInfo& info, const TrashDir& dir) {
    if (info.path.front() == '/') return info.path;
    if (dir.top.empty()) return {};
    return (dir.top == "/" ? "" : dir.top) + "/" + info.path;
}

// Info files of ours whose item is gone: a move or a put-back killed between its two steps.
// One still held (flock) belongs to an action on its way and stays; so does anyone else's.
void remove_orphan_infos(const TrashDir& dir) {
    const std::unique_ptr<DIR, int (*)(DIR*)> listing(::fdopendir(::openat(dir.info.get(), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC)),
                                                      ::closedir);
    if (!listing) return;
    std::vector<std::string> orphans;
    while (const dirent* entry = ::readdir(listing.get())) {
        const std::string_view info_name = entry->d_name;
        if (info_name.size() <= INFO_SUFFIX.size() || !info_name.ends_with(INFO_SUFFIX)) continue;
        const std::string item(info_name.substr(0, info_name.size() - INFO_SUFFIX.size()));
        struct stat st {};
        if (::fstatat(dir.files.get(), item.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 && errno == ENOENT) {
            orphans.emplace_back(info_name);
        }
    }
    for (const auto& info_name : orphans) {
        const UniqueFd fd(::openat(dir.info.get(), info_name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
        struct stat st {};
        if (fd.get() < 0 || ::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != ::geteuid() ||
            static_cast<std::size_t>(st.st_size) > LONGEST_INFO || ::flock(fd.get(), LOCK_EX | LOCK_NB) != 0) {
            continue;
        }
        std::string text(static_cast<std::size_t>(st.st_size), '\0');
        if (::pread(fd.get(), text.data(), text.size(), 0) != static_cast<ssize_t>(text.size())) continue;
        struct stat item {};
        // Empty: made, then killed before a line was written.
        if ((text.empty() || text.find(PAIRWICK_FOLDER_KEY) != std::string::npos) &&
            ::fstatat(dir.files.get(), info_name.substr(0, info_name.size() - INFO_SUFFIX.size()).c_str(), &item,
                      AT_SYMLINK_NOFOLLOW) != 0) {
            ::unlinkat(dir.info.get(), info_name.c_str(), 0);
        }
    }
}

struct Place {
    UniqueFd folder;
    std::string name;
};

UniqueFd duplicate(int fd) { return UniqueFd(::fcntl(fd, F_DUPFD_CLOEXEC, 0)); }

// The folder `os_path` names its item in, by the rules in the header comment; a reason when it
// cannot be reached.
std::variant<Place, std::string> original_place(const std::string& os_path, const std::optional<FolderIdentity>& left) {
    if (left) {
        if (const auto parent = ParentDir::open(os_path)) {
            struct stat st {};
            if (::fstat(parent->fd(), &st) == 0 && FolderIdentity{st.st_dev, st.st_ino} == *left) {
                return Place{duplicate(parent->fd()), parent->name()};
            }
        }
    }
    const std::string name = last_name(os_path);
    const std::string folder = parent_text(os_path);
    UniqueFd at(::open("/", PATH_FOLDER));
    std::size_t start = 0;
    while (at.get() >= 0 && start < folder.size()) {
        auto end = folder.find('/', start);
        if (end == std::string::npos) end = folder.size();
        const std::string part = folder.substr(start, end - start);
        start = end + 1;
        if (part.empty() || part == ".") continue;
        UniqueFd next(::openat(at.get(), part.c_str(), PATH_FOLDER | O_NOFOLLOW));
        if (next.get() < 0 && errno == ENOENT && (::mkdirat(at.get(), part.c_str(), 0777) == 0 || errno == EEXIST)) {
            next = UniqueFd(::openat(at.get(), part.c_str(), PATH_FOLDER | O_NOFOLLOW));
        }
        if (next.get() < 0) {
            const int errnum = errno;
            struct stat st {};
            if (::fstatat(at.get(), part.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(st.st_mode)) {
                return std::string(LINK_ON_THE_WAY);
            }
            return os_error_text(errnum);
        }
        at = std::move(next);
    }
    if (at.get() < 0) return os_error_text(errno);
    return Place{std::move(at), name};
}

// Puts item `name` of `dir` back at `os_path`, which its info file must name.
std::optional<std::string> put_back(const TrashDir& dir, const std::string& name, const std::string& os_path) {
    const std::string info_name = name + std::string(INFO_SUFFIX);
    const auto info = read_info(dir, info_name);
    struct stat item {};
    if (!info || original_path(*info, dir) != os_path ||
        ::fstatat(dir.files.get(), name.c_str(), &item, AT_SYMLINK_NOFOLLOW) != 0) {
        return std::string(NOT_IN_TRASH);
    }
    auto place = original_place(os_path, info->folder);
    if (auto* reason = std::get_if<std::string>(&place)) return std::move(*reason);
    const auto& [folder, leaf] = std::get<Place>(place);
    struct stat existing {};
    if (::fstatat(folder.get(), leaf.c_str(), &existing, AT_SYMLINK_NOFOLLOW) == 0) return std::string(ALREADY_EXISTS);
    if (rename_without_replacing(dir.files.get(), name, folder.get(), leaf) != 0) {
        return errno == EEXIST ? std::string(ALREADY_EXISTS) : os_error_text(errno);
    }
    ::unlinkat(dir.info.get(), info_name.c_str(), 0);
    return std::nullopt;
}

// The top of the mount that holds `path` (or would, for a path whose folders are gone), by its
// text: the highest folder above its nearest existing folder on the same device.
std::optional<std::string> mount_top_by_text(const std::string& path) {
    std::string at = parent_text(path);
    struct stat st {};
    while (::stat(at.c_str(), &st) != 0) {
        if (at == "/" || at == ".") return std::nullopt;
        at = parent_text(at);
    }
    for (;;) {
        if (at == "/") return at;
        const std::string up = parent_text(at);
        struct stat up_st {};
        if (::stat(up.c_str(), &up_st) != 0 || up_st.st_dev != st.st_dev) return at;
        at = up;
    }
}

}  // namespace

struct TrashMover::Trash {
    std::optional<TrashDir> dir;            // none: that mount has no usable trash
    std::map<std::string, unsigned> next;  // the first candidate not known to be taken, by name
};

TrashMover::TrashMover() = default;
TrashMover::~TrashMover() = default;

TrashMover::Trash* TrashMover::trash_for(const CheckedFile& file, std::string_view display, std::string& failure) {
    if (!home_tried_) {
        home_tried_ = true;
        if (auto home = open_home_trash(true)) {
            remove_orphan_infos(*home);
            home_ = std::make_unique<Trash>(Trash{std::move(home), {}});
        }
    }
    if (home_ && file.metadata.st_dev == home_->dir->device) return home_.get();

    struct statfs fs {};
    if (::fstatfs(file.parent.fd(), &fs) == 0 && system_internal(fs)) {
        failure = trash_failure("Trashing on system internal mounts is not supported");
        return nullptr;
    }
    const auto where = where_is(file.parent.fd());
    if (!where) {
        failure = trash_failure(os_error_text(errno));
        return nullptr;
    }
    auto& slot = tops_[{where->device, where->mount}];
    if (!slot) {
        slot = std::make_unique<Trash>();
        const UniqueFd top = mount_top_of(file.parent.fd());
        const auto top_path = top.get() < 0 ? std::nullopt : path_of(top.get());
        if (top_path) slot->dir = open_top_trash(top.get(), *top_path);
        if (slot->dir) remove_orphan_infos(*slot->dir);
    }
    if (!slot->dir) {
        failure = trash_failure(fmt::format("Unable to find or create trash directory for {}", display));
        return nullptr;
    }
    return slot.get();
}

TrashOutcome TrashMover::move(const CheckedFile& file, const std::string& os_path, std::string_view display,
                              const LastLook& last_look) {
    const std::string& name = file.parent.name();
    if (name.empty() || name == "." || name == "..") return {std::nullopt, trash_failure(display, EINVAL)};
    std::string failure;
    Trash* trash = trash_for(file, display, failure);
    if (trash == nullptr) return {std::nullopt, failure};
    const TrashDir& dir = *trash->dir;

    auto recorded = absolute(os_path);
    if (!recorded) return {std::nullopt, trash_failure(display, errno)};
    if (!dir.top.empty()) {
        const std::string under = dir.top == "/" ? "/" : dir.top + "/";
        if (recorded->starts_with(under)) recorded = recorded->substr(under.size());
    }
    struct stat folder {};
    if (::fstat(file.parent.fd(), &folder) != 0) return {std::nullopt, trash_failure(display, errno)};
    const std::string info_text = format_trash_info(*recorded, FolderIdentity{folder.st_dev, folder.st_ino});

    unsigned& next = trash->next[name];
    for (unsigned n = std::max(next, 1U), attempts = 0; attempts < NAME_ATTEMPTS; ++n, ++attempts) {
        const std::string entry = candidate(name, n);
        const std::string info_name = entry + std::string(INFO_SUFFIX);
        const UniqueFd info(
            ::openat(dir.info.get(), info_name.c_str(), O_CREAT | O_EXCL | O_WRONLY | O_NOFOLLOW | O_CLOEXEC, 0600));
        if (info.get() < 0) {
            if (errno == EEXIST) continue;
            return {std::nullopt, trash_failure(display, errno)};
        }
        if (!write_all(info.get(), info_text)) {
            const int errnum = errno;
            ::unlinkat(dir.info.get(), info_name.c_str(), 0);
            return {std::nullopt, trash_failure(display, errnum)};
        }
        // Held while the item is on its way, so the next action's sweep for orphans leaves it.
        ::flock(info.get(), LOCK_EX | LOCK_NB);
        if (rename_without_replacing(file.parent.fd(), name, dir.files.get(), entry) == 0) {
            next = n + 1;
            // The rename took whatever held the name at that moment; and only with the item out
            // of reach is the kept copy looked at. Either failing puts the item back.
            struct stat moved {};
            std::optional<std::string> refused;
            if (::fstatat(dir.files.get(), entry.c_str(), &moved, AT_SYMLINK_NOFOLLOW) != 0 || !unchanged(moved, file.metadata)) {
                refused = std::string(CHANGED_SINCE_SCAN);
            } else if (last_look) {
                refused = last_look();
            }
            if (!refused) return {dir.path + "/files/" + entry, {}};
            if (rename_without_replacing(dir.files.get(), entry, file.parent.fd(), name) != 0) {
                // It stays in the trash, where undo finds it: say where it went.
                return {dir.path + "/files/" + entry, {}};
            }
            ::unlinkat(dir.info.get(), info_name.c_str(), 0);
            return {std::nullopt, std::move(*refused)};
        }
        const int errnum = errno;
        ::unlinkat(dir.info.get(), info_name.c_str(), 0);
        if (errnum == EEXIST) continue;  // an item without its info file holds the name
        if (errnum == EXDEV) {
            return {std::nullopt, trash_failure(fmt::format("Unable to trash file {} across filesystem boundaries", display))};
        }
        return {std::nullopt, trash_failure(display, errnum)};
    }
    return {std::nullopt, trash_failure(display, EEXIST)};
}

TrashRestorer::TrashRestorer() = default;
TrashRestorer::~TrashRestorer() = default;

const TrashDir* TrashRestorer::trash_at(const std::string& trash_path) {
    auto found = trashes_.find(trash_path);
    if (found == trashes_.end()) {
        found = trashes_.emplace(trash_path, open_trash_folder(trash_path)).first;
        if (found->second) remove_orphan_infos(*found->second);
    }
    return found->second ? &*found->second : nullptr;
}

std::optional<std::string> TrashRestorer::restore(const std::string& os_path, const std::string& os_entry) {
    if (os_path.empty() || os_path.front() != '/') return std::string(NOT_IN_TRASH);
    const std::string files = parent_text(os_entry);
    const std::string name = last_name(os_entry);
    if (last_name(files) != "files" || name.empty() || name == "." || name == "..") return std::string(NOT_IN_TRASH);
    const TrashDir* dir = trash_at(parent_text(files));
    if (dir == nullptr) return std::string(NOT_IN_TRASH);
    return put_back(*dir, name, os_path);
}

std::optional<std::string> TrashRestorer::restore(const std::string& os_path) {
    if (os_path.empty() || os_path.front() != '/') return std::string(NOT_IN_TRASH);
    std::vector<std::string> places;
    if (const auto home = open_home_trash(false)) places.push_back(home->path);
    if (const auto top = mount_top_by_text(os_path)) {
        const std::string base = *top == "/" ? std::string() : *top;
        places.push_back(fmt::format("{}/.Trash/{}", base, ::getuid()));
        places.push_back(fmt::format("{}/.Trash-{}", base, ::getuid()));
    }
    const TrashDir* newest_dir = nullptr;
    std::string newest_name;
    std::string newest_at;
    for (const auto& place : places) {
        const TrashDir* dir = trash_at(place);
        if (dir == nullptr) continue;
        const std::unique_ptr<DIR, int (*)(DIR*)> listing(::fdopendir(::fcntl(dir->info.get(), F_DUPFD_CLOEXEC, 0)), ::closedir);
        if (!listing) continue;
        ::rewinddir(listing.get());
        while (const dirent* entry = ::readdir(listing.get())) {
            const std::string info_name = entry->d_name;
            if (info_name.size() <= INFO_SUFFIX.size() || !info_name.ends_with(INFO_SUFFIX)) continue;
            const auto info = read_info(*dir, info_name);
            if (!info || original_path(*info, *dir) != os_path) continue;
            if (newest_dir != nullptr && info->deleted_at < newest_at) continue;
            newest_dir = dir;
            newest_name = info_name.substr(0, info_name.size() - INFO_SUFFIX.size());
            newest_at = info->deleted_at;
        }
    }
    if (newest_dir == nullptr) return std::string(NOT_IN_TRASH);
    return put_back(*newest_dir, newest_name, os_path);
}

}  // namespace pairwick::actions
