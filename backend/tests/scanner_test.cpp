#include <gtest/gtest.h>

#include <dirent.h>
#include <fcntl.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <map>

#include "log.hpp"
#include "scanner/mounted_files.hpp"
#include "scanner/scanner.hpp"
#include "test_support.hpp"

namespace pairwick {
namespace {

using testing::LogCapture;
using testing::TempDir;

// An independent recursive walk with readdir: the order the operating system lists.
// Followed links back to an ancestor are not entered.
void reference_walk(const std::string& dir, bool follow, std::vector<std::string>& out,
                    std::vector<std::pair<dev_t, ino_t>> ancestors = {}) {
    struct stat self {};
    ASSERT_EQ(::stat(dir.c_str(), &self), 0);
    if (std::find(ancestors.begin(), ancestors.end(), std::pair{self.st_dev, self.st_ino}) != ancestors.end()) return;
    ancestors.emplace_back(self.st_dev, self.st_ino);
    DIR* d = ::opendir(dir.c_str());
    ASSERT_NE(d, nullptr) << dir;
    while (const dirent* e = ::readdir(d)) {
        const std::string name = e->d_name;
        if (name == "." || name == "..") continue;
        const std::string path = dir + "/" + name;
        struct stat st {};
        ASSERT_EQ(::lstat(path.c_str(), &st), 0);
        if (S_ISLNK(st.st_mode) && follow && ::stat(path.c_str(), &st) != 0) continue;  // broken link
        if (S_ISDIR(st.st_mode)) {
            reference_walk(path, follow, out, ancestors);
        } else if (S_ISREG(st.st_mode) || S_ISLNK(st.st_mode)) {
            out.push_back(path);
        }
    }
    ::closedir(d);
}

std::vector<std::string> reference(const std::string& root, bool follow = false) {
    std::vector<std::string> out;
    reference_walk(root, follow, out);
    return out;
}

ScanFilesOutput scan(std::vector<std::string> roots, bool follow = false) {
    ScanOptions options;
    options.root_paths = std::move(roots);
    options.follow_symlinks = follow;
    auto result = scan_files(options);
    EXPECT_TRUE(result.ok()) << result.error().display_text();
    return result.ok() ? std::move(result).value() : ScanFilesOutput{};
}

std::vector<std::string> paths(const std::vector<FileInfo>& files) {
    std::vector<std::string> out;
    for (const auto& f : files) out.push_back(f.path);
    return out;
}

const FileInfo* find(const ScanFilesOutput& output, const std::string& path) {
    for (const auto& f : output.files) {
        if (f.path == path) return &f;
    }
    return nullptr;
}

std::size_t open_descriptor_count() {
    return static_cast<std::size_t>(std::distance(std::filesystem::directory_iterator("/proc/self/fd"), {}));
}

TEST(ExtensionFilter, NormalizeExtension) {
    const std::pair<std::string, std::string> cases[] = {
        {".TXT", "txt"},  {"..txt", "txt"},       {"txt", "txt"},         {"tar.GZ", "tar.gz"},
        {" Jpg ", " jpg "}, {".", ""},            {"", ""},               {"ÄBÇ", "äbç"},
        {"İ", "i\u0307"}, {"ΣΑΣ", "σας"},         {".ΣΑΣ.", "σας."},
    };
    for (const auto& [input, expected] : cases) EXPECT_EQ(normalize_extension(input), expected) << input;
}

TEST(ExtensionFilter, Matches) {
    using Exts = std::optional<std::vector<std::string>>;
    struct Case {
        Exts include, exclude;
        std::optional<std::uint64_t> min_size;
        std::string path;
        std::uint64_t size;
        bool passes;
    };
    const Exts none;
    const Case cases[] = {
        {none, none, 1024, "/d/a", 1024, true},
        {none, none, 1024, "/d/a", 1023, false},
        {none, none, std::nullopt, "/d/empty", 0, true},
        {Exts{{".JPG", "png"}}, none, std::nullopt, "/d/a.jpg", 1, true},
        {Exts{{".JPG", "png"}}, none, std::nullopt, "/d/B.JpG", 1, true},
        {Exts{{".JPG", "png"}}, none, std::nullopt, "/d.x/c.PNG", 1, true},
        {Exts{{".JPG", "png"}}, none, std::nullopt, "/d/d.jpeg", 1, false},
        {Exts{{".JPG", "png"}}, none, std::nullopt, "/d.jpg/e", 1, false},
        {Exts{{".JPG", "png"}}, none, std::nullopt, "/d/.jpg", 1, false},
        {Exts{{"."}}, none, std::nullopt, "/d/README", 1, true},
        {Exts{{"."}}, none, std::nullopt, "/d/name.", 1, true},
        {Exts{{"."}}, none, std::nullopt, "/d/a.txt", 1, false},
        {Exts{{"."}}, none, std::nullopt, "/d/..", 1, true},
        {Exts{std::vector<std::string>{}}, none, std::nullopt, "/d/a.txt", 1, true},
        {none, Exts{{"gz"}}, std::nullopt, "/d/x.tar.gz", 1, false},
        {none, Exts{{"tar.gz"}}, std::nullopt, "/d/x.tar.gz", 1, true},
        {Exts{{"txt"}}, Exts{{"TXT"}}, std::nullopt, "/d/a.txt", 1, false},
        {none, Exts{{"txt", "."}}, std::nullopt, "/d/noext", 1, true},
        {none, Exts{{"ς"}}, std::nullopt, "/d/a.Σ", 1, true},  // a lone capital sigma is not word-final
        {Exts{{"txt"}}, none, 10, "/d/a.txt", 9, false},
        // an extension that is not valid UTF-8 counts as none
        {Exts{{"."}}, none, std::nullopt, "/d/a.\xff", 1, true},
        {none, Exts{{"\xef\xbf\xbd"}}, std::nullopt, "/d/a.\xff", 1, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        FileFilter filter(c.min_size);
        if (c.include) filter.with_include_extensions(*c.include);
        if (c.exclude) filter.with_exclude_extensions(*c.exclude);
        EXPECT_EQ(filter.matches(c.path, c.size), c.passes);
    }
}

TEST(ScanFiles, WalkOrderIsDepthFirstInListingOrder) {
    TempDir dir;
    for (const char* f : {"a.txt", "b.txt", "sub/x.bin", "sub/deeper/y", "sub/z", "other/w", "other/.hidden", "c"}) {
        dir.write(f, f);
    }
    dir.mkdir("empty");
    const auto output = scan({dir.path()});
    EXPECT_TRUE(output.errors.empty());
    EXPECT_EQ(paths(output.files), reference(dir.path()));

    const FileInfo* x = find(output, dir / "sub/x.bin");
    ASSERT_NE(x, nullptr);
    struct stat st {};
    ASSERT_EQ(::stat(x->path.c_str(), &st), 0);
    EXPECT_EQ(x->size, 9U);
    EXPECT_EQ(x->modified, static_cast<std::uint64_t>(st.st_mtim.tv_sec));
    EXPECT_FALSE(x->os_path_bytes);
}

TEST(ScanFiles, RootChecksAndRootTexts) {
    TempDir dir;
    dir.write("f.txt", "12345");
    dir.write("sub/g", "1");

    ScanOptions options;
    options.root_paths = {dir.path(), dir / "./missing//"};
    auto failed = scan_files(options);
    ASSERT_FALSE(failed.ok());
    EXPECT_EQ(failed.error().kind(), ErrorKind::PathNotFound);
    EXPECT_EQ(failed.error().value(), dir / "./missing//");

    const auto file_root = scan({dir / "f.txt"});
    EXPECT_EQ(paths(file_root.files), std::vector<std::string>{dir / "f.txt"});
    EXPECT_EQ(file_root.files[0].size, 5U);

    // Descendants are joined to the root exactly as given, without doubling a trailing slash.
    EXPECT_EQ(paths(scan({dir.path() + "/sub/"}).files), std::vector<std::string>{dir / "sub/g"});
    EXPECT_EQ(paths(scan({dir.path() + "/./sub"}).files), std::vector<std::string>{dir / "./sub/g"});

    const auto none = scan({});
    EXPECT_TRUE(none.files.empty());
    EXPECT_TRUE(none.errors.empty());
}

// Each file carries what the walk saw of the entry it listed (a followed link: its target), and
// each root what it was when the scan resolved it (a root given as a link: its target).
TEST(ScanFiles, FilesAndRootsCarryTheirIdentity) {
    TempDir dir;
    dir.write("real/a.bin", "aaaa");
    dir.write("real/sub/b.bin", "bbbb");
    dir.symlink("top/to-real", dir / "real");
    dir.symlink("top/to-a", dir / "real/a.bin");
    const auto identity_at = [](const std::string& path, bool follow) {
        struct stat st {};
        EXPECT_EQ(follow ? ::stat(path.c_str(), &st) : ::lstat(path.c_str(), &st), 0) << path;
        return identity_of(st);
    };

    for (const bool follow : {false, true}) {
        SCOPED_TRACE(follow);
        const auto output = scan({dir / "real", dir / "top", dir / "top/to-real/"}, follow);
        ASSERT_FALSE(output.files.empty());
        for (const auto& file : output.files) {
            EXPECT_NE(file.identity, FileIdentity{}) << file.path;
            EXPECT_EQ(file.identity, identity_at(file.path, follow)) << file.path;
        }
        ASSERT_EQ(output.roots.size(), 3U);
        EXPECT_EQ(output.roots[0].path, dir / "real");
        EXPECT_EQ(output.roots[2].path, dir / "top/to-real/");
        EXPECT_EQ(output.roots[1].identity, identity_at(dir / "top", true));
        EXPECT_EQ(output.roots[2].identity, output.roots[0].identity);
    }
}

TEST(ScanFiles, SameFileIsListedOnceAtItsFirstPath) {
    TempDir dir;
    dir.write("a.txt", "x");
    dir.write("sub/b.txt", "y");
    ASSERT_EQ(::link((dir / "a.txt").c_str(), (dir / "sub/hard.txt").c_str()), 0);

    std::vector<std::string> whole = reference(dir.path());
    const auto a = std::find(whole.begin(), whole.end(), dir / "a.txt");
    const auto hard = std::find(whole.begin(), whole.end(), dir / "sub/hard.txt");
    whole.erase(std::max(a, hard));  // the later of the two hard-linked paths

    std::vector<std::string> sub_first = reference(dir / "sub");
    // a.txt given as a root first, then its hard link under sub is the same file
    std::vector<std::string> file_first = {dir / "a.txt"};
    for (const auto& p : sub_first) {
        if (p != dir / "sub/hard.txt") file_first.push_back(p);
    }

    const std::pair<std::vector<std::string>, std::vector<std::string>> cases[] = {
        {{dir.path()}, whole},
        {{dir.path(), dir.path()}, whole},
        {{dir / "sub", dir.path()}, sub_first},
        {{dir / "sub", dir / "sub/b.txt"}, sub_first},
        {{dir / "a.txt", dir / "sub"}, file_first},
    };
    for (const auto& [roots, expected] : cases) {
        SCOPED_TRACE(roots.size());
        const auto output = scan(roots);
        EXPECT_EQ(paths(output.files), expected);
        EXPECT_TRUE(output.errors.empty());
    }
}

// `source` bind-mounted over `target` for as long as it lives; `ok` is false when the mount failed.
struct BindMount {
    BindMount(const std::string& source, std::string target) : at(std::move(target)) {
        ok = ::mount(source.c_str(), at.c_str(), nullptr, MS_BIND, nullptr) == 0;
    }
    BindMount(const BindMount&) = delete;
    BindMount& operator=(const BindMount&) = delete;
    ~BindMount() {
        if (ok) ::umount2(at.c_str(), MNT_DETACH);
    }
    std::string at;
    bool ok = false;
};

// A file bind-mounted over another name is one file with one link: still listed once.
TEST(ScanFiles, AFileBindMountedOverAnotherNameIsListedOnce) {
    TempDir dir;
    const std::string only = dir.write("a/f1", "the only copy");
    const std::string alias = dir.write("z/f2", "");
    const BindMount mount(only, alias);
    if (!mount.ok) GTEST_SKIP() << "cannot bind-mount here: " << std::strerror(errno);
    EXPECT_EQ(scan({dir.path()}).files.size(), 1U);
    EXPECT_EQ(paths(scan({dir / "z", dir / "a"}).files), std::vector<std::string>{alias});
    EXPECT_EQ(paths(scan({dir / "a", dir / "z"}).files), std::vector<std::string>{only});
}

// The mount table is read field by field, its escapes undone: a file mounted over another counts
// under the roots that hold its mount point, not under those that hold its source.
TEST(MountedFiles, AFileMountedOverAnotherIsSeenUnderTheRootsOfItsMountPoint) {
    for (const std::string name : {"z/f2", "z/with space/f\t2"}) {
        SCOPED_TRACE(name);
        TempDir dir;
        const std::string only = dir.write("a/f1", "the only copy");
        const std::string alias = dir.write(name, "");
        const BindMount mount(only, alias);
        if (!mount.ok) GTEST_SKIP() << "cannot bind-mount here: " << std::strerror(errno);
        EXPECT_TRUE(file_mounted_inside({dir / "z"}));
        EXPECT_TRUE(file_mounted_inside({dir / "a", dir.path()}));
        EXPECT_FALSE(file_mounted_inside({dir / "a"}));
    }
}

TEST(ScanFiles, LinksNotFollowedAreFilesOfTheirOwn) {
    TempDir dir;
    dir.write("real/data.bin", std::string(100, 'd'));
    dir.symlink("top/to-dir", dir / "real");
    dir.symlink("top/to-file", dir / "real/data.bin");
    dir.symlink("top/broken", dir / "nowhere");
    const timespec times[2] = {{1000, 0}, {1000, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, (dir / "top/to-file").c_str(), times, AT_SYMLINK_NOFOLLOW), 0);

    const auto output = scan({dir / "top"});
    EXPECT_TRUE(output.errors.empty());
    EXPECT_EQ(paths(output.files), reference(dir / "top"));
    for (const auto& [name, target] : {std::pair{"to-dir", dir / "real"}, std::pair{"to-file", dir / "real/data.bin"},
                                       std::pair{"broken", dir / "nowhere"}}) {
        const FileInfo* f = find(output, dir / ("top/" + std::string(name)));
        ASSERT_NE(f, nullptr) << name;
        EXPECT_EQ(f->size, target.size()) << name;
    }
    EXPECT_EQ(find(output, dir / "top/to-file")->modified, 1000U);

    // A root that is a link is followed all the same.
    EXPECT_EQ(paths(scan({dir / "top/to-dir"}).files), std::vector<std::string>{dir / "top/to-dir/data.bin"});
}

TEST(ScanFiles, FollowedLinksDescendReportLoopsAndBrokenLinks) {
    TempDir dir;
    dir.write("outside/data.bin", std::string(100, 'd'));
    dir.write("root/sub/own.txt", "own");
    dir.symlink("root/sub/back", "..");
    dir.symlink("root/to-outside", dir / "outside");
    dir.symlink("root/to-data", dir / "outside/data.bin");
    dir.symlink("root/broken", "nowhere");
    const std::string root = dir / "root";

    LogCapture capture;
    const auto output = scan({root}, true);

    // outside/data.bin is one file, met first through whichever link the listing gives first
    std::vector<std::string> expected = reference(root, true);
    const auto via_dir = std::find(expected.begin(), expected.end(), root + "/to-outside/data.bin");
    const auto via_link = std::find(expected.begin(), expected.end(), root + "/to-data");
    ASSERT_NE(via_dir, expected.end());
    ASSERT_NE(via_link, expected.end());
    const std::string first_path = via_dir < via_link ? *via_dir : *via_link;
    expected.erase(std::max(via_dir, via_link));
    EXPECT_EQ(paths(output.files), expected);
    const FileInfo* data = find(output, first_path);
    ASSERT_NE(data, nullptr);
    EXPECT_EQ(data->size, 100U);

    std::vector<std::pair<std::string, std::string>> errors;
    for (const auto& e : output.errors) errors.emplace_back(e.path, e.message);
    std::sort(errors.begin(), errors.end());
    const std::vector<std::pair<std::string, std::string>> expected_errors = {
        {root + "/broken", "IO error for operation on " + root + "/broken: No such file or directory (os error 2)"},
        {root + "/sub/back", "File system loop found: " + root + "/sub/back points to an ancestor " + root},
    };
    EXPECT_EQ(errors, expected_errors);
    EXPECT_TRUE(capture.has_message("Scan complete: 2 files found, 2 errors"));
}

// With links followed, a file met both through a link and by its own path is listed under its
// own path, whichever the walk meets first (a folder walked through a link is walked again by its
// own path); a file reached only through a link keeps the link's path.
TEST(ScanFiles, FollowedLinksGiveWayToTheFilesOwnPath) {
    TempDir dir;
    dir.write("real/f.txt", "ff");
    dir.write("real/sub/deep/g.txt", "gg");
    dir.write("out/h.txt", "hh");
    dir.symlink("links/to-f", dir / "real/f.txt");
    dir.symlink("links/to-sub", dir / "real/sub");
    dir.symlink("links/to-out", dir / "out");
    dir.symlink("links/to-h", dir / "out/h.txt");
    const std::string links = dir / "links";
    const std::string real = dir / "real";

    for (const auto& roots : {std::vector<std::string>{links, real}, std::vector<std::string>{real, links}}) {
        SCOPED_TRACE(roots[0]);
        const auto output = scan(roots, true);
        EXPECT_TRUE(output.errors.empty());
        std::vector<std::string> listed = paths(output.files);
        std::sort(listed.begin(), listed.end());
        ASSERT_EQ(listed.size(), 3U) << ::testing::PrintToString(listed);
        EXPECT_EQ(listed[1], real + "/f.txt");
        EXPECT_EQ(listed[2], real + "/sub/deep/g.txt");
        // Only through links: under whichever link the listing gives first.
        EXPECT_TRUE(listed[0] == links + "/to-h" || listed[0] == links + "/to-out/h.txt") << listed[0];
        for (const auto& file : output.files) EXPECT_EQ(file.size, 2U) << file.path;
    }
}

TEST(ScanFiles, SpecialFilesAreLeftOut) {
    TempDir dir;
    dir.write("plain", "p");
    ASSERT_EQ(::mkfifo((dir / "fifo").c_str(), 0644), 0);
    dir.symlink("to-fifo", dir / "fifo");

    EXPECT_EQ(paths(scan({dir.path()}, true).files), std::vector<std::string>{dir / "plain"});
    auto unfollowed = paths(scan({dir.path()}, false).files);
    std::sort(unfollowed.begin(), unfollowed.end());
    EXPECT_EQ(unfollowed, (std::vector<std::string>{dir / "plain", dir / "to-fifo"}));
    EXPECT_TRUE(scan({dir / "fifo"}).files.empty());
}

TEST(ScanFiles, ModifiedTimeAroundTheEpoch) {
    struct Case {
        timespec time;
        std::optional<std::uint64_t> modified;
    };
    const Case cases[] = {
        {{-1, 0}, std::nullopt},          // 1969-12-31 23:59:59
        {{-1, 999'999'999}, std::nullopt},  // 1969-12-31 23:59:59.999999999
        {{-86400 * 365, 0}, std::nullopt},
        {{0, 0}, 0},
        {{1, 999'000'000}, 1},
        {{4'102'444'800, 0}, 4'102'444'800},  // 2100
    };
    TempDir dir;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.time.tv_sec);
        const std::string file = dir.write("f", "x");
        const timespec times[2] = {c.time, c.time};
        ASSERT_EQ(::utimensat(AT_FDCWD, file.c_str(), times, 0), 0);
        const auto output = scan({file});
        ASSERT_EQ(output.files.size(), 1U);
        EXPECT_EQ(output.files[0].modified, c.modified);
    }
}

TEST(ScanFiles, IllFormedNameKeepsItsRealBytes) {
    TempDir dir;
    const std::string real = dir.write("bad\xff\xfe.txt", "content");
    const auto output = scan({dir.path()});
    ASSERT_EQ(output.files.size(), 1U);
    EXPECT_EQ(output.files[0].path, dir / "bad\uFFFD\uFFFD.txt");
    EXPECT_EQ(output.files[0].os_path(), real);

    ScanOptions options;
    options.root_paths = {dir.path()};
    options.include_extensions = std::vector<std::string>{"TXT"};
    EXPECT_EQ(scan_files(options).value().files.size(), 1U);
}

TEST(ScanFiles, FiltersApplyWhileWalking) {
    TempDir dir;
    dir.write("big.jpg", std::string(2048, 'b'));
    dir.write("small.jpg", "s");
    dir.write("big.txt", std::string(2048, 't'));
    ScanOptions options;
    options.root_paths = {dir.path()};
    options.min_file_size = 1024;
    options.include_extensions = std::vector<std::string>{"JPG"};
    const auto output = scan_files(options);
    ASSERT_TRUE(output.ok());
    EXPECT_EQ(paths(output.value().files), std::vector<std::string>{dir / "big.jpg"});

    // The running count is of what the walk met, filtered or not; a root given twice is walked once.
    dir.write("sub/inner/deep.txt", "d");
    options.root_paths.push_back(dir.path());
    WalkCount count;
    ASSERT_TRUE(scan_files(options, {}, &count).ok());
    EXPECT_EQ(count.files.load(), 4U);
    EXPECT_EQ(count.folders.load(), 3U);
}

// Directories below the descriptor limit are read ahead and opened again on the way back;
// the order must not change, with or without a followed link on the way.
TEST(ScanFiles, DeepTreesKeepTheirOrder) {
    TempDir dir;
    std::string level = "outside";
    for (int depth = 0; depth < 80; ++depth) {
        for (const char* f : {"a", "m", "z", "k"}) dir.write(level + "/" + f, f);
        level += "/d";
    }
    dir.write("root/first", "1");
    dir.write("root/last", "2");
    dir.symlink("root/link", dir / "outside");

    for (const bool follow : {false, true}) {
        SCOPED_TRACE(follow);
        const auto output = scan({dir / "root", dir / "outside"}, follow);
        EXPECT_TRUE(output.errors.empty());
        std::vector<std::string> expected = reference(dir / "root", follow);
        if (!follow) {
            for (const auto& p : reference(dir / "outside")) expected.push_back(p);
        }
        // Followed, the files are met first through the link, and listed there under their own path.
        const std::string through = dir / "root/link/";
        for (auto& p : expected) {
            if (follow && p.starts_with(through)) p = dir / "outside/" + p.substr(through.size());
        }
        EXPECT_EQ(paths(output.files), expected);
        EXPECT_EQ(output.files.size(), follow ? 322U : 323U);
    }
}

TEST(ScanFiles, TenThousandLevelsWithFewDescriptors) {
    // In memory when we can: removing 10,000 nested folders on a disk with discard takes long.
    TempDir dir(::access("/dev/shm", W_OK) == 0 ? "/dev/shm" : "");
    constexpr int depth = 10'000;
    int fd = ::open(dir.path().c_str(), O_RDONLY | O_DIRECTORY);
    for (int i = 0; i < depth; ++i) {
        ASSERT_EQ(::mkdirat(fd, "d", 0755), 0);
        const int child = ::openat(fd, "d", O_RDONLY | O_DIRECTORY);
        ::close(fd);
        fd = child;
        ASSERT_GE(fd, 0);
    }
    const int file = ::openat(fd, "leaf.txt", O_WRONLY | O_CREAT, 0644);
    ASSERT_EQ(::write(file, "leaf", 4), 4);
    ::close(file);
    ::close(fd);

    rlimit saved{};
    ::getrlimit(RLIMIT_NOFILE, &saved);
    const std::size_t before = open_descriptor_count();
    rlimit low = saved;
    low.rlim_cur = std::min<rlim_t>(saved.rlim_cur, before + 48);
    ::setrlimit(RLIMIT_NOFILE, &low);
    const auto output = scan({dir.path()});
    ::setrlimit(RLIMIT_NOFILE, &saved);

    EXPECT_TRUE(output.errors.empty()) << output.errors.front().message;
    ASSERT_EQ(output.files.size(), 1U);
    std::string expected = dir.path();
    for (int i = 0; i < depth; ++i) expected += "/d";
    EXPECT_EQ(output.files[0].path, expected + "/leaf.txt");
    EXPECT_EQ(output.files[0].size, 4U);
    EXPECT_EQ(open_descriptor_count(), before);
}

TEST(ScanFiles, UnreadableFoldersAreProblemsNotFailures) {
    TempDir dir;
    dir.write("ok.txt", "ok");
    dir.write("locked/secret.txt", "s");
    dir.write("closed/inner/file", "f");
    dir.write("listonly/seen.txt", "l");
    ::chmod((dir / "locked").c_str(), 0);
    ::chmod((dir / "closed").c_str(), 0);
    // Listed but not searchable: its entries' metadata cannot be read.
    ::chmod((dir / "listonly").c_str(), 0444);

    const auto text = testing::run_unprivileged([&] {
        std::string out;
        log::init("warn", log::ColorChoice::Never);
        log::set_sink([&](std::string_view line) { out += "log" + std::string(line.substr(line.find(']') + 1)); });
        const auto result = scan_files(ScanOptions{{dir.path()}, {}, {}, {}, false});
        if (!result.ok()) return "failed: " + result.error().display_text();
        for (const auto& f : result.value().files) out += "file " + f.path + "\n";
        for (const auto& e : result.value().errors) out += "error " + e.path + " | " + e.message + "\n";
        // A root the user cannot reach fails the whole scan.
        const auto unreachable = scan_files(ScanOptions{{dir / "closed/inner"}, {}, {}, {}, false});
        out += unreachable.ok() ? std::string("unreachable ok\n") : unreachable.error().display_text() + "\n";
        return out;
    });
    if (!text) GTEST_SKIP() << "cannot run as an unprivileged user here";

    std::vector<std::string> lines;
    for (std::size_t start = 0, end; (end = text->find('\n', start)) != std::string::npos; start = end + 1) {
        lines.push_back(text->substr(start, end - start));
    }
    std::sort(lines.begin(), lines.end());
    const std::vector<std::string> expected = {
        "Path not found: " + dir / "closed/inner",
        "error " + dir / "closed" + " | IO error for operation on " + dir / "closed" + ": Permission denied (os error 13)",
        "error " + dir / "locked" + " | IO error for operation on " + dir / "locked" + ": Permission denied (os error 13)",
        "file " + dir / "ok.txt",
        "log Error processing entry: IO error: IO error for operation on " + dir / "listonly/seen.txt" +
            ": Permission denied (os error 13)",
    };
    EXPECT_EQ(lines, expected);
}

// The walk reads the metadata of a directory's entries in batches through io_uring where the
// kernel allows it; with it turned off, one fstatat per entry. The list must not change: order,
// sizes, times, kinds and problems alike, also where deep trees close and reopen folders.
TEST(ScanFiles, SameListWithOrWithoutIoUring) {
    TempDir dir;
    for (int i = 0; i < 150; ++i) dir.write("wide/f" + std::to_string(i), std::string(static_cast<std::size_t>(i), 'w'));
    for (int i = 0; i < 20; ++i) dir.mkdir("wide/d" + std::to_string(i));
    dir.write("wide/d3/inner", "i");
    std::string level = "deep";
    for (int depth = 0; depth < 45; ++depth) {
        for (const char* f : {"a", "m", "z"}) dir.write(level + "/" + f, level);
        level += "/d";
    }
    dir.symlink("wide/to-file", dir / "wide/f7");
    dir.symlink("wide/to-deep", dir / "deep");
    dir.symlink("wide/dangling", dir / "nowhere");
    ASSERT_EQ(::mkfifo((dir / "wide/fifo").c_str(), 0644), 0);
    dir.write("wide/bad\xff", "raw");

    const auto describe = [](const ScanFilesOutput& output) {
        std::vector<std::string> out;
        for (const auto& f : output.files) {
            out.push_back(f.path + " " + std::to_string(f.size) + " " + std::to_string(f.modified.value_or(0)) +
                          (f.kind == FileKind::Link ? " link" : "") + (f.os_path_bytes ? " raw " + *f.os_path_bytes : ""));
        }
        for (const auto& e : output.errors) out.push_back("error " + e.path + " " + e.message);
        return out;
    };
    for (const bool follow : {false, true}) {
        SCOPED_TRACE(follow);
        ::setenv("PAIRWICK_IO_URING", "off", 1);
        const auto plain = describe(scan({dir.path()}, follow));
        ::unsetenv("PAIRWICK_IO_URING");
        const auto batched = describe(scan({dir.path()}, follow));
        EXPECT_GT(plain.size(), 280U);
        EXPECT_EQ(batched, plain);
    }
}

TEST(GroupBySize, KeepsSharedSizesInInputOrder) {
    auto make = [](std::string path, std::uint64_t size) {
        FileInfo f;
        f.path = std::move(path);
        f.size = size;
        return f;
    };
    LogCapture capture;
    const auto groups = group_by_size({make("/a", 10), make("/b", 20), make("/c", 10), make("/e1", 0), make("/e2", 0)});
    ASSERT_EQ(groups.size(), 2U);
    EXPECT_EQ(paths(groups.at(10)), (std::vector<std::string>{"/a", "/c"}));
    EXPECT_EQ(paths(groups.at(0)), (std::vector<std::string>{"/e1", "/e2"}));
    EXPECT_TRUE(capture.has_message("Grouped files by size: 2 size groups with potential duplicates"));

    EXPECT_TRUE(group_by_size({}).empty());
}

// The candidate list the scan hashes: group_by_size's groups one after another, each file with its
// place in the walk's list. The order decides the order of hashing problems in the result.
// Unfollowed links are never candidates, not even beside a file of their size.
TEST(SizedCandidates, SameOrderAsTheSizeGroupsWithWalkPositions) {
    std::vector<FileInfo> files;
    std::map<std::uint64_t, int> files_of_size;
    for (int i = 0; i < 3000; ++i) {
        FileInfo f;
        f.path = "/f" + std::to_string(i);
        f.size = static_cast<std::uint64_t>((i * 7919) % 1400);  // sizes met once, twice and more
        if (i % 5 == 0) f.kind = FileKind::Link;
        if (f.kind == FileKind::Regular) ++files_of_size[f.size];
        files.push_back(f);
    }
    std::size_t shared = 0;
    for (const auto& [size, count] : files_of_size) shared += count > 1 ? static_cast<std::size_t>(count) : 0;
    std::vector<std::string> expected;
    for (const auto& [size, group] : group_by_size(files)) {
        for (const auto& f : group) expected.push_back(f.path);
    }
    const auto candidates = sized_candidates(files);
    EXPECT_EQ(paths(candidates.files), expected);
    EXPECT_EQ(candidates.files.size(), shared);
    for (const auto& f : candidates.files) EXPECT_EQ(f.kind, FileKind::Regular) << f.path;
    ASSERT_EQ(candidates.positions.size(), candidates.files.size());
    for (std::size_t i = 0; i < candidates.files.size(); ++i) {
        EXPECT_EQ(files[candidates.positions[i]].path, candidates.files[i].path);
    }
    EXPECT_TRUE(sized_candidates({}).files.empty());
}

}  // namespace
}  // namespace pairwick
