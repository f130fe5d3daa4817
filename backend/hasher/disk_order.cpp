/*
 * Decides which files should be read in disk order and by which queue. Devices are resolved to
 * whole disks through sysfs and remembered in the DiskMap, which settling the mode and planning
 * can share. Planning then asks for a file's device first, and opens the file to find its physical
 * place only if its disk calls for ordering. Failed lookups are not reported here: the file falls
 * back to inode order or to the unordered rest.
 */
#include "hasher/disk_order.hpp"

#include <fcntl.h>
#include <linux/fiemap.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>

#include <algorithm>
#include <cstddef>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <set>
#include <tuple>

#include "long_path.hpp"
#include "unique_fd.hpp"

namespace pairwick {
namespace {

namespace fs = std::filesystem;

// A file that cannot be read gives an empty line, so a missing attribute compares unequal to "1".
std::string first_line(const fs::path& path) {
    std::ifstream in(path);
    std::string line;
    std::getline(in, line);
    return line;
}

// The whole disks under a block device's sysfs folder, and whether any of them spins.
void collect_disks(const fs::path& folder, std::set<std::string>& names, bool& spins, int depth) {
    std::error_code error;
    // Bounds the recursion through stacked devices.
    if (depth > 16) return;
    // A partition's folder lies inside its disk's folder, and the slaves and queue entries are
    // looked up on the whole disk.
    const fs::path disk = fs::exists(folder / "partition", error) ? folder.parent_path() : folder;
    bool stacked = false;
    for (const auto& slave : fs::directory_iterator(disk / "slaves", error)) {
        const fs::path under = fs::canonical(slave.path(), error);
        if (error) continue;
        collect_disks(under, names, spins, depth + 1);
        stacked = true;
    }
    // A stacked device adds only the disks beneath it, not its own name, so that files reached
    // through it and files directly on those disks can share a name.
    if (stacked) return;
    names.insert(disk.filename().string());
    const bool rotational = first_line(disk / "queue" / "rotational") == "1";
    const std::string driver = fs::canonical(disk / "device" / "driver", error).filename().string();
    // When the driver cannot be resolved, the rotational flag stands; only a driver known to start
    // with "virtio" overrules it.
    if (rotational && !(!error && driver.starts_with("virtio"))) spins = true;
}

}  // namespace

DiskMap::DiskMap(std::string sysfs) : sysfs_(std::move(sysfs)) {}

// Failed lookups are remembered too, so sysfs is consulted once per device. The returned reference
// stays valid as later devices are added, because map nodes do not move.
const std::optional<DiskMap::Disk>& DiskMap::disk_of(dev_t device) {
    const auto found = known_.find(device);
    if (found != known_.end()) return found->second;
    std::optional<Disk> disk;
    std::error_code error;
    const fs::path folder = fs::canonical(
        fs::path(sysfs_) / "dev" / "block" / (std::to_string(major(device)) + ":" + std::to_string(minor(device))), error);
    if (!error) {
        std::set<std::string> names;
        bool spins = false;
        collect_disks(folder, names, spins, 0);
        std::string joined;
        // The set is sorted, so the same disks give the same name whatever order they were found
        // in, such as "sda+sdb". Planning groups files by this name.
        for (const auto& name : names) joined += (joined.empty() ? "" : "+") + name;
        disk = Disk{joined, spins};
    }
    return known_.emplace(device, std::move(disk)).first->second;
}

std::optional<Placement> device_on_disk(const FileInfo& file) {
    struct stat st {};
    if (::stat(file.os_path().c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
    return Placement{st.st_dev, static_cast<std::uint64_t>(st.st_ino), std::nullopt};
}

std::optional<Placement> place_on_disk(const FileInfo& file) {
    // O_NONBLOCK keeps the open from hanging if the path has become a FIFO; the file type is
    // checked on the descriptor afterwards.
    const UniqueFd fd(open_any_length(file.os_path(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY));
    if (fd.get() < 0) return std::nullopt;
    struct stat st {};
    if (::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
    Placement place{st.st_dev, static_cast<std::uint64_t>(st.st_ino), std::nullopt};
    // Room for the request and its one extent.
    alignas(struct fiemap) std::byte room[sizeof(struct fiemap) + sizeof(struct fiemap_extent)]{};
    auto* map = reinterpret_cast<struct fiemap*>(room);
    // The zeroed buffer leaves the start at 0, so the request spans the whole file while the count
    // of 1 limits the answer to its first extent.
    map->fm_length = FIEMAP_MAX_OFFSET;
    map->fm_extent_count = 1;
    // A file system without FIEMAP, a file with no extents or an unusable offset leaves the offset
    // empty, and the file is then ordered by inode.
    if (::ioctl(fd.get(), FS_IOC_FIEMAP, map) == 0 && map->fm_mapped_extents == 1 &&
        (map->fm_extents[0].fe_flags & (FIEMAP_EXTENT_UNKNOWN | FIEMAP_EXTENT_NOT_ALIGNED)) == 0) {
        place.offset = map->fm_extents[0].fe_physical;
        // If the first extent is also the last, there is no other.
        place.in_one_extent = (map->fm_extents[0].fe_flags & FIEMAP_EXTENT_LAST) != 0;
    }
    return place;
}

DiskMode settle_disk_mode(DiskMode mode, DiskMap& disks, const std::string& mountinfo) {
    if (mode != DiskMode::Auto) return mode;
    std::ifstream in(mountinfo);
    // "ID PARENT MAJ:MIN ROOT MOUNTPOINT ..."
    for (std::string id, parent, numbers, rest; in >> id >> parent >> numbers && std::getline(in, rest);) {
        unsigned major_number = 0;
        unsigned minor_number = 0;
        if (std::sscanf(numbers.c_str(), "%u:%u", &major_number, &minor_number) != 2) continue;
        const auto& disk = disks.disk_of(makedev(major_number, minor_number));
        // One spinning disk is enough to stop: the mode stays Auto and the choice is made file by
        // file.
        if (disk && disk->rotational) return DiskMode::Auto;
    }
    return DiskMode::Ssd;
}

ReadPlan plan_reads(const FileAtIndex& files, const std::vector<std::uint32_t>& which, DiskMode mode,
                    DiskMap& disks, const DeviceOf& device_of, const PlaceOf& place_of) {
    ReadPlan plan;
    if (mode == DiskMode::Ssd) {
        plan.rest = which;
        return plan;
    }
    // Compared field by field, so known offsets come before inode numbers, which are on another
    // scale. Keys {false, 4096, 7}, {true, 12, 5} and {false, 8192, 2} give the order 7, 2, 5.
    struct Placed {
        bool by_inode;
        std::uint64_t key;
        std::uint32_t index;
        auto operator<=>(const Placed&) const = default;
    };
    std::map<std::string, std::vector<Placed>> by_disk;
    for (const std::uint32_t i : which) {
        const FileInfo& file = files(i);
        const auto device = file.kind == FileKind::Regular ? device_of(file) : std::nullopt;
        const auto& disk = device ? disks.disk_of(device->device) : std::nullopt;
        // Hdd mode orders files on any block disk, spinning or not, but a file with no disk
        // beneath it still goes to the rest.
        if (!disk || !(mode == DiskMode::Hdd || disk->rotational)) {
            plan.rest.push_back(i);
            continue;
        }
        const auto place = place_of(file);
        // If the file cannot be placed, the earlier answer still gives its device and inode, so it
        // keeps its turn on this disk.
        const Placement& at = place ? *place : *device;
        by_disk[disk->name].push_back({!at.offset, at.offset.value_or(at.inode), i});
        if (at.in_one_extent) plan.in_one_extent.push_back(i);
    }
    // Sorted by index because compare_ends looks files up here with a binary search.
    std::sort(plan.in_one_extent.begin(), plan.in_one_extent.end());
    for (auto& [name, placed] : by_disk) {
        std::sort(placed.begin(), placed.end());
        auto& order = plan.ordered.emplace_back();
        order.reserve(placed.size());
        for (const Placed& p : placed) order.push_back(p.index);
    }
    return plan;
}

}  // namespace pairwick
