/*
 * Turns a device number and a path on that device into a string naming the file system, taking the
 * first source that answers. stable_fs_identity asks udev's links, then finds the device's node
 * through sysfs and hands it to libblkid; for anonymous devices, or when neither gives a UUID, it
 * goes by statfs on the path. A helper answers nullopt for a step that failed, so a failure only
 * moves the search on to the next source.
 */
#include "cache/fs_identity.hpp"

#include <blkid/blkid.h>
#include <dirent.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/sysmacros.h>

#include <cstring>
#include <fstream>
#include <memory>

#include <fmt/format.h>

namespace pairwick::cache {

namespace {

std::optional<std::string> by_uuid_link(dev_t device) {
    const std::unique_ptr<DIR, int (*)(DIR*)> dir(::opendir("/dev/disk/by-uuid"), ::closedir);
    if (!dir) return std::nullopt;
    while (const dirent* entry = ::readdir(dir.get())) {
        if (entry->d_name[0] == '.') continue;
        struct stat st {};
        const std::string link = fmt::format("/dev/disk/by-uuid/{}", entry->d_name);
        // stat follows the link to the device node, whose st_rdev is the device it stands for;
        // st_dev would be the file system that holds /dev.
        if (::stat(link.c_str(), &st) == 0 && S_ISBLK(st.st_mode) && st.st_rdev == device) return entry->d_name;
    }
    return std::nullopt;
}

// The device node's name from sysfs, checked against the node itself.
std::optional<std::string> device_node(dev_t device) {
    std::ifstream uevent(fmt::format("/sys/dev/block/{}:{}/uevent", major(device), minor(device)));
    for (std::string line; std::getline(uevent, line);) {
        if (!line.starts_with("DEVNAME=")) continue;
        // DEVNAME= is eight characters long, so DEVNAME=sda1 gives /dev/sda1.
        std::string node = "/dev/" + line.substr(8);
        struct stat st {};
        if (::stat(node.c_str(), &st) == 0 && S_ISBLK(st.st_mode) && st.st_rdev == device) return node;
    }
    return std::nullopt;
}

std::optional<std::string> superblock_uuid(const std::string& node) {
    const std::unique_ptr<blkid_struct_probe, void (*)(blkid_probe)> probe(blkid_new_probe_from_filename(node.c_str()),
                                                                         blkid_free_probe);
    if (!probe) return std::nullopt;
    blkid_probe_enable_superblocks(probe.get(), 1);
    blkid_probe_set_superblocks_flags(probe.get(), BLKID_SUBLKS_UUID);
    // Zero means one clear result; nothing found, conflicting signatures and read errors all give
    // another value.
    if (blkid_do_safeprobe(probe.get()) != 0) return std::nullopt;
    const char* uuid = nullptr;
    if (blkid_probe_lookup_value(probe.get(), "UUID", &uuid, nullptr) != 0 || uuid == nullptr || uuid[0] == '\0') {
        return std::nullopt;
    }
    // Copied because the text belongs to the probe, which is freed on return.
    return std::string(uuid);
}

std::optional<std::string> folded_uuid(const std::string& path) {
    constexpr unsigned long EXT_MAGIC = 0xEF53;  // ext2, ext3 and ext4
    constexpr unsigned long BTRFS_MAGIC = 0x9123683E;
    struct statfs fs {};
    if (::statfs(path.c_str(), &fs) != 0) return std::nullopt;
    const auto type = static_cast<unsigned long>(fs.f_type);
    if (type != EXT_MAGIC && type != BTRFS_MAGIC) return std::nullopt;
    int words[2];
    static_assert(sizeof words == sizeof fs.f_fsid);
    std::memcpy(words, &fs.f_fsid, sizeof words);
    if (words[0] == 0 && words[1] == 0) return std::nullopt;
    // The type keeps equal ids of two kinds of file system apart: words 1 and 2 on ext4 give
    // fsid-ef53-0000000100000002.
    return fmt::format("fsid-{:x}-{:08x}{:08x}", type, static_cast<unsigned>(words[0]), static_cast<unsigned>(words[1]));
}

}  // namespace

std::optional<std::string> stable_fs_identity(dev_t device, const std::string& path) {
    // Major 0 is the kernel's anonymous devices: no disk of their own (btrfs is one of them).
    if (major(device) != 0) {
        if (auto uuid = by_uuid_link(device)) return uuid;
        if (const auto node = device_node(device)) {
            if (auto uuid = superblock_uuid(*node)) return uuid;
        }
    }
    return folded_uuid(path);
}

}  // namespace pairwick::cache
