#include "actions/protection.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>

#include "actions/mount_table.hpp"
#include "long_path.hpp"

namespace pairwick::actions {

namespace {

// Deeper trees than this are not walked up; no real folder is nested that far.
constexpr int MAX_DEPTH = 4096;

// Calls `visit` with the identity of the folder open at `fd` and of each folder above it, up to
// the root; stops early when `visit` returns true (and then returns true). Takes the descriptor.
template <class Visit>
bool climb(int fd, Visit visit) {
    bool found = false;
    for (int depth = 0; fd >= 0 && depth < MAX_DEPTH && !found; ++depth) {
        struct stat st {};
        if (::fstat(fd, &st) != 0) break;
        found = visit(st);
        const int up = ::openat(fd, "..", O_PATH | O_DIRECTORY | O_CLOEXEC);
        struct stat up_st {};
        const bool at_root = up < 0 || ::fstat(up, &up_st) != 0 || (up_st.st_dev == st.st_dev && up_st.st_ino == st.st_ino);
        ::close(fd);
        fd = -1;
        if (!at_root) {
            fd = up;
        } else if (up >= 0) {
            ::close(up);
        }
    }
    if (fd >= 0) ::close(fd);
    return found;
}

// Calls `visit` with the identity of every folder in the tree at `root` (itself included) while
// it returns true; links are not followed, mounts inside are entered. Folders wait by path, so a
// wide tree does not hold a descriptor per waiting folder.
template <class Visit>
void walk_tree(const std::string& root, Visit visit) {
    std::vector<std::string> pending{root};
    for (bool at_root = true; !pending.empty(); at_root = false) {
        const std::string folder = std::move(pending.back());
        pending.pop_back();
        // The protected folder itself may be named through a link, as the user chose it.
        const int fd = open_any_length(folder, O_RDONLY | O_DIRECTORY | O_CLOEXEC | (at_root ? 0 : O_NOFOLLOW));
        if (fd < 0) continue;
        struct stat st {};
        DIR* listing = ::fstat(fd, &st) == 0 && visit(st) ? ::fdopendir(fd) : nullptr;
        if (listing == nullptr) {
            ::close(fd);
            continue;
        }
        while (const dirent* entry = ::readdir(listing)) {
            const std::string_view name = entry->d_name;
            if (name == "." || name == ".." || (entry->d_type != DT_DIR && entry->d_type != DT_UNKNOWN)) continue;
            pending.push_back(folder + "/" + entry->d_name);
        }
        ::closedir(listing);
    }
}

// Whether another mount may show files of a protected folder: the folder's file system mounted
// at more than one place (a bind mount of a subfolder), or not found in the table (a btrfs
// subvolume reports a device of its own), or a mount inside the folder. Otherwise climbing
// from a file is exact, and the walk is not needed.
bool other_mounts_may_show(const std::vector<std::string>& paths) {
    const auto mounts = read_mount_table();
    for (const auto& path : paths) {
        struct stat st {};
        if (::stat(path.c_str(), &st) != 0) continue;
        if (std::count_if(mounts.begin(), mounts.end(), [&](const MountEntry& m) { return m.device == st.st_dev; }) != 1) {
            return true;
        }
        char* real = ::realpath(path.c_str(), nullptr);
        if (real == nullptr) return true;
        std::string folder(real);
        std::free(real);
        if (folder != "/") folder += '/';
        for (const auto& mount : mounts) {
            if (mount.mount_point.size() > folder.size() && mount.mount_point.starts_with(folder)) return true;
        }
    }
    return false;
}

}  // namespace

const ProtectedFolders::FolderSet& ProtectedFolders::inside() const {
    if (!inside_) {
        inside_.emplace();
        if (!other_mounts_may_show(paths_)) return *inside_;
        for (const auto& path : paths_) {
            // A folder met twice (a bind mount inside its own tree) is not walked again.
            walk_tree(path, [&](const struct stat& st) {
                return inside_->size() < MAX_WALKED_FOLDERS && inside_->insert(FolderId{st.st_dev, st.st_ino}).second;
            });
        }
    }
    return *inside_;
}

ProtectedFolders::ProtectedFolders(const std::vector<std::string>& os_paths) : paths_(os_paths) {
    for (const auto& path : os_paths) {
        const int fd = ::open(path.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
        if (fd < 0) continue;
        bool first = true;
        climb(fd, [&](const struct stat& st) {
            const FolderId id{st.st_dev, st.st_ino};
            if (first) {
                folders_.push_back(id);
            } else if (!contains(above_folders_, id)) {
                above_folders_.push_back(id);
            }
            first = false;
            return false;
        });
    }
}

bool ProtectedFolders::contains(const std::vector<FolderId>& ids, FolderId id) {
    return std::find(ids.begin(), ids.end(), id) != ids.end();
}

bool ProtectedFolders::covers(const CheckedFile& entry) const {
    if (folders_.empty()) return false;
    if (S_ISDIR(entry.metadata.st_mode)) {
        const FolderId id{entry.metadata.st_dev, entry.metadata.st_ino};
        if (contains(folders_, id) || contains(above_folders_, id)) return true;
    }
    struct stat folder {};
    if (::fstat(entry.parent.fd(), &folder) != 0) return true;  // cannot tell: refuse rather than guess
    const auto& inside_trees = inside();
    if (inside_trees.contains(FolderId{folder.st_dev, folder.st_ino})) return true;
    if (S_ISDIR(entry.metadata.st_mode) && inside_trees.contains(FolderId{entry.metadata.st_dev, entry.metadata.st_ino})) {
        return true;
    }
    const int fd = ::fcntl(entry.parent.fd(), F_DUPFD_CLOEXEC, 0);
    if (fd < 0) return true;  // cannot tell: refuse rather than guess
    return climb(fd, [&](const struct stat& st) { return contains(folders_, FolderId{st.st_dev, st.st_ino}); });
}

}  // namespace pairwick::actions
