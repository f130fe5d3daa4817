// Replacing copies by links, on real file systems: hard links on ext4 (one inode, the same bytes
// at every path, the space back), clones on btrfs and XFS (shared blocks, each file keeping its
// own inode), and every way a file is refused and left as it was. Images are loop-mounted; a
// test skips, and says so, where that cannot be done.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <linux/fiemap.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <future>
#include <map>
#include <random>

#include "actions/replace.hpp"
#include "commands/contract.hpp"
#include "commands/dispatcher.hpp"
#include "commands/folder_picker.hpp"
#include "commands/replace_command.hpp"
#include "commands/scan_command.hpp"
#include "support.hpp"
#include "wire_path.hpp"

namespace pairwick {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using testing::LogCapture;
using testing::Mount;
using testing::read_file;
using testing::RecordingEmitter;
using testing::TempTree;

// A 64-bit constant, so byte counts built from it, such as before + 2 * 2 * MiB - 64 * 1024, stay
// in the type free_bytes returns.
constexpr std::uint64_t MiB = 1024 * 1024;

// Bytes that no file system compresses or finds sparse.
std::string noise(std::size_t size, unsigned seed) {
    // The fixed seed makes every run produce the same bytes, so a failure can be repeated; two
    // bodies made with different seeds, such as 2 and 3 below, differ.
    std::mt19937_64 random(seed);
    std::string out(size, '\0');
    for (auto& c : out) c = static_cast<char>(random());
    return out;
}

// Runs the real scan command on one root and parses the JSON text it would send, so the tests
// build their requests from the wire form, not from internal structs. A failed scan is recorded as
// a test failure and gives an empty object.
json scan(const fs::path& root) {
    AppState state;
    RecordingEmitter emitter(state);
    ScanOptions options;
    options.root_paths = {root.string()};
    auto outcome = start_scan(options, emitter, state);
    EXPECT_TRUE(outcome.ok());
    return outcome.ok() ? json::parse(to_json_text(outcome.value())) : json::object();
}

// Prefers rawPath when the entry has one. The fallback is evaluated either way, so every entry
// needs a string path even when rawPath is used.
std::string id_of(const json& file) { return file.value("rawPath", file["path"].get<std::string>()); }

// What the page sends to replace every copy but the first of each group.
json replace_all_but_first(const json& result, std::string_view kind) {
    // A group of n files yields n - 1 paths, and each of them names files[0] as its kept copy.
    // Three copies of one photo give two paths and two verify rows.
    json paths = json::array();
    json verify = json::array();
    for (const auto& group : result["duplicateGroups"]) {
        for (std::size_t i = 1; i < group["files"].size(); ++i) {
            const auto& file = group["files"][i];
            paths.push_back(id_of(file));
            // Size and modified are passed on just as the scan wrote them; the replacement
            // compares them with the disk, so recomputing them here would hide a change made since
            // the scan.
            verify.push_back({{"path", id_of(file)}, {"size", file["size"]}, {"modified", file["modified"]},
                              {"keep", id_of(group["files"][0])}});
        }
    }
    return {{"filePaths", paths}, {"linkKind", kind}, {"verify", verify}};
}

// Takes a request through decoding, replacement and encoding, so the tests see the same JSON as
// the page. It uses EXPECT and an early return because the ASSERT macros cannot be used in a
// function that returns a value.
json call_replace(const json& args) {
    auto request = decode_replace_files_args(args);
    EXPECT_TRUE(request.ok()) << request.error();
    if (!request.ok()) return json::object();
    return json::parse(dump_compact(to_json(replace_files(std::move(request.value())))));
}

// Builds a verify row from the file as it is on disk now. Call it before changing the file if the
// row is to play the part of an outdated scan. lstat records a symlink itself, not its target, and
// a missing keep becomes JSON null.
json shown(const fs::path& path, const std::optional<fs::path>& keep) {
    struct stat st {};
    ::lstat(path.c_str(), &st);
    // The time goes out as a decimal string of whole seconds, the size as a number; nanoseconds
    // are dropped.
    return {{"path", path.string()}, {"size", st.st_size}, {"modified", std::to_string(st.st_mtim.tv_sec)},
            {"keep", keep ? json(keep->string()) : json(nullptr)}};
}

// Looks at the name itself without following a link, so a symlink that was swapped for a regular
// file would show up as another inode.
struct stat stat_of(const fs::path& path) {
    struct stat st {};
    EXPECT_EQ(::lstat(path.c_str(), &st), 0) << path;
    return st;
}

std::uint64_t free_bytes(const fs::path& mount) {
    // syncfs acts on the file system that holds the open descriptor, so opening the mount point
    // itself picks the mounted image, not the one beneath it.
    const int fd = ::open(mount.c_str(), O_RDONLY | O_DIRECTORY);
    ::syncfs(fd);  // btrfs and ext4 give freed blocks back when the transaction commits
    ::close(fd);
    struct statvfs vfs {};
    ::statvfs(mount.c_str(), &vfs);
    // f_bavail counts in units of f_frsize, not f_bsize; it is widened to 64 bits before the
    // multiplication.
    return static_cast<std::uint64_t>(vfs.f_bavail) * vfs.f_frsize;
}

// Every extent of the file is marked shared with another file.
bool every_block_shared(const fs::path& path) {
    const int fd = ::open(path.c_str(), O_RDONLY);
    if (fd < 0) return false;
    ::fsync(fd);
    constexpr std::size_t MAX_EXTENTS = 256;
    // The kernel writes the extent records straight after the header, so both must lie in one
    // buffer. The vector zeroes it, which also leaves fm_start at 0, so the mapping begins at the
    // first byte of the file.
    std::vector<unsigned char> buffer(sizeof(fiemap) + MAX_EXTENTS * sizeof(fiemap_extent));
    auto* map = reinterpret_cast<fiemap*>(buffer.data());
    map->fm_length = FIEMAP_MAX_OFFSET;
    // Asks the kernel to flush the file before mapping it, so data still waiting for its place on
    // disk is not reported in a passing state.
    map->fm_flags = FIEMAP_FLAG_SYNC;
    map->fm_extent_count = MAX_EXTENTS;
    const bool read = ::ioctl(fd, FS_IOC_FIEMAP, map) == 0;
    ::close(fd);
    // A failed query or a file without extents counts as not shared; without this the loop below
    // would pass an empty map as fully shared.
    if (!read || map->fm_mapped_extents == 0) return false;
    for (std::uint32_t i = 0; i < map->fm_mapped_extents; ++i) {
        // A single unshared extent is enough to fail, so a tail block left out of the clone is
        // noticed even when the rest is shared.
        if ((map->fm_extents[i].fe_flags & FIEMAP_EXTENT_SHARED) == 0) return false;
    }
    return true;
}

// Names the replacement left behind in a folder tree (there must be none).
std::vector<std::string> leftovers(const fs::path& root) {
    // The names are returned rather than counted, so a failed comparison with an empty list prints
    // what was left behind.
    std::vector<std::string> out;
    for (const auto& entry : fs::recursive_directory_iterator(root)) {
        if (entry.path().filename().string().starts_with(".pairwick-")) out.push_back(entry.path());
    }
    return out;
}

TEST(ReplaceFiles, DecodesItsArgumentsStrictly) {
    // Each row is compared with the whole message. The empty object lacks both required keys and
    // is reported for filePaths, so that key is checked first. A null verify is a wrong type, not
    // a missing key.
    const std::pair<json, std::string> refused[] = {
        {json::object(), "command replace_files missing required key filePaths"},
        {{{"filePaths", json::array()}}, "command replace_files missing required key verify"},
        {{{"filePaths", json::array()}, {"verify", nullptr}},
         "invalid args `verify` for command `replace_files`: invalid type: null, expected a sequence"},
        {{{"filePaths", json::array()}, {"verify", json::array()}, {"linkKind", "reflink"}},
         "invalid args `linkKind` for command `replace_files`: unknown variant `reflink`, expected `hardlink` or `clone`"},
        {{{"filePaths", json::array()}, {"verify", json::array()}, {"linkKind", 1}},
         "invalid args `linkKind` for command `replace_files`: invalid type: integer `1`, expected `hardlink` or `clone`"},
        {{{"filePaths", json::array()}, {"verify", json::array()}, {"protectedFolders", "/srv"}},
         "invalid args `protectedFolders` for command `replace_files`: invalid type: string \"/srv\", expected a sequence"},
    };
    for (const auto& [args, text] : refused) {
        const auto decoded = decode_replace_files_args(args);
        ASSERT_FALSE(decoded.ok()) << args.dump();
        EXPECT_EQ(decoded.error(), text);
    }

    // Unlike verify, linkKind may be null: that means a hard link, the same as leaving the key
    // out, which is checked after the loop.
    const std::pair<json, actions::LinkKind> kinds[] = {
        {nullptr, actions::LinkKind::HardLink}, {"hardlink", actions::LinkKind::HardLink}, {"clone", actions::LinkKind::Clone}};
    for (const auto& [kind, expected] : kinds) {
        json args = {{"filePaths", {"/a"}}, {"verify", json::array()}, {"linkKind", kind}};
        const auto decoded = decode_replace_files_args(args);
        ASSERT_TRUE(decoded.ok()) << decoded.error();
        EXPECT_EQ(decoded.value().kind, expected);
    }
    json without_kind = {{"filePaths", {"/a"}}, {"verify", json::array()}};
    EXPECT_EQ(decode_replace_files_args(without_kind).value().kind, actions::LinkKind::HardLink);
}

// The dispatcher needs a picker to be built, but replacing files asks for no folder; if it were
// called, this one would drop the choice unanswered.
class NoPicker final : public FolderPicker {
public:
    void pick_folders(std::string, std::unique_ptr<FolderChoice>) override {}
};

TEST(ReplaceFiles, IsDispatchedAndNeverFailsAsACall) {
    AppState state;
    RecordingEmitter emitter(state);
    NoPicker picker;
    Dispatcher dispatcher(state, emitter, picker, 1);
    // The result comes through a callback that may run on another thread, so it is handed over in
    // a promise.
    std::promise<Settlement> settled;
    const json args = {{"filePaths", {"/nowhere/x"}}, {"verify", json::array()}};
    // This must be an ASSERT: if the command were not accepted, the callback might never run and
    // the wait on the future below would not end.
    ASSERT_TRUE(dispatcher.dispatch("replace_files", args, [&](Settlement s) { settled.set_value(std::move(s)); }));
    const auto settlement = settled.get_future().get();
    // The call itself succeeds although its only file failed; failures of single files are
    // reported inside the JSON.
    EXPECT_TRUE(settlement.ok);
    // The path is also absent from verify, yet the reason is the missing file: existence is looked
    // at before the scan's list.
    EXPECT_EQ(json::parse(settlement.json),
              json::parse(R"json({"replaced":[],"failed":[{"path":"/nowhere/x","reason":"No such file or directory (os error 2)"}]})json"));
}

TEST(ReplaceFiles, HardLinksOnExt4LeaveOneInodeAndGiveTheSpaceBack) {
    TempTree tree;
    const testing::LoopImage ext4(tree, "ext4", "16M");
    if (!ext4.ready()) GTEST_SKIP() << "an ext4 image cannot be made and mounted here";
    const std::string body = noise(2 * MiB, 1);
    const auto root = ext4.path() / "photos";
    const fs::path copies[] = {root / "a" / "beach.jpg", root / "b" / "beach.jpg", root / "c" / "beach copy.jpg"};
    for (const auto& copy : copies) {
        fs::create_directories(copy.parent_path());
        std::ofstream(copy, std::ios::binary) << body;
    }
    const auto result = scan(root);
    ASSERT_EQ(result["duplicateGroups"].size(), 1U);
    // The scan decides which copy comes first, so the test reads the kept path from the result and
    // does not assume it is the one in folder a.
    const std::string kept = id_of(result["duplicateGroups"][0]["files"][0]);
    // Measured after the copies are written and scanned, so the difference later is due to the
    // replacement alone.
    const auto before = free_bytes(ext4.path());

    // Has to exist before the call, or the log lines checked below would not be captured.
    const LogCapture logs;
    const auto replaced = call_replace(replace_all_but_first(result, "hardlink"));

    EXPECT_EQ(replaced["failed"], json::array());
    EXPECT_EQ(replaced["replaced"].size(), 2U);
    const auto kept_st = stat_of(kept);
    // Three names, one inode: the kept file and the two replaced copies.
    EXPECT_EQ(kept_st.st_nlink, 3U);
    for (const auto& copy : copies) {
        EXPECT_EQ(stat_of(copy).st_ino, kept_st.st_ino) << copy;
        EXPECT_EQ(read_file(copy), body) << copy;
    }
    // Two copies of 2 MiB go, which is 4,194,304 bytes. The check allows 65,536 less for the file
    // system's own bookkeeping, so at least 4,128,768 bytes must come back.
    EXPECT_GE(free_bytes(ext4.path()), before + 2 * 2 * MiB - 64 * 1024);
    EXPECT_EQ(leftovers(root), std::vector<std::string>{});
    EXPECT_TRUE(logs.has("INFO Replace requested for 2 files (kind: hardlink)"));
    EXPECT_TRUE(logs.has("INFO Replace complete: 2 succeeded, 0 failed"));

    // Once linked, a copy is the kept file on disk: asking again changes nothing and succeeds.
    const auto again = call_replace(replace_all_but_first(result, "hardlink"));
    EXPECT_EQ(again["failed"], json::array());
    EXPECT_EQ(stat_of(kept).st_nlink, 3U);
}

// Each row is a file the replacement must refuse, in one request; none of them may change.
TEST(ReplaceFiles, RefusesWhatItCannotReplaceAndLeavesItAsItWas) {
    TempTree tree;
    const testing::LoopImage ext4(tree, "ext4", "8M");
    const std::string body(70'000, 'b');
    const auto keep = tree.write("keep/original.bin", body);
    const auto protected_dir = tree.dir("vault");
    const auto in_vault = tree.write("vault/copy.bin", body);
    const auto unlisted = tree.write("x/unlisted.bin", body);
    const auto no_keep = tree.write("x/no-keep.bin", body);
    const auto grown = tree.write("x/grown.bin", body);
    // Same length as the body but other bytes, so size cannot tell them apart and only comparing
    // the contents leads to the refusal.
    const auto other_keep = tree.write("keep/other.bin", std::string(body.size(), 'o'));
    const auto against_other = tree.write("x/against-other.bin", body);
    const auto gone = tree.write("x/gone.bin", body);
    const auto link = tree.path() / "x" / "link.bin";
    fs::create_symlink(keep, link);
    const auto linked = tree.path() / "x" / "already-linked.bin";
    // Already the kept file under a second name; this is the one row that is expected to succeed,
    // with nothing to change.
    fs::create_hard_link(keep, linked);
    const auto empty_keep = tree.write("keep/__init__.py", "");
    const auto empty = tree.write("x/__init__.py", "");

    // A null shown leaves the file out of verify while it stays in filePaths. The kind decides
    // which of the two requests below carries the row.
    struct Row {
        fs::path path;
        json shown;
        std::string reason;  // empty: replaced
        std::string kind = "hardlink";
    };
    // The rows must be built before grown is appended to and gone is removed, because shown reads
    // size and time from disk at once. The empty file appears twice, once for each kind.
    std::vector<Row> rows = {
        {in_vault, shown(in_vault, keep), "In a protected folder"},
        {unlisted, nullptr, "Not among the files the scan showed"},
        {no_keep, shown(no_keep, std::nullopt), "No kept copy to link to"},
        {grown, shown(grown, keep), "Changed since the scan"},
        {against_other, shown(against_other, other_keep), "No identical copy remains"},
        {link, shown(link, keep), "Not a regular file"},
        {gone, shown(gone, keep), "No such file or directory (os error 2)"},
        {linked, shown(linked, keep), ""},
        {empty, shown(empty, empty_keep), "Empty file: nothing to free"},
        {empty, shown(empty, empty_keep), "Empty file: nothing to free", "clone"},
    };
    if (ext4.ready()) {
        const auto elsewhere = ext4.path() / "elsewhere.bin";
        std::ofstream(elsewhere, std::ios::binary) << body;
        // The kept copy lies on the tree's file system and this file on the image; a hard link
        // cannot cross from one to the other.
        rows.push_back({elsewhere, shown(elsewhere, keep), "On another file system"});
        const auto ext4_keep = ext4.path() / "keep.bin";
        const auto ext4_copy = ext4.path() / "copy.bin";
        std::ofstream(ext4_keep, std::ios::binary) << body;
        std::ofstream(ext4_copy, std::ios::binary) << body;
        rows.push_back({ext4_copy, shown(ext4_copy, ext4_keep), "File system does not support shared blocks", "clone"});
    }
    // The row says 70,000 bytes and the file now has 70,004, so the change is seen even when both
    // writes fall in the same second.
    std::ofstream(grown, std::ios::app) << "more";
    fs::remove(gone);

    std::map<std::string, std::pair<ino_t, std::string>> before;
    for (const auto& row : rows) {
        // symlink_status does not follow links, so the symlink row is recorded as well, while the
        // removed file is skipped. The snapshot is taken after the edits above: it holds the state
        // just before the requests.
        if (fs::exists(fs::symlink_status(row.path))) before[row.path] = {stat_of(row.path).st_ino, read_file(row.path)};
    }
    // Filled for each kind before its request and emptied as the failures come in, so what remains
    // at the end was wrongly accepted. The empty file is entered, erased and entered again for the
    // clone request. A failure nobody expected looks up an empty reason and fails the comparison.
    std::map<std::string, std::string> expected;
    for (const std::string kind : {"hardlink", "clone"}) {
        json paths = json::array();
        json verify = json::array();
        for (const auto& row : rows) {
            if (row.kind != kind) continue;
            paths.push_back(row.path.string());
            if (!row.shown.is_null()) verify.push_back(row.shown);
            if (!row.reason.empty()) expected[row.path] = row.reason;
        }
        const auto result = call_replace(
            {{"filePaths", paths}, {"linkKind", kind}, {"verify", verify}, {"protectedFolders", {protected_dir.string()}}});
        for (const auto& failure : result["failed"]) {
            EXPECT_EQ(failure["reason"], expected[failure["path"].get<std::string>()]) << failure["path"];
            expected.erase(failure["path"].get<std::string>());
        }
        if (kind == "hardlink") {
            // The exact list shows that no refused file is also reported as replaced.
            EXPECT_EQ(result["replaced"], json::array({linked.string()}));
        }
    }
    EXPECT_TRUE(expected.empty()) << "not refused: " << json(expected).dump();
    for (const auto& [path, was] : before) {
        EXPECT_EQ(stat_of(path).st_ino, was.first) << path;
        EXPECT_EQ(read_file(path), was.second) << path;
    }
    EXPECT_EQ(leftovers(tree.path()), std::vector<std::string>{});
}

// A replacement killed between its link and its rename leaves a second name of the kept copy
// under a temporary name; the next replacement in that folder removes it, and leaves any other
// file of that shape alone.
TEST(ReplaceFiles, RemovesTheLeftoverNamesOfAKilledReplacement) {
    TempTree tree;
    const std::string body(5000, 'k');
    const auto keep = tree.write("keep/k.bin", body);
    const auto copy = tree.write("x/copy.bin", body);
    const auto leftover = tree.path() / "x" / ".pairwick-0123456789abcdef.tmp";
    // A second name for the kept copy's own inode, which is the state a kill between link and
    // rename leaves.
    fs::create_hard_link(keep, leftover);
    // Same shape of name and same bytes, but an inode of its own: neither the name nor the
    // contents may be enough to have it removed.
    const auto foreign = tree.write("x/.pairwick-fedcba9876543210.tmp", body);
    const auto result = call_replace({{"filePaths", {copy.string()}}, {"verify", {shown(copy, keep)}}});
    EXPECT_EQ(result["failed"], json::array());
    EXPECT_FALSE(fs::exists(leftover));
    EXPECT_EQ(read_file(foreign), body);
    // Before the call the two names are keep and the leftover; afterwards they are keep and copy.
    // A count of 3 would mean that the leftover was still there.
    EXPECT_EQ(stat_of(keep).st_nlink, 2U);
    EXPECT_EQ(stat_of(copy).st_ino, stat_of(keep).st_ino);
}

// FAT has no hard links: the reason says so, and the copy stays as it was.
TEST(ReplaceFiles, AFileSystemWithoutHardLinksSaysSo) {
    TempTree tree;
    const auto image = tree.path() / "vfat.img";
    const auto where = tree.dir("vfat");
    if (std::system(("truncate -s 8M '" + image.string() + "' && mkfs.vfat '" + image.string() + "' >/dev/null 2>&1").c_str()) != 0) {
        GTEST_SKIP() << "no mkfs.vfat here (dosfstools)";
    }
    const Mount mount("-o loop '" + image.string() + "'", where);
    if (!mount.mounted()) GTEST_SKIP() << "a vfat image cannot be mounted here";
    const std::string body(5000, 'v');
    std::ofstream(where / "keep.bin", std::ios::binary) << body;
    std::ofstream(where / "copy.bin", std::ios::binary) << body;
    const auto before = stat_of(where / "copy.bin").st_ino;
    // Both files are on the same FAT image, so the refusal comes from the missing hard links and
    // not from crossing file systems.
    const auto result = call_replace({{"filePaths", {(where / "copy.bin").string()}},
                                      {"verify", {shown(where / "copy.bin", where / "keep.bin")}}});
    EXPECT_EQ(result["failed"],
              json::parse(R"([{"path":")" + (where / "copy.bin").string() + R"(","reason":"File system does not support hard links"}])"));
    EXPECT_EQ(stat_of(where / "copy.bin").st_ino, before);
    EXPECT_EQ(leftovers(where), std::vector<std::string>{});
}

// Clones where the file system shares blocks. The copy keeps its own inode, with its
// permissions, times and extended attributes; more than one kernel step (16 MiB) is shared,
// and a tail shorter than a block too.
class CloneOn : public ::testing::TestWithParam<std::pair<const char*, const char*>> {};

TEST_P(CloneOn, SharesTheBlocksAndKeepsEachFilesOwnInode) {
    const auto [type, size] = GetParam();
    TempTree tree;
    const testing::LoopImage image(tree, type, size);
    if (!image.ready()) GTEST_SKIP() << "a " << type << " image cannot be made and mounted here";
    const auto root = image.path() / "data";
    // In steps of 16 MiB this takes three: 16, 16, and 8 MiB plus 12,345 bytes. With 4096-byte
    // blocks the odd part is three full blocks and a tail of 57 bytes.
    const std::string large = noise(40 * MiB + 12'345, 2);
    const std::string small = noise(5'000, 3);
    const fs::path files[] = {root / "a" / "large.bin", root / "b" / "large.bin", root / "a" / "small.bin",
                              root / "b" / "small.bin"};
    // The first two entries are the large pair and the last two the small pair, so each body ends
    // up in one duplicate group.
    for (std::size_t i = 0; i < 4; ++i) {
        fs::create_directories(files[i].parent_path());
        std::ofstream(files[i], std::ios::binary) << (i < 2 ? large : small);
    }
    // The copies look different from the originals in everything but their bytes.
    for (const auto& copy : {files[1], files[3]}) {
        ::chmod(copy.c_str(), 0604);
        // An old, fixed time for both access and change: a copy that took over the other file's
        // times would no longer show it.
        const struct timespec times[2] = {{1'600'000'000, 0}, {1'600'000'000, 0}};
        ::utimensat(AT_FDCWD, copy.c_str(), times, 0);
        ::setxattr(copy.c_str(), "user.origin", "camera", 6, 0);
    }
    // The scan comes after the times are set, as its records must match the files for the
    // replacement to accept them.
    const auto result = scan(root);
    ASSERT_EQ(result["duplicateGroups"].size(), 2U);
    std::map<std::string, struct stat> before;
    for (const auto& file : files) before[file] = stat_of(file);
    const auto free_before = free_bytes(image.path());

    const auto replaced = call_replace(replace_all_but_first(result, "clone"));

    EXPECT_EQ(replaced["failed"], json::array());
    EXPECT_EQ(replaced["replaced"].size(), 2U);
    // All four files are checked, kept and replaced alike, so the test holds whichever of a pair
    // the scan lists first.
    for (const auto& file : files) {
        const auto now = stat_of(file);
        const auto& then = before[file];
        EXPECT_EQ(now.st_ino, then.st_ino) << file;
        EXPECT_EQ(now.st_mode, then.st_mode) << file;
        EXPECT_EQ(now.st_mtim.tv_sec, then.st_mtim.tv_sec) << file;
        // Comparing nanoseconds too catches a time that was put back only to the second.
        EXPECT_EQ(now.st_mtim.tv_nsec, then.st_mtim.tv_nsec) << file;
        EXPECT_EQ(read_file(file), file.filename() == "large.bin" ? large : small) << file;
        EXPECT_TRUE(every_block_shared(file)) << file;
    }
    // The attribute is stored as six bytes without a terminator; the zeroed buffer supplies one
    // for the string built from it.
    char origin[16] = {};
    EXPECT_EQ(::getxattr(files[1].c_str(), "user.origin", origin, sizeof origin), 6);
    EXPECT_EQ(std::string(origin), "camera");
    // The two copies hold 40 MiB plus 17,345 bytes together; asking for 36 MiB leaves about 4 MiB
    // for metadata the file system writes meanwhile.
    EXPECT_GE(free_bytes(image.path()), free_before + 36 * MiB);
    EXPECT_EQ(leftovers(root), std::vector<std::string>{});
}

// A file written to after the scan with its size and time put back: the byte comparison
// refuses it, and were it written between that comparison and the clone, the kernel's own
// comparison refuses it. Either way it comes out with its new bytes.
TEST_P(CloneOn, AFileChangedBeforeTheCloneComesOutUntouched) {
    const auto [type, size] = GetParam();
    TempTree tree;
    const testing::LoopImage image(tree, type, size);
    if (!image.ready()) GTEST_SKIP() << "a " << type << " image cannot be made and mounted here";
    const auto root = image.path() / "data";
    fs::create_directories(root);
    // Twenty MiB is one full 16 MiB step and a second of 4 MiB, so the byte changed at 18 MiB lies
    // in the second, after a first step that matches.
    const std::string body = noise(20 * MiB, 4);
    const auto kept = root / "kept.bin";
    const auto copy = root / "copy.bin";
    std::ofstream(kept, std::ios::binary) << body;
    std::ofstream(copy, std::ios::binary) << body;
    const auto result = scan(root);
    ASSERT_EQ(result["duplicateGroups"].size(), 1U);

    // A byte past the first kernel step changes; the time is set back to the scan's.
    const auto scanned = stat_of(copy);
    std::string changed = body;
    // An XOR with a value other than zero always gives a different byte, whatever the noise held
    // there.
    changed[18 * MiB] = static_cast<char>(changed[18 * MiB] ^ 0x5a);
    {
        // Opening for both reading and writing keeps the existing contents; a plain output stream
        // would cut the file to nothing. The inner scope closes the stream, so the write is done
        // before the time is set back.
        std::fstream out(copy, std::ios::in | std::ios::out | std::ios::binary);
        out.seekp(static_cast<std::streamoff>(18 * MiB));
        out.put(changed[18 * MiB]);
    }
    const struct timespec times[2] = {scanned.st_atim, scanned.st_mtim};
    ::utimensat(AT_FDCWD, copy.c_str(), times, 0);

    const auto refused = call_replace(replace_all_but_first(result, "clone"));
    ASSERT_EQ(refused["failed"].size(), 1U);
    // Size and time still match the scan, so the refusal is not the one for a changed file; it
    // comes from comparing the bytes.
    EXPECT_EQ(refused["failed"][0]["reason"], "No identical copy remains");
    EXPECT_EQ(read_file(copy), changed);

    // Calls the block sharing directly, past the comparison that has just refused the file, so
    // that the kernel's own check is what has to stop it.
    const int source = ::open(kept.c_str(), O_RDONLY);
    const int target = ::open(copy.c_str(), O_RDONLY);
    ASSERT_GE(source, 0);
    ASSERT_GE(target, 0);
    EXPECT_EQ(actions::share_blocks(source, target, body.size()), std::string("Contents differ"));
    ::close(source);
    ::close(target);
    EXPECT_EQ(read_file(copy), changed);
    EXPECT_EQ(read_file(kept), body);
    // The refused attempt must not touch the time either, to the nanosecond.
    EXPECT_EQ(stat_of(copy).st_mtim.tv_nsec, scanned.st_mtim.tv_nsec);
}

// Each pair is the type and size handed to the image, and the type also becomes the end of the
// test's name, so a skip or failure shows which file system it was.
INSTANTIATE_TEST_SUITE_P(FileSystems, CloneOn,
                         ::testing::Values(std::pair{"btrfs", "256M"}, std::pair{"xfs", "320M"}),
                         [](const auto& param_info) { return std::string(param_info.param.first); });

}  // namespace
}  // namespace pairwick
