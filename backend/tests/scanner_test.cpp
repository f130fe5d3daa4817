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
#include "scanner/skip_rules.hpp"
#include "test_support.hpp"

namespace pairwick {
namespace {

using testing::LogCapture;
using testing::TempDir;

// An independent recursive walk with readdir: the order the operating system lists.
// Followed links back to an ancestor are not entered.
void reference_walk(const std::string& dir, bool follow, std::vector<std::string>& out,
                    std::vector<std::pair<dev_t, ino_t>> ancestors = {}) {
    // Uses stat and not lstat, so a followed link is identified by the folder it leads to. This is
    // what makes a link back to an ancestor recognisable.
    struct stat self {};
    ASSERT_EQ(::stat(dir.c_str(), &self), 0);
    if (std::find(ancestors.begin(), ancestors.end(), std::pair{self.st_dev, self.st_ino}) != ancestors.end()) return;
    // The list is passed by value, so each branch holds only its own chain from the root, and a
    // folder reached along two branches is entered both times.
    ancestors.emplace_back(self.st_dev, self.st_ino);
    DIR* d = ::opendir(dir.c_str());
    ASSERT_NE(d, nullptr) << dir;
    while (const dirent* e = ::readdir(d)) {
        const std::string name = e->d_name;
        if (name == "." || name == "..") continue;
        const std::string path = dir + "/" + name;
        struct stat st {};
        ASSERT_EQ(::lstat(path.c_str(), &st), 0);
        // When following, a successful stat overwrites st with the target's data, so the checks
        // below classify the target. When not following, st still describes the link.
        if (S_ISLNK(st.st_mode) && follow && ::stat(path.c_str(), &st) != 0) continue;  // broken link
        if (S_ISDIR(st.st_mode)) {
            reference_walk(path, follow, out, ancestors);
        } else if (S_ISREG(st.st_mode) || S_ISLNK(st.st_mode)) {
            // An unfollowed link counts as a file, even one that points to a folder; pipes,
            // sockets and devices are dropped.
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

ScanFilesOutput scan(std::vector<std::string> roots, bool follow = false, bool hard_links = false) {
    ScanOptions options;
    options.root_paths = std::move(roots);
    options.follow_symlinks = follow;
    options.list_hard_links = hard_links;
    auto result = scan_files(options);
    EXPECT_TRUE(result.ok()) << result.error().display_text();
    return result.ok() ? std::move(result).value() : ScanFilesOutput{};
}

std::vector<std::string> paths(const std::vector<FileInfo>& files) {
    std::vector<std::string> out;
    for (const auto& f : files) out.push_back(f.path);
    return out;
}

// The pointer refers into output, so output must be a named object that outlives it. Null means
// the path was not listed.
const FileInfo* find(const ScanFilesOutput& output, const std::string& path) {
    for (const auto& f : output.files) {
        if (f.path == path) return &f;
    }
    return nullptr;
}

// Reading the folder takes a descriptor of its own, which is counted too, so the number only has
// meaning against another call.
std::size_t open_descriptor_count() {
    return static_cast<std::size_t>(std::distance(std::filesystem::directory_iterator("/proc/self/fd"), {}));
}

// Leading dots go, however many there are, while inner and trailing dots and spaces stay.
// Lower-casing follows the full Unicode rules: İ becomes two code points, and a capital sigma at
// the end of a word becomes ς, also before a trailing dot.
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
    // Passing none leaves that filter unset. A present but empty include list lets a.txt through
    // as well.
    const Exts none;
    // The minimum size is inclusive: 1024 passes and 1023 does not. The entry "." normalises to an
    // empty extension, which in the include list selects names without an extension but in the
    // exclude list does not remove them. A name such as .jpg has no extension, only the part after
    // the last dot counts, and exclusion beats inclusion.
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
        // Each file's content is its own relative path, which is where the size 9 of sub/x.bin
        // below comes from.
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
    // No separate bytes are kept when the name is valid UTF-8, as the path itself is then exact.
    EXPECT_FALSE(x->os_path_bytes);
}

TEST(ScanFiles, RootChecksAndRootTexts) {
    TempDir dir;
    dir.write("f.txt", "12345");
    dir.write("sub/g", "1");

    ScanOptions options;
    // One missing root fails the whole scan even though the other exists, and the error holds the
    // root text untouched, with its ./ and double slash.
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
    // The file system decides which of the two names is listed first, so the position to erase is
    // computed and not assumed.
    const auto a = std::find(whole.begin(), whole.end(), dir / "a.txt");
    const auto hard = std::find(whole.begin(), whole.end(), dir / "sub/hard.txt");
    whole.erase(std::max(a, hard));  // the later of the two hard-linked paths

    std::vector<std::string> sub_first = reference(dir / "sub");
    // a.txt given as a root first, then its hard link under sub is the same file
    std::vector<std::string> file_first = {dir / "a.txt"};
    for (const auto& p : sub_first) {
        if (p != dir / "sub/hard.txt") file_first.push_back(p);
    }

    // In the third case sub is walked first and meets the hard link, so a.txt is already known
    // when the parent root is walked, and the parent adds nothing. In the last case a.txt is taken
    // first and sub/hard.txt is dropped instead.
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

// Asked for, the other names of a hard-linked file are a set of their own, in walk order, while
// the file is still listed once; a file passed over by the filter forms no set.
TEST(ScanFiles, HardLinksAreGatheredAsSetsWhenAsked) {
    TempDir dir;
    dir.write("a.txt", "xx");
    dir.write("sub/b.txt", "xx");  // a copy, not a link
    dir.write("sub/small", "y");
    ASSERT_EQ(::link((dir / "a.txt").c_str(), (dir / "sub/hard.txt").c_str()), 0);
    ASSERT_EQ(::link((dir / "a.txt").c_str(), (dir / "third.txt").c_str()), 0);
    ASSERT_EQ(::link((dir / "sub/small").c_str(), (dir / "sub/small2").c_str()), 0);

    const auto without = scan({dir.path()});
    const auto with = scan({dir.path()}, false, true);
    EXPECT_TRUE(without.hard_link_sets.empty());
    EXPECT_EQ(paths(with.files), paths(without.files));

    // The names of each file in the order the walk meets them.
    const auto walk = reference(dir.path());
    std::vector<std::string> names_of_a;
    std::vector<std::string> names_of_small;
    for (const auto& p : walk) {
        if (p == dir / "sub/b.txt") continue;
        (p.find("small") != std::string::npos ? names_of_small : names_of_a).push_back(p);
    }
    ASSERT_EQ(with.hard_link_sets.size(), 2U);
    // Sets in the order their second names were met.
    const auto second = [&](const std::vector<std::string>& names) { return std::find(walk.begin(), walk.end(), names[1]); };
    const bool a_first = second(names_of_a) < second(names_of_small);
    const auto& set_of_a = with.hard_link_sets[a_first ? 0 : 1];
    const auto& set_of_small = with.hard_link_sets[a_first ? 1 : 0];
    EXPECT_EQ(paths(set_of_a.files), names_of_a);
    EXPECT_EQ(set_of_a.size, 2U);
    EXPECT_EQ(paths(set_of_small.files), names_of_small);
    const auto listed = paths(with.files);  // the first name met stays the file's one path
    EXPECT_EQ(std::count(listed.begin(), listed.end(), names_of_a[0]), 1);
    EXPECT_EQ(std::count(listed.begin(), listed.end(), names_of_a[1]), 0);

    // A name met twice is one name; a followed link to the file is no hard link of it.
    dir.symlink("via-link", dir / "a.txt");
    const auto twice = scan({dir / "a.txt", dir.path()}, true, true);
    ASSERT_EQ(twice.hard_link_sets.size(), 2U);
    for (const auto& set : twice.hard_link_sets) {
        auto names = paths(set.files);
        std::sort(names.begin(), names.end());
        auto expected = set.size == 2 ? names_of_a : names_of_small;
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(names, expected);
    }

    ScanOptions filtered;
    filtered.root_paths = {dir.path()};
    filtered.list_hard_links = true;
    filtered.min_file_size = 2;
    const auto sized = scan_files(filtered);
    ASSERT_TRUE(sized.ok());
    ASSERT_EQ(sized.value().hard_link_sets.size(), 1U);
    EXPECT_EQ(paths(sized.value().hard_link_sets[0].files), names_of_a);
}

// `source` bind-mounted over `target` (or, given a file system type, a fresh one of that type
// mounted there) for as long as it lives; `ok` is false when the mount failed.
struct TestMount {
    TestMount(const std::string& source, std::string target, const char* type = nullptr) : at(std::move(target)) {
        ok = ::mount(source.c_str(), at.c_str(), type, type == nullptr ? MS_BIND : 0, nullptr) == 0;
    }
    TestMount(const TestMount&) = delete;
    TestMount& operator=(const TestMount&) = delete;
    ~TestMount() {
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
    const TestMount mount(only, alias);
    if (!mount.ok) GTEST_SKIP() << "cannot bind-mount here: " << std::strerror(errno);
    EXPECT_EQ(scan({dir.path()}).files.size(), 1U);
    EXPECT_TRUE(scan({dir.path()}, false, true).hard_link_sets.empty());  // one file, but no hard link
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
        const TestMount mount(only, alias);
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
    const FileInfo* link = find(output, dir / "top/to-file");
    ASSERT_NE(link, nullptr);
    EXPECT_EQ(link->modified, 1000U);

    // A root that is a link is followed all the same.
    EXPECT_EQ(paths(scan({dir / "top/to-dir"}).files), std::vector<std::string>{dir / "top/to-dir/data.bin"});
}

TEST(ScanFiles, FollowedLinksDescendReportLoopsAndBrokenLinks) {
    TempDir dir;
    dir.write("outside/data.bin", std::string(100, 'd'));
    dir.write("root/sub/own.txt", "own");
    // Resolved from root/sub, so this leads back to root and closes a loop.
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
    // Copied before the erase below, which invalidates iterators from the erased place on.
    const std::string first_path = via_dir < via_link ? *via_dir : *via_link;
    expected.erase(std::max(via_dir, via_link));
    EXPECT_EQ(paths(output.files), expected);
    const FileInfo* data = find(output, first_path);
    ASSERT_NE(data, nullptr);
    EXPECT_EQ(data->size, 100U);

    std::vector<std::pair<std::string, std::string>> errors;
    for (const auto& e : output.errors) errors.emplace_back(e.path, e.message);
    // Errors come in an order that depends on the listing, so they are compared sorted.
    std::sort(errors.begin(), errors.end());
    const std::vector<std::pair<std::string, std::string>> expected_errors = {
        {root + "/broken", "IO error for operation on " + root + "/broken: No such file or directory (os error 2)"},
        {root + "/sub/back", "File system loop found: " + root + "/sub/back points to an ancestor " + root},
    };
    EXPECT_EQ(errors, expected_errors);
    // own.txt and data.bin are the two files, the broken link and the loop the two errors. Neither
    // error stops the scan.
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

    // Followed, the link resolves to the fifo and is left out with it; unfollowed, it is an entry
    // of its own.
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
    // Times before the epoch have no value, even one nanosecond before it: {-1, 999'999'999} is
    // -0.000000001 seconds and must not round to 0. Later fractions are cut off, so 1.999 gives 1.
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
        // Set after the write, since writing gives the file the current time again.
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
    // Two bad bytes give two replacement characters, while os_path() still yields the name that
    // opens the file.
    EXPECT_EQ(output.files[0].path, dir / "bad\uFFFD\uFFFD.txt");
    EXPECT_EQ(output.files[0].os_path(), real);

    ScanOptions options;
    options.root_paths = {dir.path()};
    // The extension itself is valid UTF-8, so it matches although the stem is not.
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
    // Three files in the top folder plus deep.txt make 4; the top folder, sub and inner make 3.
    // Walking the repeated root again would give 8 and 6.
    EXPECT_EQ(count.files.load(), 4U);
    EXPECT_EQ(count.folders.load(), 3U);
}

TEST(SkipRules, NamesAtAnyDepthGlobsAndPathsBelowTheRoot) {
    struct Case {
        std::vector<std::string> patterns;
        const char* path;
        bool skipped;
    };
    // Every path is below the root "/r".
    const Case cases[] = {
        {{"node_modules"}, "/r/a/b/node_modules", true},
        {{"node_modules"}, "/r/node_modules_old", false},
        {{"node_modules/"}, "/r/node_modules", true},
        {{"*.tmp"}, "/r/a/x.tmp", true},
        {{"cache?"}, "/r/cache1", true},
        {{"cache?"}, "/r/cache12", false},
        {{"**/Backup/**"}, "/r/a/b/Backup", true},
        {{"**/Backup/**"}, "/r/Backup", true},
        {{"**/Backup/**"}, "/r/a/Backups", false},
        {{"**/Backup/**"}, "/r/a/Backup.txt", false},
        {{"Pictures/backup*"}, "/r/Pictures/backup 2019", true},
        {{"Pictures/backup*"}, "/r/Pictures", false},
        {{"Pictures/backup*"}, "/r/old/Pictures/backup", false},  // anchored at the root
        {{"Pictures/*/raw"}, "/r/Pictures/2019/raw", true},
        {{"Pictures/*/raw"}, "/r/Pictures/2019/05/raw", false},  // "*" stays within one folder
        {{"a/**/z"}, "/r/a/z", true},
        {{"a/**/z"}, "/r/a/b/c/z", true},
        {{"./build"}, "/r/build", true},
        {{"r/build"}, "/r/build", false},  // the root's own name is not below it
        {{"/r/a/keep"}, "/r/a/keep", true},
        {{"/a/keep"}, "/r/a/keep", false},
        {{"", "/"}, "/r/a", false},
        {{"x", "*.iso"}, "/r/disk.iso", true},
    };
    for (const auto& c : cases) {
        ScanOptions options;
        options.skip_patterns = c.patterns;
        const SkipRules rules(options);
        const std::string_view path = c.path;
        EXPECT_EQ(rules.skips(path, 2, path.substr(path.rfind('/') + 1)), c.skipped) << c.patterns.front() << " " << path;
    }

    ScanOptions hidden;
    EXPECT_TRUE(SkipRules(hidden).empty());
    hidden.include_hidden = false;
    const SkipRules no_hidden(hidden);
    EXPECT_TRUE(no_hidden.skips("/r/.cache", 2, ".cache"));
    EXPECT_FALSE(no_hidden.skips("/r/a.b", 2, "a.b"));
    // Below the root "/", as "/" is walked.
    ScanOptions top;
    top.skip_patterns = {"etc/ssl"};
    EXPECT_TRUE(SkipRules(top).skips("/etc/ssl", 1, "ssl"));
}

TEST(ScanFiles, SkippedEntriesHiddenOnesAndLargeFilesAreLeftOut) {
    TempDir dir;
    dir.write("Pictures/a.jpg", "a");
    dir.write("Pictures/backup 2019/a.jpg", "a");
    dir.write("code/app/node_modules/lib/x.js", "x");
    dir.write("code/node_modules", "a file of that name");
    dir.write(".cache/thumb", "t");
    dir.write("code/.env", "e");
    dir.write("big.iso", std::string(5000, 'i'));
    dir.write("b.tmp", "b");
    ScanOptions options;
    options.root_paths = {dir.path(), dir / "code"};
    options.skip_patterns = {"node_modules", "Pictures/backup*", "*.tmp", "app"};
    options.include_hidden = false;
    options.max_file_size = 4999;
    const auto output = scan_files(options);
    ASSERT_TRUE(output.ok());
    EXPECT_EQ(paths(output.value().files), std::vector<std::string>{dir / "Pictures/a.jpg"});

    // Without them, every file is there again; a file exactly at the maximum stays.
    options.skip_patterns.clear();
    options.include_hidden = true;
    options.max_file_size = 5000;
    EXPECT_EQ(scan_files(options).value().files.size(), 8U);
}

// The walk reads metadata ahead for a run of entries; skipped ones must not shift what the
// others get, also across the refills of a long listing.
TEST(ScanFiles, SkippedEntriesLeaveTheOthersTheirOwnMetadata) {
    TempDir dir;
    for (std::size_t i = 0; i < 1500; ++i) {
        const std::string name = (i % 3 == 0 ? ".hidden-entry-" : "listed-entry-") + std::to_string(i);
        dir.write("wide/" + name, std::string(i, 'x'));
    }
    ScanOptions options;
    options.root_paths = {dir / "wide"};
    options.include_hidden = false;
    const auto output = scan_files(options);
    ASSERT_TRUE(output.ok());
    EXPECT_EQ(output.value().files.size(), 1000U);
    for (const auto& file : output.value().files) {
        EXPECT_EQ(std::to_string(file.size), file.path.substr(file.path.rfind('-') + 1)) << file.path;
    }
}

// A skipped folder is never opened: one its user cannot read raises no problem.
TEST(ScanFiles, ASkippedFolderIsNeverOpened) {
    TempDir dir;
    dir.write("ok.txt", "ok");
    dir.write("project/node_modules/pkg/index.js", "i");
    dir.write(".Trash-1000/files/old.txt", "o");
    ::chmod((dir / "project/node_modules").c_str(), 0);
    ::chmod((dir / ".Trash-1000").c_str(), 0);
    const auto text = testing::run_unprivileged([&] {
        ScanOptions options;
        options.root_paths = {dir.path()};
        options.skip_patterns = {"node_modules"};
        options.include_hidden = false;
        const auto result = scan_files(options);
        std::string out;
        if (!result.ok()) return out + "failed";
        for (const auto& f : result.value().files) out += "file " + f.path + "\n";
        for (const auto& e : result.value().errors) out += "error " + e.message + "\n";
        return out;
    });
    if (!text) GTEST_SKIP() << "cannot run as an unprivileged user here";
    EXPECT_EQ(*text, "file " + dir / "ok.txt" + "\n");
}

// Another file system mounted below a root is left out, folder and files, when asked.
TEST(ScanFiles, OneFileSystemStaysOnTheRootsDevice) {
    TempDir dir;
    dir.write("here.txt", "h");
    dir.mkdir("mounted");
    const TestMount mount("tmpfs", dir / "mounted", "tmpfs");
    if (!mount.ok) GTEST_SKIP() << "cannot mount a tmpfs here: " << std::strerror(errno);
    dir.write("mounted/there.txt", "t");
    dir.symlink("link", "mounted");
    ScanOptions options;
    options.root_paths = {dir.path()};
    EXPECT_EQ(scan_files(options).value().files.size(), 3U);  // the link is a file of its own
    options.one_file_system = true;
    options.follow_symlinks = true;
    EXPECT_EQ(paths(scan_files(options).value().files), std::vector<std::string>{dir / "here.txt"});
    // A root on another file system is walked: the rule is about what lies below a root.
    options.root_paths = {dir / "mounted"};
    EXPECT_EQ(paths(scan_files(options).value().files), std::vector<std::string>{dir / "mounted/there.txt"});
}

// A cancelled scan walks no further: the walk ends soon after the flag is raised, whatever is left.
TEST(ScanFiles, ARaisedStopEndsTheWalk) {
    TempDir dir;
    for (int folder = 0; folder < 10; ++folder) {
        for (int file = 0; file < 5; ++file) dir.write(std::to_string(folder) + "/" + std::to_string(file), "x");
    }
    ScanOptions options;
    options.root_paths = {dir.path(), dir.path() + "/3"};
    std::atomic<bool> stop{false};
    WalkCount count;
    count.stop = &stop;
    const auto output = scan_files(options, [&](const std::vector<FileInfo>&, std::size_t, const struct stat&) { stop = true; },
                                   &count);
    ASSERT_TRUE(output.ok());
    EXPECT_GE(output.value().files.size(), 1U);
    EXPECT_LT(output.value().files.size(), 10U);
    EXPECT_LT(count.files.load(), 10U);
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
        // Built step by step with relative calls, because the full path grows past 20,000
        // characters, more than Linux accepts as a path in one call.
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
    // Leaves room for roughly 48 more descriptors against 10,000 levels, so the walk cannot keep
    // each folder open on the way down. min keeps the soft limit from being raised.
    low.rlim_cur = std::min<rlim_t>(saved.rlim_cur, before + 48);
    ::setrlimit(RLIMIT_NOFILE, &low);
    // Only the scan runs under the low limit; the old one is restored before an assertion can
    // return early.
    const auto output = scan({dir.path()});
    ::setrlimit(RLIMIT_NOFILE, &saved);

    EXPECT_TRUE(output.errors.empty()) << output.errors.front().message;
    ASSERT_EQ(output.files.size(), 1U);
    std::string expected = dir.path();
    for (int i = 0; i < depth; ++i) expected += "/d";
    EXPECT_EQ(output.files[0].path, expected + "/leaf.txt");
    EXPECT_EQ(output.files[0].size, 4U);
    // Equal counts show that the walk closed the descriptors it opened.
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

    // The superuser is not held back by permission bits, so the scan has to run as another user.
    // The outcome comes back as text, one line per file, error or log message.
    const auto text = testing::run_unprivileged([&] {
        std::string out;
        log::init("warn", log::ColorChoice::Never);
        // Keeps only what follows the closing bracket, which drops the time stamp that would
        // differ on each run.
        log::set_sink([&](std::string_view line) { out += "log" + std::string(line.substr(line.find(']') + 1)); });
        const auto result = scan_files(ScanOptions{{dir.path()}, {}, {}, {}, false});
        if (!result.ok()) return "failed: " + result.error().display_text();
        for (const auto& f : result.value().files) out += "file " + f.path + "\n";
        for (const auto& e : result.value().errors) out += "error " + e.path + " | " + e.message + "\n";
        // A root the user cannot reach fails the whole scan.
        const auto unreachable = scan_files(ScanOptions{{dir / "closed/inner"}, {}, {}, {}, false});
        // closed has no permissions, so inner cannot be reached and is reported as not found, not
        // as permission denied.
        out += unreachable.ok() ? std::string("unreachable ok\n") : unreachable.error().display_text() + "\n";
        return out;
    });
    if (!text) GTEST_SKIP() << "cannot run as an unprivileged user here";

    std::vector<std::string> lines;
    for (std::size_t start = 0, end; (end = text->find('\n', start)) != std::string::npos; start = end + 1) {
        lines.push_back(text->substr(start, end - start));
    }
    std::sort(lines.begin(), lines.end());
    // The slash operator binds tighter than plus, so dir / "closed" is joined into a path before
    // the text is added. A folder that cannot be opened becomes an entry in errors, whereas
    // seen.txt, whose metadata cannot be read, appears only in the log.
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

// The walk reads the metadata of a run of a directory's entries ahead, in inode order, and
// reports them in the listing's order: each file must keep its own metadata and its place, also
// across runs, listing buffers and deep trees that close and reopen folders.
TEST(ScanFiles, MetadataReadAheadStaysWithItsEntry) {
    TempDir dir;
    for (int i = 0; i < 1500; ++i) dir.write("wide/f" + std::to_string(i), std::string(static_cast<std::size_t>(i % 97), 'w'));
    for (int i = 0; i < 20; ++i) dir.mkdir("wide/d" + std::to_string(i));
    dir.write("wide/d3/inner", "i");
    std::string level = "deep";
    for (int depth = 0; depth < 45; ++depth) {
        for (const char* f : {"a", "m", "z"}) dir.write(level + "/" + f, level + f);
        level += "/d";
    }
    dir.symlink("wide/to-file", dir / "wide/f7");
    dir.symlink("wide/to-deep", dir / "deep");
    dir.symlink("wide/dangling", dir / "nowhere");
    ASSERT_EQ(::mkfifo((dir / "wide/fifo").c_str(), 0644), 0);
    dir.write("wide/bad\xff", "raw");

    std::vector<std::string> listed;  // the direct entries of wide, as the file system lists them
    DIR* wide = ::opendir((dir / "wide").c_str());
    ASSERT_NE(wide, nullptr);
    while (const dirent* entry = ::readdir(wide)) listed.push_back(dir / "wide/" + std::string(entry->d_name));
    ::closedir(wide);

    for (const bool follow : {false, true}) {
        SCOPED_TRACE(follow);
        const auto output = scan({dir.path()}, follow);
        EXPECT_EQ(output.files.size(), 1500U + 1 + 1 + 135 + (follow ? 0 : 3));
        std::vector<std::string> reported;
        for (const auto& f : output.files) {
            struct stat st {};
            ASSERT_EQ((follow ? ::stat : ::lstat)(f.os_path().c_str(), &st), 0) << f.path;
            EXPECT_EQ(f.identity, identity_of(st)) << f.path;
            EXPECT_EQ(f.size, static_cast<std::uint64_t>(st.st_size)) << f.path;
            const std::string_view name = f.os_path();
            if (name.starts_with(dir / "wide/") && name.rfind('/') == (dir / "wide").size()) reported.push_back(f.os_path());
        }
        std::vector<std::string> expected = listed;
        std::erase_if(expected, [&](const std::string& name) { return std::find(reported.begin(), reported.end(), name) == reported.end(); });
        EXPECT_EQ(reported, expected);
        const std::vector<std::string> no_target{"error " + dir / "wide/dangling" + " | IO error for operation on " +
                                                 dir / "wide/dangling" + ": No such file or directory (os error 2)"};
        std::vector<std::string> errors;
        for (const auto& e : output.errors) errors.push_back("error " + e.path + " | " + e.message);
        EXPECT_EQ(errors, follow ? no_target : std::vector<std::string>{});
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
    // Size 20 occurs once and is dropped; size 0 is grouped like the others.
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
