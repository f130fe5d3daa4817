// Which disk a device sits on, from a sysfs tree made for the test, and the order each spinning
// disk's files are read in.
#include <gtest/gtest.h>

#include <sys/sysmacros.h>
#include <unistd.h>

#include <filesystem>
#include <map>

#include "hasher/disk_order.hpp"
#include "test_support.hpp"

namespace pairwick {
namespace {

using testing::TempDir;

// A sysfs with: sda (spinning) and its partition sda1 as 8:1; sdb (solid) as 8:16; an LVM volume
// dm-0 (253:0) on sda2 and sdb1; vda (virtio, says it spins) as 254:0; and md0 (9:0) on sdc1
// and sdd1, both spinning.
class FakeSysfs {
public:
    FakeSysfs() {
        disk("devices/pci/sda", true);
        partition("devices/pci/sda/sda1");
        partition("devices/pci/sda/sda2");
        disk("devices/pci/sdb", false);
        partition("devices/pci/sdb/sdb1");
        disk("devices/pci/virtio1/vda", true);
        dir.mkdir("devices/virtio_bus/virtio_blk");
        std::filesystem::create_directory_symlink(dir / "devices/virtio_bus/virtio_blk", dir / "devices/pci/virtio1/vda/device/driver");
        disk("devices/pci/sdc", true);
        partition("devices/pci/sdc/sdc1");
        disk("devices/pci/sdd", true);
        partition("devices/pci/sdd/sdd1");
        stacked("devices/virtual/block/dm-0", {"devices/pci/sda/sda2", "devices/pci/sdb/sdb1"});
        stacked("devices/virtual/block/md0", {"devices/pci/sdc/sdc1", "devices/pci/sdd/sdd1"});
        device("8:1", "devices/pci/sda/sda1");
        device("8:16", "devices/pci/sdb");
        device("253:0", "devices/virtual/block/dm-0");
        device("254:0", "devices/pci/virtio1/vda");
        device("9:0", "devices/virtual/block/md0");
    }

    TempDir dir;

private:
    void disk(const std::string& at, bool rotational) {
        dir.write(at + "/queue/rotational", rotational ? "1\n" : "0\n");
        dir.mkdir(at + "/device");
    }
    void partition(const std::string& at) { dir.write(at + "/partition", "1\n"); }
    void stacked(const std::string& at, const std::vector<std::string>& slaves) {
        dir.write(at + "/queue/rotational", "1\n");  // what the kernel says of dm and md is not looked at
        for (const auto& slave : slaves) {
            std::filesystem::create_directories(dir / (at + "/slaves"));
            std::filesystem::create_directory_symlink(dir / slave,
                                                      dir / (at + "/slaves/" + std::filesystem::path(slave).filename().string()));
        }
    }
    void device(const std::string& numbers, const std::string& at) {
        std::filesystem::create_directories(dir / "dev/block");
        std::filesystem::create_directory_symlink(dir / at, dir / ("dev/block/" + numbers));
    }
};

TEST(DiskMap, FindsTheWholeDisksUnderPartitionsAndStackedDevices) {
    FakeSysfs sysfs;
    DiskMap disks(sysfs.dir.path());
    struct Case {
        dev_t device;
        std::optional<std::string> name;
        bool rotational;
    };
    const Case cases[] = {
        {makedev(8, 1), "sda", true},
        {makedev(8, 16), "sdb", false},
        {makedev(253, 0), "sda+sdb", true},  // spins if any disk under it does
        {makedev(254, 0), "vda", false},     // virtual: what it says is not what is under it
        {makedev(9, 0), "sdc+sdd", true},
        {makedev(0, 42), std::nullopt, false},  // no block device (tmpfs, overlay, FUSE)
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(major(c.device)) + ":" + std::to_string(minor(c.device)));
        const auto& disk = disks.disk_of(c.device);
        ASSERT_EQ(disk.has_value(), c.name.has_value());
        if (!disk) continue;
        EXPECT_EQ(disk->name, *c.name);
        EXPECT_EQ(disk->rotational, c.rotational);
    }
}

TEST(DiskMap, AutoOnlyPlacesFilesWhenAMountedFileSystemSpins) {
    FakeSysfs sysfs;
    DiskMap disks(sysfs.dir.path());
    const std::string solid = sysfs.dir.write("solid", "20 1 8:16 / / rw - ext4 /dev/sdb rw\n21 20 254:0 / /vm rw - ext4 /dev/vda rw\n");
    const std::string spinning = sysfs.dir.write("spinning", "20 1 8:16 / / rw - ext4 /dev/sdb rw\n30 20 8:1 / /media rw - ext4 /dev/sda1 rw\n");
    EXPECT_EQ(settle_disk_mode(DiskMode::Auto, disks, solid), DiskMode::Ssd);
    EXPECT_EQ(settle_disk_mode(DiskMode::Auto, disks, spinning), DiskMode::Auto);
    EXPECT_EQ(settle_disk_mode(DiskMode::Hdd, disks, solid), DiskMode::Hdd);
}

// Files on three disks: each spinning disk's files come in the order of their first extent, or
// of their inode where the file system gave no extent, after those with one; files on a solid
// disk, on no block device, whose place cannot be seen, and links stay with the rest in their
// order. With hdd every block device's files are ordered, with ssd none.
TEST(PlanReads, EachSpinningDiskInPhysicalOrder) {
    FakeSysfs sysfs;
    struct Fake {
        std::string path;
        dev_t device;
        std::uint64_t inode;
        std::optional<std::uint64_t> offset;
        FileKind kind = FileKind::Regular;
        bool one_extent = false;
    };
    const std::vector<Fake> fakes = {
        {"a", makedev(8, 1), 10, 9000, FileKind::Regular, true}, {"b", makedev(8, 16), 11, 50, FileKind::Regular, true},
        {"c", makedev(8, 1), 12, 100},  {"d", makedev(253, 0), 5, std::nullopt}, {"e", makedev(0, 42), 7, 1, FileKind::Regular, true},
        {"f", makedev(253, 0), 3, std::nullopt}, {"g", makedev(8, 1), 2, 4000}, {"h", 0, 0, std::nullopt},
        {"i", makedev(8, 1), 1, std::nullopt},   {"j", makedev(8, 1), 9, 1, FileKind::Link, true},
        {"k", makedev(253, 0), 4, 700, FileKind::Regular, true},
    };
    std::vector<FileInfo> files;
    std::map<std::string, Fake> by_path;
    for (const auto& fake : fakes) {
        FileInfo file;
        file.path = fake.path;
        file.kind = fake.kind;
        files.push_back(file);
        by_path[fake.path] = fake;
    }
    const DeviceOf device_of = [&](const FileInfo& file) -> std::optional<Placement> {
        const Fake& fake = by_path.at(file.path);
        if (fake.device == 0) return std::nullopt;  // vanished since the walk
        return Placement{fake.device, fake.inode, std::nullopt};
    };
    const PlaceOf place_of = [&](const FileInfo& file) -> std::optional<Placement> {
        const Fake& fake = by_path.at(file.path);
        return Placement{fake.device, fake.inode, fake.offset, fake.one_extent};
    };
    const auto names = [&](const std::vector<std::uint32_t>& order) {
        std::string out;
        for (const auto i : order) out += files[i].path;
        return out;
    };
    std::vector<std::uint32_t> all;
    for (std::uint32_t i = 0; i < files.size(); ++i) all.push_back(i);
    const auto file_at = [&](std::uint32_t i) -> const FileInfo& { return files[i]; };

    struct Case {
        DiskMode mode;
        std::vector<std::string> ordered;
        std::string rest;
        std::string in_one_extent;  // only among the ordered files
    };
    const Case cases[] = {
        {DiskMode::Auto, {"cgai", "kfd"}, "behj", "ak"},
        {DiskMode::Hdd, {"cgai", "kfd", "b"}, "ehj", "abk"},
        {DiskMode::Ssd, {}, "abcdefghijk", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.mode));
        DiskMap disks(sysfs.dir.path());
        const ReadPlan plan = plan_reads(file_at, all, c.mode, disks, device_of, place_of);
        std::vector<std::string> ordered;
        for (const auto& order : plan.ordered) ordered.push_back(names(order));
        std::sort(ordered.begin(), ordered.end());
        auto expected = c.ordered;
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(ordered, expected);
        EXPECT_EQ(names(plan.rest), c.rest);
        EXPECT_EQ(names(plan.in_one_extent), c.in_one_extent);
    }
}

// The real placement of a real file: its first extent where the file system maps it (tmpfs does
// not), its inode in any case.
TEST(PlaceOnDisk, ReadsTheFirstExtentWhereThereIsOne) {
    TempDir dir;
    const std::string data(100'000, 'x');
    FileInfo file;
    file.path = dir.write("f", data);
    file.size = data.size();
    ::sync();
    const auto place = place_on_disk(file);
    ASSERT_TRUE(place.has_value());
    const auto device = device_on_disk(file);
    ASSERT_TRUE(device.has_value());
    EXPECT_EQ(place->inode, device->inode);
    EXPECT_EQ(place->device, device->device);
    // Written at once, its 100 KB take one run of blocks.
    if (place->offset) {
        EXPECT_TRUE(place->in_one_extent);
    }
    FileInfo gone;
    gone.path = dir / "gone";
    EXPECT_FALSE(place_on_disk(gone).has_value());
    EXPECT_FALSE(device_on_disk(gone).has_value());
}

}  // namespace
}  // namespace pairwick
