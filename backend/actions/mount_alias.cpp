/*
 * Tells whether two entries on different devices are one file, seen once through an overlay mount
 * and once in a layer beneath it. Either entry may be the merged one, so layer_of is tried both
 * ways round. It accepts an equal inode number, or else rebuilds the entry's path inside each
 * layer named in the mount options and compares device and inode. A lookup that fails counts as no
 * match.
 */
#include "actions/mount_alias.hpp"

#include <fcntl.h>
#include <sys/statfs.h>
#include <unistd.h>

#include <climits>
#include <sstream>
#include <string>
#include <vector>

#include "actions/mount_table.hpp"

namespace pairwick::actions {

namespace {

constexpr long OVERLAY_MAGIC = 0x794c7630;  // OVERLAYFS_SUPER_MAGIC

// A layer list: folders separated by ':', a literal colon written "\:".
std::vector<std::string> split_layers(std::string_view list) {
    std::vector<std::string> out(1);
    for (std::size_t i = 0; i < list.size(); ++i) {
        // `/a\:b:/c` gives `/a:b` and `/c`.
        if (list[i] == '\\' && i + 1 < list.size() && list[i + 1] == ':') {
            out.back() += ':';
            ++i;
        } else if (list[i] == ':') {
            out.emplace_back();
        } else {
            out.back() += list[i];
        }
    }
    // Doubled or trailing colons leave empty entries; layer_of would join one into a path that
    // starts at the root folder instead of in a layer.
    std::erase_if(out, [](const std::string& layer) { return layer.empty(); });
    return out;
}

struct Overlay {
    std::string root;         // the folder of the overlay this mount shows
    std::string mount_point;
    std::vector<std::string> layers;
};

// The overlay mounts of device `device`.
std::vector<Overlay> overlays_of(dev_t device) {
    std::vector<Overlay> out;
    for (const auto& mount : read_mount_table()) {
        if (mount.device != device || mount.type != "overlay") continue;
        Overlay overlay{mount.root, mount.mount_point, {}};
        std::istringstream list(mount.super_options);
        for (std::string option; std::getline(list, option, ',');) {
            // No key is a prefix of another, so an option is taken at most once.
            for (const std::string_view key : {"lowerdir=", "lowerdir+=", "upperdir=", "datadir+="}) {
                if (!option.starts_with(key)) continue;
                for (auto& layer : split_layers(option.substr(key.size()))) {
                    // Unescaped only after splitting, so nothing that unescaping yields is taken
                    // for a separator.
                    overlay.layers.push_back(unescape_mount_text(layer));
                }
            }
        }
        out.push_back(std::move(overlay));
    }
    return out;
}

std::string kernel_path(int folder_fd) {
    char text[PATH_MAX + 1];
    const auto proc = "/proc/self/fd/" + std::to_string(folder_fd);
    // readlink adds no terminating zero, so the returned length sets the end of the text.
    const ssize_t n = ::readlink(proc.c_str(), text, PATH_MAX);
    return n > 0 ? std::string(text, static_cast<std::size_t>(n)) : std::string();
}

bool same_file(const struct stat& a, const struct stat& b) { return a.st_dev == b.st_dev && a.st_ino == b.st_ino; }

// Whether `merged` (an entry on an overlay) is `other` seen through that overlay.
bool layer_of(const ParentDir& merged, const struct stat& merged_st, const struct stat& other_st) {
    struct statfs fs {};
    if (::fstatfs(merged.fd(), &fs) != 0 || fs.f_type != OVERLAY_MAGIC) return false;
    // Overlayfs can report a layer file's own inode number. The caller has already ruled out equal
    // devices, so this is not just one entry compared with itself.
    if (merged_st.st_ino == other_st.st_ino) return true;
    struct stat folder {};
    if (::fstat(merged.fd(), &folder) != 0) return false;
    const std::string folder_path = kernel_path(merged.fd());
    for (const auto& overlay : overlays_of(folder.st_dev)) {
        const auto& point = overlay.mount_point;
        if (!folder_path.starts_with(point)) continue;
        // Folder `/merged/a` on mount point `/merged` leaves `/a`, while `/merged2/a` leaves `2/a`
        // and is dropped below. For the root mount point the path stays whole, keeping its leading
        // slash.
        std::string relative = folder_path.substr(point == "/" ? 0 : point.size());
        if (!relative.empty() && relative[0] != '/') continue;  // a sibling that shares a prefix
        // A mount may show only a subfolder of the overlay: with root `/sub`, `/a` becomes
        // `/sub/a`, which is where the layers hold it.
        if (overlay.root != "/") relative = overlay.root + relative;
        for (const auto& layer : overlay.layers) {
            struct stat st {};
            const std::string candidate = layer + relative + "/" + merged.name();
            if (::stat(candidate.c_str(), &st) == 0 && same_file(st, other_st)) return true;
        }
    }
    return false;
}

}  // namespace

bool seen_through_overlay(const ParentDir& a, const struct stat& a_st, const ParentDir& b, const struct stat& b_st) {
    if (a_st.st_dev == b_st.st_dev) return false;
    return layer_of(a, a_st, b_st) || layer_of(b, b_st, a_st);
}

}  // namespace pairwick::actions
