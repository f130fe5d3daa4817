// openat2(2) with RESOLVE_NO_SYMLINKS | RESOLVE_BENEATH does the whole walk in one call; where
// the kernel lacks it, or the path is longer than one call takes, each name is opened with
// O_NOFOLLOW from the folder before it.
#include "actions/reach.hpp"

#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>

namespace pairwick::actions {

namespace {

// O_PATH needs no read permission on the folder, and the descriptor still serves as a base for the
// *at calls.
constexpr int FOLDER = O_PATH | O_DIRECTORY | O_CLOEXEC;

std::string_view without_trailing_slashes(std::string_view path) {
    while (path.size() > 1 && path.back() == '/') path.remove_suffix(1);
    return path;
}

// What follows `root` in `path`, when `root` holds it: "" for the root itself.
std::optional<std::string_view> below(std::string_view path, std::string_view root) {
    root = without_trailing_slashes(root);
    if (root.empty() || !path.starts_with(root)) return std::nullopt;
    path.remove_prefix(root.size());
    if (root == "/") return path;
    if (path.empty()) return path;
    // The match must end at a slash: root "/data" holds "/data/a" (giving "a") but not
    // "/database/a".
    if (path.front() != '/') return std::nullopt;
    return path.substr(1);
}

bool is_link(int at, const std::string& name) {
    struct stat st {};
    return ::fstatat(at, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(st.st_mode);
}

int open_beneath(int root, const std::string& folder) {
    open_how how{};
    how.flags = FOLDER;
    // A link on the way fails with ELOOP and a path leaving the root with EXDEV; reach_parent
    // tells the two apart by errno.
    how.resolve = RESOLVE_NO_SYMLINKS | RESOLVE_BENEATH | RESOLVE_NO_MAGICLINKS;
    return static_cast<int>(::syscall(SYS_openat2, root, folder.c_str(), &how, sizeof how));
}

std::variant<ParentDir, Unreachable> walk(int root, std::string_view folder, std::string name) {
    // Works on a duplicate, because the result takes over its descriptor while the root's must
    // stay open for the next file.
    UniqueFd at(::fcntl(root, F_DUPFD_CLOEXEC, 0));
    while (at.get() >= 0 && !folder.empty()) {
        const auto slash = folder.find('/');
        const std::string part(folder.substr(0, slash));
        // Cuts one name per turn: "a//b" gives "a", "" and "b", and the empty part is skipped.
        folder.remove_prefix(slash == std::string_view::npos ? folder.size() : slash + 1);
        if (part.empty() || part == ".") continue;
        // Refused wherever it stands, with the error openat2 uses for a path that leaves its root.
        if (part == "..") return Unreachable{{}, EXDEV};
        UniqueFd next(::openat(at.get(), part.c_str(), FOLDER | O_NOFOLLOW));
        if (next.get() < 0) {
            // Saved before is_link, whose own system call may overwrite errno. The check is needed
            // because O_DIRECTORY reports a link and a plain file alike as ENOTDIR.
            const int errnum = errno;
            if (is_link(at.get(), part)) return Unreachable{std::string(LINK_IN_PATH), 0};
            return Unreachable{{}, errnum};
        }
        at = std::move(next);
    }
    if (at.get() < 0) return Unreachable{{}, errno};
    return ParentDir::adopt(at.release(), std::move(name));
}

}  // namespace

std::variant<ParentDir, Unreachable> RootFolders::reach_parent(const std::string& os_path,
                                                               const std::optional<std::string>& root,
                                                               const std::optional<FileIdentity>& root_identity) {
    const auto rest = root ? below(os_path, *root) : std::nullopt;
    // No root, a path outside it, or the root itself: there is nothing to walk beneath, so the
    // path is opened by its text.
    if (!rest || rest->empty()) {
        auto parent = ParentDir::open(os_path);
        if (!parent) return Unreachable{{}, errno};
        return std::move(*parent);
    }
    auto found = opened_.find(*root);
    if (found == opened_.end()) {
        // Resolved once, following a link given as the root itself, as the scan did.
        Opened opened{UniqueFd(open_any_length(*root, FOLDER)), {}, 0};
        struct stat st {};
        if (opened.fd.get() < 0 || ::fstat(opened.fd.get(), &st) != 0) {
            // The failure is stored too, so later files under this root get the same error without
            // another open.
            opened.errnum = errno;
        } else {
            opened.identity = identity_of(st);
        }
        found = opened_.emplace(*root, std::move(opened)).first;
    }
    const Opened& opened = found->second;
    if (opened.errnum != 0) return Unreachable{{}, opened.errnum};
    // A default FileIdentity counts as unknown and skips the comparison.
    if (root_identity && *root_identity != FileIdentity{} && *root_identity != opened.identity) {
        return Unreachable{std::string(NOT_SCANNED_FILE), 0};
    }

    // "a/b/c/" splits into folder "a/b" and name "c"; a lone "c" has an empty folder.
    std::string_view relative = without_trailing_slashes(*rest);
    const auto slash = relative.rfind('/');
    std::string name(slash == std::string_view::npos ? relative : relative.substr(slash + 1));
    const std::string_view folder = slash == std::string_view::npos ? std::string_view() : relative.substr(0, slash);
    if (name.empty() || name == "." || name == "..") return Unreachable{{}, EINVAL};
    // openat2 rejects an empty path, while walk with no names left simply returns a duplicate of
    // the root.
    if (folder.empty()) return walk(opened.fd.get(), folder, std::move(name));
    const int fd = open_beneath(opened.fd.get(), std::string(folder));
    if (fd >= 0) return ParentDir::adopt(fd, std::move(name));
    if (errno == ELOOP) return Unreachable{std::string(LINK_IN_PATH), 0};
    // These errors concern the call itself (absent, its struct or path too long, or barred, as
    // some system call filters answer with EPERM), so walking name by name may still work. Others,
    // such as ENOENT, are final.
    if (errno != ENOSYS && errno != E2BIG && errno != ENAMETOOLONG && errno != EPERM) return Unreachable{{}, errno};
    return walk(opened.fd.get(), folder, std::move(name));
}

}  // namespace pairwick::actions
