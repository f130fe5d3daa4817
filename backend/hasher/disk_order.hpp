// Reading in the order the disk likes. A spinning disk pays a seek and half a turn for every
// read that does not start where its head is, so several threads reading different files make
// it slower, not faster: each rotational disk is read by one thread of its own, its files in
// the order of their first extent on the disk (FIEMAP), or of their inode where the file system
// does not tell. Files on other disks, and on no block device at all (tmpfs, FUSE, overlay),
// are read as before, one stream per core.
//
// A device is mapped to its disks through sysfs: /sys/dev/block/MAJ:MIN, a partition's whole
// disk, and the disks under device-mapper and md through their slaves/. A disk spins when its
// queue/rotational says so, except a virtual disk (virtio): those say so of whatever is under
// them, and on this project's virtio disks (on SSD) one ordered stream measured slower.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "records.hpp"
#include "scan_options.hpp"

namespace pairwick {

// The disks under devices, from a sysfs tree (another root for tests).
class DiskMap {
public:
    struct Disk {
        std::string name;         // the whole disks under the device, joined by '+'
        bool rotational = false;  // any of them spins (and is not virtual)
    };

    explicit DiskMap(std::string sysfs = "/sys");

    // Nullopt for a device with no block device under it.
    [[nodiscard]] const std::optional<Disk>& disk_of(dev_t device);

private:
    std::string sysfs_;
    std::map<dev_t, std::optional<Disk>> known_;
};

// Where a file lies: its device and inode, and the physical offset of its first extent when the
// file system tells.
struct Placement {
    dev_t device = 0;
    std::uint64_t inode = 0;
    std::optional<std::uint64_t> offset;
    bool in_one_extent = false;  // all its data lies there, in one run of blocks
};

// The file's device and inode from its path (without opening it); nullopt when it cannot be seen.
using DeviceOf = std::function<std::optional<Placement>(const FileInfo& file)>;
// The same with the first extent's offset, opening the file: only for files on a spinning disk.
using PlaceOf = std::function<std::optional<Placement>(const FileInfo& file)>;

[[nodiscard]] std::optional<Placement> device_on_disk(const FileInfo& file);
[[nodiscard]] std::optional<Placement> place_on_disk(const FileInfo& file);

// Auto becomes Ssd when no mounted file system sits on a spinning disk, so that no file needs to
// be placed; any other mode stays.
[[nodiscard]] DiskMode settle_disk_mode(DiskMode mode, DiskMap& disks,
                                        const std::string& mountinfo = "/proc/self/mountinfo");

struct ReadPlan {
    std::vector<std::vector<std::uint32_t>> ordered;  // per spinning disk, its files in the order to read them
    std::vector<std::uint32_t> rest;                  // read as before, in the given order
    std::vector<std::uint32_t> in_one_extent;         // of the ordered files, those in one extent, ascending
};

// Plans the reading of files(i) for every i of `which` (in that order). A file whose place
// cannot be seen goes with the rest: reading it gives its outcome.
using FileAtIndex = std::function<const FileInfo&(std::uint32_t index)>;

[[nodiscard]] ReadPlan plan_reads(const FileAtIndex& files, const std::vector<std::uint32_t>& which,
                                  DiskMode mode, DiskMap& disks, const DeviceOf& device_of = device_on_disk,
                                  const PlaceOf& place_of = place_on_disk);

}  // namespace pairwick
