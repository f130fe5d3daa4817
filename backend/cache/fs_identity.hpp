// Which file system a device number stands for, in a form that survives a reboot or a remount:
// device numbers are handed out at boot and on plug-in, so the cache keys files by the file
// system's UUID instead. A file system without one (tmpfs, overlay, btrfs subvolumes, network
// mounts) has no stable identity and is not cached. Where neither udev's links nor the
// superblock can be read (a container without access to the disk), ext2/3/4 and btrfs still
// tell one: their statfs f_fsid is folded from the superblock's UUID (btrfs mixes in the
// subvolume, whose inodes are numbered on their own). Other file systems derive f_fsid from the
// device number, which is why it is not taken from them.
#pragma once

#include <sys/types.h>

#include <functional>
#include <optional>
#include <string>

namespace pairwick::cache {

// The identity of the file system on `device`, which holds the file at `path`: its
// /dev/disk/by-uuid name where udev made one, else the UUID read from the superblock with
// libblkid, else the f_fsid of an ext2/3/4 or btrfs file system. None when nothing tells.
[[nodiscard]] std::optional<std::string> stable_fs_identity(dev_t device, const std::string& path);

using FsIdentityOf = std::function<std::optional<std::string>(dev_t, const std::string&)>;

}  // namespace pairwick::cache
