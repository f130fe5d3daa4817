// Acting on the file the scan saw and nothing else: a folder on the way swapped for a link by
// another user, a root given as a link, a followed link out of the root, a writer holding the
// copy open, and copies of different owners or permissions offered for a hard link.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <functional>

#include <fmt/format.h>

#include "actions/hiding.hpp"
#include "commands/delete_command.hpp"
#include "commands/replace_command.hpp"
#include "support.hpp"

namespace pairwick {
namespace {

namespace fs = std::filesystem;
using testing::read_file;
using testing::TempTree;

enum class Action { Delete, Trash, Link };

const char* name_of(Action action) {
    switch (action) {
    case Action::Delete: return "delete";
    case Action::Trash: return "trash";
    case Action::Link: return "link";
    }
    return "";
}

FileIdentity identity_at(const fs::path& path) {
    struct stat st {};
    ::lstat(path.c_str(), &st);
    return identity_of(st);
}

// What the page (or the CLI) sends for `path` with `keep` staying, as the walk saw both now.
ShownFile shown(const fs::path& path, const fs::path& keep) {
    struct stat st {};
    ::lstat(path.c_str(), &st);
    return ShownFile{static_cast<std::uint64_t>(st.st_size), static_cast<std::uint64_t>(st.st_mtim.tv_sec), keep.string(),
                     identity_of(st), identity_at(keep)};
}

ScannedRoot root_at(const fs::path& path) {
    struct stat st {};
    ::stat(path.c_str(), &st);
    return ScannedRoot{path.string(), identity_of(st)};
}

// The reason the action gave for `path`, or "" when it was done.
std::string act(Action action, const fs::path& path, const ShownFile& entry, const std::vector<ScannedRoot>& roots) {
    const std::map<std::string, ShownFile> verify{{path.string(), entry}};
    std::vector<DeleteFailure> failed;
    if (action == Action::Link) {
        failed = replace_files(ReplaceRequest{{path.string()}, actions::LinkKind::HardLink, verify, {}, roots}).failed;
    } else {
        failed = delete_files(DeleteRequest{{path.string()}, action == Action::Trash, verify, {}, roots}).failed;
    }
    return failed.empty() ? "" : failed[0].reason;
}

// A plain user made for the test and removed after it; none where useradd cannot run.
class SecondUser {
public:
    SecondUser() {
        if (::geteuid() != 0 || std::system("command -v useradd >/dev/null 2>&1") != 0) return;
        name_ = fmt::format("pwk{}", ::getpid() % 100000);
        if (std::system(fmt::format("useradd -M -N -s /usr/sbin/nologin {} >/dev/null 2>&1", name_).c_str()) != 0) {
            name_.clear();
            return;
        }
        const passwd* user = ::getpwnam(name_.c_str());
        if (user == nullptr) return;
        uid_ = user->pw_uid;
        gid_ = user->pw_gid;
    }
    ~SecondUser() {
        if (!name_.empty()) (void)std::system(fmt::format("userdel {} >/dev/null 2>&1", name_).c_str());
    }
    SecondUser(const SecondUser&) = delete;
    SecondUser& operator=(const SecondUser&) = delete;

    [[nodiscard]] bool ready() const { return uid_ != 0; }

    // Runs `work` as this user in folder `at`; true when it succeeded.
    [[nodiscard]] bool run_in(const fs::path& at, const std::function<bool()>& work) const {
        const int folder = ::open(at.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        const pid_t child = ::fork();
        if (child == 0) {
            const bool ok = ::fchdir(folder) == 0 && ::setgroups(0, nullptr) == 0 && ::setgid(gid_) == 0 &&
                            ::setuid(uid_) == 0 && work();
            ::_exit(ok ? 0 : 1);
        }
        ::close(folder);
        int status = 0;
        ::waitpid(child, &status, 0);
        return WIFEXITED(status) && WEXITSTATUS(status) == 0;
    }

private:
    std::string name_;
    uid_t uid_ = 0;
    gid_t gid_ = 0;
};

// Another user who can write a scanned folder swaps a subfolder for a link to the victim's home
// after the scan. Reached from its root, the path is refused at the link; sent with identities
// but no roots (an older caller's path), the file found through the link is not the one the
// walk saw. Either way the victim's file stays as it was, never deleted, trashed or linked.
TEST(ScannedFile, AFolderSwappedForALinkByAnotherUserRedirectsNothing) {
    const SecondUser attacker;
    if (!attacker.ready()) GTEST_SKIP() << "no second user: needs root and useradd";
    for (const Action action : {Action::Delete, Action::Trash, Action::Link}) {
        for (const bool with_roots : {true, false}) {
            SCOPED_TRACE(fmt::format("{}, {}", name_of(action), with_roots ? "from its root" : "by its path"));
            const TempTree tree;
            fs::permissions(tree.path(), fs::perms::all);
            const auto shared = tree.dir("shared");
            fs::permissions(shared, fs::perms::all);
            const auto copy = tree.write("shared/sub/.profile", "PATH=/usr/bin\n");
            const auto keep = tree.write("shared/keep/.profile", "PATH=/usr/bin\n");
            const auto victim = tree.write("victim/.profile", "PATH=/usr/bin\n");
            fs::permissions(copy.parent_path(), fs::perms::all);
            const FileIdentity victim_was = identity_at(victim);
            const ShownFile entry = shown(copy, keep);
            const std::vector<ScannedRoot> roots = with_roots ? std::vector{root_at(shared)} : std::vector<ScannedRoot>{};

            ASSERT_TRUE(attacker.run_in(shared, [&] {
                return ::rename("sub", "sub.old") == 0 && ::symlink(victim.parent_path().c_str(), "sub") == 0;
            }));

            EXPECT_EQ(act(action, copy, entry, roots),
                      with_roots ? "A folder on the way to this path is a link" : "Not the file the scan found");
            EXPECT_EQ(identity_at(victim), victim_was);
            EXPECT_EQ(read_file(victim), "PATH=/usr/bin\n");
            EXPECT_EQ(fs::hard_link_count(victim), 1U);
            EXPECT_EQ(read_file(shared / "sub.old" / ".profile"), "PATH=/usr/bin\n");
        }
    }
}

// A root given as a link is resolved once, as the scan did: its files are acted on beneath it.
// Pointed elsewhere after the scan, it is no longer the folder the scan saw.
TEST(ScannedFile, ARootGivenAsALinkIsTheFolderTheScanSaw) {
    for (const bool retargeted : {false, true}) {
        SCOPED_TRACE(retargeted ? "link pointed elsewhere" : "link as scanned");
        const TempTree tree;
        tree.write("real/a/f", "same");
        tree.write("real/b/f", "same");
        tree.write("other/a/f", "same");
        tree.write("other/b/f", "same");
        const auto root = tree.path() / "root";
        fs::create_directory_symlink(tree.path() / "real", root);
        const auto copy = root / "a" / "f";
        const ShownFile entry = shown(copy, root / "b" / "f");
        const std::vector roots{root_at(root)};
        if (retargeted) {
            fs::remove(root);
            fs::create_directory_symlink(tree.path() / "other", root);
        }
        EXPECT_EQ(act(Action::Delete, copy, entry, roots), retargeted ? "Not the file the scan found" : "");
        EXPECT_EQ(fs::exists(tree.path() / "real/a/f"), retargeted);
        EXPECT_TRUE(fs::exists(tree.path() / "other/a/f"));
    }
}

// With links followed, a copy listed through a link to a folder outside the root is never acted
// on there: the cleanup stays inside the chosen folder.
TEST(ScannedFile, AFollowedLinkOutOfTheRootIsNeverActedThrough) {
    const TempTree tree;
    const auto inside = tree.write("dl/in/f", "data");
    const auto outside = tree.write("dl/out/d/f", "data");
    fs::create_directory_symlink(outside.parent_path(), tree.path() / "dl/in/link");
    const auto listed = tree.path() / "dl/in/link/f";
    ShownFile entry = shown(listed, inside);
    entry.identity = identity_at(outside);  // the walk saw the file the link leads to
    for (const Action action : {Action::Delete, Action::Trash, Action::Link}) {
        SCOPED_TRACE(name_of(action));
        EXPECT_EQ(act(action, listed, entry, {root_at(tree.path() / "dl/in")}), "A folder on the way to this path is a link");
        EXPECT_EQ(read_file(outside), "data");
        EXPECT_EQ(fs::hard_link_count(outside), 1U);
    }
}

// A program holding the copy open for writing would go on writing into an inode without a name:
// the copy is left alone. Closed again, the same request goes through.
TEST(ScannedFile, ACopyOpenForWritingIsLeftAlone) {
    for (const Action action : {Action::Delete, Action::Trash, Action::Link}) {
        SCOPED_TRACE(name_of(action));
        const TempTree tree;
        const auto copy = tree.write("a/log", "entries");
        const auto keep = tree.write("b/log", "entries");
        const ShownFile entry = shown(copy, keep);
        {
            std::ofstream writer(copy, std::ios::app);
            EXPECT_EQ(act(action, copy, entry, {root_at(tree.path())}), "Open for writing by another program");
            EXPECT_EQ(identity_at(copy), *entry.identity);
        }
        EXPECT_EQ(act(action, copy, entry, {root_at(tree.path())}), "");
        EXPECT_EQ(read_file(keep), "entries");
    }
}

// One inode carries one owner, group, mode and ACL: a hard link between copies that differ in any
// of them would hand one path the other's.
TEST(ScannedFile, HardLinksOnlyBetweenCopiesOfOneOwnerAndMode) {
    if (::geteuid() != 0) GTEST_SKIP() << "changing a file's owner needs root";
    const bool have_setfacl = std::system("command -v setfacl >/dev/null 2>&1") == 0;
    const std::vector<std::pair<std::string, std::function<void(const fs::path&)>>> differences = {
        {"owner", [](const fs::path& p) { ASSERT_EQ(::chown(p.c_str(), 4242, static_cast<gid_t>(-1)), 0); }},
        {"group", [](const fs::path& p) { ASSERT_EQ(::chown(p.c_str(), static_cast<uid_t>(-1), 4242), 0); }},
        {"mode", [](const fs::path& p) { fs::permissions(p, fs::perms::owner_read | fs::perms::owner_write); }},
        {"acl", [&](const fs::path& p) {
             if (have_setfacl) (void)std::system(fmt::format("setfacl -m u:4242:rw '{}'", p.string()).c_str());
         }},
    };
    for (const auto& [what, differ] : differences) {
        if (what == "acl" && !have_setfacl) continue;
        SCOPED_TRACE(what);
        const TempTree tree;
        const auto copy = tree.write("a/f", "private");
        const auto keep = tree.write("b/f", "private");
        fs::permissions(copy, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read | fs::perms::others_read);
        fs::permissions(keep, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read | fs::perms::others_read);
        differ(copy);
        EXPECT_EQ(act(Action::Link, copy, shown(copy, keep), {}), "Different owner or permissions");
        EXPECT_EQ(fs::hard_link_count(copy), 1U);
    }
}

// An append-only folder takes new names but lets none go: nothing is made there that could not
// be removed again, and the copy stays as it was.
TEST(ScannedFile, AnAppendOnlyFolderIsLeftWithoutPrivateNames) {
    const TempTree tree;
    const auto copy = tree.write("a/f", "same");
    const auto keep = tree.write("b/f", "same");
    if (std::system(fmt::format("chattr +a '{}' 2>/dev/null", copy.parent_path().string()).c_str()) != 0) {
        GTEST_SKIP() << "no append-only folders here (needs root and chattr)";
    }
    for (const Action action : {Action::Delete, Action::Link}) {
        SCOPED_TRACE(name_of(action));
        EXPECT_EQ(act(action, copy, shown(copy, keep), {root_at(tree.path())}), "Operation not permitted (os error 1)");
        EXPECT_EQ(fs::hard_link_count(copy), 1U);
        for (const auto& entry : fs::directory_iterator(copy.parent_path())) {
            EXPECT_FALSE(actions::is_private_name(entry.path().filename().string())) << entry.path();
        }
    }
    (void)std::system(fmt::format("chattr -a '{}'", copy.parent_path().string()).c_str());
}

}  // namespace
}  // namespace pairwick
