/*
 * Finds the folders that lost their last entry through a deletion and later moves chosen ones to
 * the trash. folders_left_empty climbs from each deleted path towards the scan roots and reports
 * path and identity, which EmptiedFolders keeps under a mutex. remove_empty_folders then looks up
 * each requested path there, so a folder has to be remembered before it can be removed. Both
 * halves read the disk through look_at, which takes identity and entries from one open descriptor.
 * A successful move forgets the folder, while a refused one stays remembered and can be requested
 * again.
 */
#include "commands/emptied_folders.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <set>

#include "actions/action_lock.hpp"
#include "actions/file_checks.hpp"
#include "actions/trash.hpp"
#include "app_error.hpp"
#include "log.hpp"
#include "scanner/utf8.hpp"
#include "wire_path.hpp"

namespace pairwick {

namespace {

// "/a/b" gives "/a" and "/a" gives "/", keeping the slash. A path with no slash gives an empty
// string, which folders_left_empty drops.
std::string parent_of(std::string_view path) {
    const auto slash = path.rfind('/');
    if (slash == std::string_view::npos) return {};
    return std::string(path.substr(0, slash == 0 ? 1 : slash));
}

// "/" itself stays as it is, since the loop stops at one character.
std::string without_trailing_slash(std::string path) {
    while (path.size() > 1 && path.back() == '/') path.pop_back();
    return path;
}

// The names in a folder opened as `fd` (taken over); none when it cannot be read.
std::optional<std::vector<std::string>> entries_of(int fd) {
    DIR* dir = ::fdopendir(fd);
    // fdopendir takes the descriptor over only when it succeeds; until then it has to be closed
    // here, and afterwards closedir does it.
    if (dir == nullptr) {
        ::close(fd);
        return std::nullopt;
    }
    std::vector<std::string> names;
    while (const dirent* entry = ::readdir(dir)) {
        const std::string_view name(entry->d_name);
        if (name != "." && name != "..") names.emplace_back(name);
    }
    ::closedir(dir);
    return names;
}

// The folder `name` in the folder open as `parent_fd`, as it is now: its identity and entries.
struct FolderNow {
    FileIdentity identity;
    std::vector<std::string> entries;
};
std::optional<FolderNow> look_at(int parent_fd, const std::string& name) {
    // Opening relative to the parent's descriptor keeps the look in that same parent even if a
    // folder higher up is renamed. O_NOFOLLOW makes a symbolic link in the folder's place fail
    // instead of leading elsewhere.
    const int fd = ::openat(parent_fd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return std::nullopt;
    struct stat st {};
    if (::fstat(fd, &st) != 0) {
        ::close(fd);
        return std::nullopt;
    }
    // entries_of owns the descriptor from here on, so the failure path below must not close it
    // again.
    auto entries = entries_of(fd);
    if (!entries) return std::nullopt;
    return FolderNow{identity_of(st), std::move(*entries)};
}

std::optional<FolderNow> look_at(const std::string& os_path) {
    auto parent = ParentDir::open(os_path);
    if (!parent) return std::nullopt;
    return look_at(parent->fd(), parent->name());
}

}  // namespace

std::vector<EmptiedFolder> folders_left_empty(const std::vector<std::string>& deleted,
                                              const std::vector<std::string>& os_roots) {
    std::set<std::string> roots;
    // The test below expects a slash right after the root's text, so a root given as "/data/"
    // would match nothing inside it unless it is cut to "/data".
    for (const auto& root : os_roots) roots.insert(without_trailing_slash(root));
    // Only folders the scan looked into, and never a scanned folder itself.
    const auto inside_a_root = [&](const std::string& folder) {
        for (const auto& root : roots) {
            // With root "/data", "/data/x" is inside, but "/data2/x" is not, because the character
            // after the prefix is "2". The root itself fails the length test. "/" needs its own
            // case as it already ends in the slash.
            const bool inside = root == "/" ? folder.size() > 1
                                            : folder.size() > root.size() && folder.starts_with(root) && folder[root.size()] == '/';
            if (inside) return true;
        }
        return false;
    };

    // Deepest first (then by path), so a folder is looked at after every folder inside it.
    std::set<std::pair<std::size_t, std::string>> waiting;  // (how shallow, folder)
    const auto wait_for = [&](std::string folder) {
        if (folder.empty()) return;
        const auto depth = static_cast<std::size_t>(std::count(folder.begin(), folder.end(), '/'));
        // The set sorts upwards, so the complement puts larger depths first: "/a/b/c" (3 slashes)
        // comes before "/a" (1). Being a set, it also merges the many files deleted from one
        // folder into a single visit.
        waiting.emplace(~depth, std::move(folder));
    };
    for (const auto& path : deleted) wait_for(parent_of(path));
    std::vector<EmptiedFolder> found;
    std::set<std::string> emptied;
    while (!waiting.empty()) {
        const auto deepest = waiting.begin();
        const std::string folder = deepest->second;
        waiting.erase(deepest);
        if (emptied.contains(folder) || !inside_a_root(folder)) continue;
        const auto now = look_at(folder);
        if (!now) continue;
        // Emptied folders are still on disk at this point, so their names are accepted as if gone:
        // "/r/a" holding only "b" counts as empty once "/r/a/b" is in the set. A folder with no
        // entries passes at once.
        const bool empty = std::all_of(now->entries.begin(), now->entries.end(), [&](const std::string& name) {
            return emptied.contains(folder + "/" + name);
        });
        if (!empty) continue;
        emptied.insert(folder);
        found.push_back({folder, now->identity});
        // The parent is shallower, so it sorts after every deeper folder still waiting. The climb
        // ends at a root, which inside_a_root turns away.
        wait_for(parent_of(folder));
    }
    return found;
}

void EmptiedFolders::remember(const std::vector<EmptiedFolder>& folders) {
    std::lock_guard guard(mutex_);
    // A path emptied a second time may be a new folder under the old name, so the latest identity
    // replaces the earlier one.
    for (const auto& folder : folders) folders_.insert_or_assign(folder.os_path, folder.identity);
}

std::optional<FileIdentity> EmptiedFolders::identity_of(const std::string& os_path) const {
    std::lock_guard guard(mutex_);
    const auto it = folders_.find(os_path);
    if (it == folders_.end()) return std::nullopt;
    return it->second;
}

void EmptiedFolders::forget(const std::string& os_path) {
    std::lock_guard guard(mutex_);
    folders_.erase(os_path);
}

Decoded<std::vector<std::string>> decode_remove_empty_folders_args(const nlohmann::json& args) {
    using List = std::vector<std::string>;
    const auto key = args.is_object() ? args.find("folders") : args.end();
    // Arguments that are not an object are reported the same way as an object without the key.
    if (!args.is_object() || key == args.end()) {
        return Decoded<List>::failure(missing_key_text(command::remove_empty_folders, "folders"));
    }
    auto folders = decode_string_list(*key);
    if (!folders.ok()) return Decoded<List>::failure(invalid_args_text("folders", command::remove_empty_folders, folders.error()));
    return folders;
}

RemoveFoldersResult remove_empty_folders(std::vector<std::string> folders, EmptiedFolders& emptied,
                                         const BatchProgress& progress) {
    log::info(log::target::commands, "Removal of {} emptied folders requested", folders.size());
    const actions::ActionLock one_at_a_time;
    // Innermost first: a folder that held only emptied folders is empty once they are gone.
    std::stable_sort(folders.begin(), folders.end(), [](const std::string& a, const std::string& b) {
        // "/r/a/b" (3 slashes) goes before "/r/a" (2); folders of equal depth keep the order of
        // the request.
        return std::count(a.begin(), a.end(), '/') > std::count(b.begin(), b.end(), '/');
    });
    RemoveFoldersResult result;
    actions::TrashMover mover;
    run_batch(
        folders, {"Removed", "remove"},
        [&](const std::string& path) -> std::optional<std::string> {
            const auto os_path = from_wire_path(path);
            // A path that cannot be converted and one that was never remembered get the same
            // refusal.
            const auto identity = os_path ? emptied.identity_of(*os_path) : std::nullopt;
            if (!identity) return std::string(NOT_EMPTIED);
            auto located = actions::locate(*os_path);
            if (const auto* failure = std::get_if<actions::CheckFailure>(&located)) {
                // An error number of 0 means the check itself refused, and its own reason is used.
                return failure->errnum != 0 ? os_error_text(failure->errnum) : failure->reason;
            }
            auto& folder = std::get<actions::CheckedFile>(located);
            // The same checks at the last moment, through the folder's own parent.
            const auto still_ours = [&]() -> std::optional<std::string> {
                const auto now = look_at(folder.parent.fd(), folder.parent.name());
                if (!now || now->identity != *identity) return std::string(NOT_THE_SAME_FOLDER);
                if (!now->entries.empty()) return std::string(NO_LONGER_EMPTY);
                return std::nullopt;
            };
            if (!S_ISDIR(folder.metadata.st_mode) || pairwick::identity_of(folder.metadata) != *identity) {
                return std::string(NOT_THE_SAME_FOLDER);
            }
            // Looked at right before the move: once moved, the folder is no longer where the look finds it.
            if (auto refused = still_ours()) return refused;
            auto moved = mover.move(folder, *os_path, utf8_lossy(*os_path), [] { return std::optional<std::string>(); });
            if (!moved.entry) return std::move(moved.failure);
            // Only after the move has succeeded; a second request for the same path, even later in
            // this batch, is then refused as not emptied.
            emptied.forget(*os_path);
            result.trashed.push_back(TrashedEntry{path, to_wire_path(*moved.entry)});
            return std::nullopt;
        },
        result.removed, result.failed, progress);
    // Undo puts them back in this order: outer folders first, so an inner one is not made again
    // on the way and then stands in its outer folder's place.
    std::reverse(result.trashed.begin(), result.trashed.end());
    log::info(log::target::commands, "Removal of emptied folders complete: {} removed, {} failed",
              result.removed.size(), result.failed.size());
    return result;
}

Json to_json(const RemoveFoldersResult& result) {
    // Started as an array so that an empty list is sent as [] and not as null.
    Json failed = Json::array();
    for (const auto& failure : result.failed) failed.push_back(to_json(failure));
    Json trashed = Json::array();
    for (const auto& item : result.trashed) trashed.push_back(Json{{"path", item.path}, {"entry", item.entry}});
    Json out = Json::object();
    out["removed"] = result.removed;
    out["failed"] = std::move(failed);
    out["trashed"] = std::move(trashed);
    return out;
}

}  // namespace pairwick
