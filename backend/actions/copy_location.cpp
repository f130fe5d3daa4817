#include "actions/copy_location.hpp"

#include <fcntl.h>
#include <linux/btrfs.h>
#include <linux/magic.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/statvfs.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <optional>

#include "unique_fd.hpp"

namespace pairwick::actions {

namespace {

// The read-only bit of a subvolume's root item, as BTRFS_IOC_GET_SUBVOL_INFO reports it.
constexpr std::uint64_t ROOT_SUBVOL_RDONLY = 1;

std::vector<std::string_view> components(std::string_view path) {
    std::vector<std::string_view> out;
    for (std::size_t start = 0; start <= path.size();) {
        const auto end = std::min(path.find('/', start), path.size());
        if (end > start) out.push_back(path.substr(start, end - start));
        start = end + 1;
    }
    return out;
}

bool all_digits(std::string_view text) {
    return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// Whether some folder on the way to the file (never the file itself) is a trash, or a snapshot
// of ZFS: `.Trash-<uid>`, `.Trash/<uid>`, `.local/share/Trash` (a home trash), `.zfs/snapshot`.
std::optional<CopyLocation> location_by_name(std::string_view path) {
    const auto c = components(path);
    const auto at = [&](std::size_t i, std::string_view name) { return i < c.size() && c[i] == name; };
    for (std::size_t i = 0; i + 1 < c.size(); ++i) {
        if (c[i].starts_with(".Trash-") && all_digits(c[i].substr(7))) return CopyLocation::Trash;
        if (c[i] == ".Trash" && i + 2 < c.size() && all_digits(c[i + 1])) return CopyLocation::Trash;
        if (c[i] == ".local" && at(i + 1, "share") && at(i + 2, "Trash") && i + 3 < c.size()) return CopyLocation::Trash;
        if (c[i] == ".zfs" && at(i + 1, "snapshot") && i + 2 < c.size()) return CopyLocation::Snapshot;
    }
    return std::nullopt;
}

std::string_view folder_of(std::string_view os_path) {
    const auto slash = os_path.rfind('/');
    if (slash == std::string_view::npos) return ".";
    return slash == 0 ? "/" : os_path.substr(0, slash);
}

// The kernel's path of an open folder, with a slash and a stand-in name after it so the folder
// itself is looked at as "on the way" to a file.
std::string kernel_path(int folder_fd) {
    char text[PATH_MAX + 1];
    const auto proc = "/proc/self/fd/" + std::to_string(folder_fd);
    const ssize_t n = ::readlink(proc.c_str(), text, PATH_MAX);
    if (n <= 0) return {};
    return std::string(text, static_cast<std::size_t>(n)) + "/x";
}

bool read_only_subvolume(int folder_fd) {
    const UniqueFd dir(::openat(folder_fd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (dir.get() < 0) return false;
    btrfs_ioctl_get_subvol_info_args info{};
    if (::ioctl(dir.get(), BTRFS_IOC_GET_SUBVOL_INFO, &info) >= 0) return (info.flags & ROOT_SUBVOL_RDONLY) != 0;
    // Older kernels: only the subvolume's own root answers this one.
    std::uint64_t flags = 0;
    return ::ioctl(dir.get(), BTRFS_IOC_SUBVOL_GETFLAGS, &flags) == 0 && (flags & BTRFS_SUBVOL_RDONLY) != 0;
}

}  // namespace

CopyLocator::CopyLocator() {
    std::string data_home;
    if (const char* xdg = std::getenv("XDG_DATA_HOME"); xdg && xdg[0] == '/') {
        data_home = xdg;
    } else if (const char* home = std::getenv("HOME"); home && home[0] == '/') {
        data_home = std::string(home) + "/.local/share";
    }
    if (data_home.empty()) return;
    const std::string trash = data_home + "/Trash";
    home_trashes_.push_back(trash + '/');
    if (char* real = ::realpath(trash.c_str(), nullptr)) {
        home_trashes_.push_back(std::string(real) + '/');
        std::free(real);
    }
}

bool CopyLocator::in_trash(std::string_view path) const {
    return std::any_of(home_trashes_.begin(), home_trashes_.end(),
                       [&](const std::string& trash) { return path.starts_with(trash) && path.size() > trash.size(); });
}

CopyLocation CopyLocator::locate(const std::string& os_path) {
    // Everything that decides is a property of the folder: looked at once per folder.
    const std::string_view folder = folder_of(os_path);
    if (const auto known = folders_.find(folder); known != folders_.end()) return known->second;
    std::string inside(folder);
    inside += "/x";
    CopyLocation location = CopyLocation::Ordinary;
    if (in_trash(inside)) {
        location = CopyLocation::Trash;
    } else if (const auto by_name = location_by_name(inside)) {
        location = *by_name;
    } else {
        const UniqueFd fd(::open(std::string(folder).c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
        if (fd.get() >= 0) location = locate_at(fd.get());
    }
    folders_.emplace(std::string(folder), location);
    return location;
}

CopyLocation CopyLocator::locate_at(int folder_fd) {
    const std::string path = kernel_path(folder_fd);
    if (in_trash(path)) return CopyLocation::Trash;
    if (const auto by_name = location_by_name(path)) return *by_name;
    return mount_location(folder_fd);
}

CopyLocation CopyLocator::mount_location(int folder_fd) {
    struct statx stx {};
    if (::statx(folder_fd, "", AT_EMPTY_PATH | AT_STATX_DONT_SYNC, STATX_MNT_ID, &stx) != 0) return CopyLocation::Ordinary;
    // Read-only is a property of the mount (a bind mount may be read-only over a writable file
    // system); a btrfs subvolume has a device of its own.
    const MountKey key{(stx.stx_mask & STATX_MNT_ID) != 0 ? stx.stx_mnt_id : 0,
                       makedev(stx.stx_dev_major, stx.stx_dev_minor)};
    if (const auto known = mounts_.find(key); known != mounts_.end()) return known->second;
    struct statfs fs {};
    CopyLocation location = CopyLocation::Ordinary;
    if (::fstatfs(folder_fd, &fs) == 0) {
        if (fs.f_type == BTRFS_SUPER_MAGIC && read_only_subvolume(folder_fd)) {
            location = CopyLocation::Snapshot;
        } else if ((fs.f_flags & ST_RDONLY) != 0) {
            location = CopyLocation::ReadOnly;
        }
    }
    mounts_.emplace(key, location);
    return location;
}

void mark_copy_locations(std::vector<DuplicateGroup>& groups) {
    CopyLocator locator;
    for (auto& group : groups) {
        for (auto& file : group.files) file.location = locator.locate(file.os_path());
    }
}

}  // namespace pairwick::actions
