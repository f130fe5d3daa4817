// Restoring follows the freedesktop.org trash layout that GIO writes: $trash/files/NAME holds the
// item and $trash/info/NAME.trashinfo its original path (URI-escaped; relative to the mount's top
// for a trash at the top of a mount) and deletion date (local time, seconds). The home trash and
// the trashes at the top of the original path's mount are searched; the newest entry for the path
// wins, so undoing a later deletion of the same path puts back the later file.
#include "actions/trash.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <memory>
#include <vector>

#include <fmt/format.h>
#include <gio/gio.h>

#include "app_error.hpp"

namespace pairwick::actions {

namespace {

struct GObjectUnref {
    void operator()(gpointer object) const { g_object_unref(object); }
};
template <class T>
using g_object_ptr = std::unique_ptr<T, GObjectUnref>;

struct GErrorFree {
    void operator()(GError* error) const { g_error_free(error); }
};
using g_error_ptr = std::unique_ptr<GError, GErrorFree>;

struct GFree {
    void operator()(gpointer memory) const { g_free(memory); }
};

std::string trash_failure(std::string_view description) {
    return std::string(TRASH_FAILED_PREFIX).append(description);
}

std::string parent_of(const std::string& path) {
    const auto slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

// The top of the mount that holds `path` (or would, for a path whose folders are gone): the
// highest folder above its nearest existing folder on the same device.
std::optional<std::string> mount_top(const std::string& path) {
    std::string at = parent_of(path);
    struct stat st {};
    while (::stat(at.c_str(), &st) != 0) {
        if (at == "/" || at == ".") return std::nullopt;
        at = parent_of(at);
    }
    for (;;) {
        if (at == "/") return at;
        const std::string up = parent_of(at);
        struct stat up_st {};
        if (::stat(up.c_str(), &up_st) != 0 || up_st.st_dev != st.st_dev) return at;
        at = up;
    }
}

struct TrashDir {
    std::string path;
    std::string top;  // relative original paths are relative to this; empty for the home trash
};

std::vector<TrashDir> trash_dirs_for(const std::string& path) {
    std::vector<TrashDir> dirs{{std::string(g_get_user_data_dir()) + "/Trash", {}}};
    if (const auto top = mount_top(path)) {
        const std::string base = *top == "/" ? std::string() : *top;
        dirs.push_back({fmt::format("{}/.Trash/{}", base, ::getuid()), *top});
        dirs.push_back({fmt::format("{}/.Trash-{}", base, ::getuid()), *top});
    }
    return dirs;
}

struct TrashEntry {
    std::string item;  // $trash/files/NAME
    std::string info;  // $trash/info/NAME.trashinfo
    std::string deleted_at;
};

std::optional<std::string> info_value(std::string_view text, std::string_view key) {
    while (!text.empty()) {
        const auto end = text.find('\n');
        const std::string_view line = text.substr(0, end);
        if (line.size() > key.size() && line.substr(0, key.size()) == key && line[key.size()] == '=') {
            return std::string(line.substr(key.size() + 1));
        }
        if (end == std::string_view::npos) break;
        text.remove_prefix(end + 1);
    }
    return std::nullopt;
}

std::string read_small_file(const std::string& path) {
    gchar* contents = nullptr;
    gsize length = 0;
    if (!g_file_get_contents(path.c_str(), &contents, &length, nullptr)) return {};
    const std::unique_ptr<char, GFree> owned(contents);
    return std::string(contents, length);
}

std::optional<std::string> original_path(const std::string& info_text, const TrashDir& dir) {
    const auto escaped = info_value(info_text, "Path");
    if (!escaped) return std::nullopt;
    const std::unique_ptr<char, GFree> raw(g_uri_unescape_string(escaped->c_str(), nullptr));
    if (!raw) return std::nullopt;
    std::string path(raw.get());
    if (!path.empty() && path.front() == '/') return path;
    if (dir.top.empty()) return std::nullopt;
    return (dir.top == "/" ? "" : dir.top) + "/" + path;
}

std::optional<TrashEntry> newest_entry_for(const std::string& path) {
    std::optional<TrashEntry> newest;
    for (const auto& dir : trash_dirs_for(path)) {
        const std::string info_dir = dir.path + "/info";
        const std::unique_ptr<DIR, int (*)(DIR*)> listing(::opendir(info_dir.c_str()), ::closedir);
        if (!listing) continue;
        constexpr std::string_view SUFFIX = ".trashinfo";
        while (const dirent* entry = ::readdir(listing.get())) {
            const std::string_view name = entry->d_name;
            if (name.size() <= SUFFIX.size() || name.substr(name.size() - SUFFIX.size()) != SUFFIX) continue;
            const std::string info = info_dir + "/" + std::string(name);
            const std::string text = read_small_file(info);
            if (original_path(text, dir) != path) continue;
            // ISO 8601 local times of one machine compare as text.
            std::string deleted_at = info_value(text, "DeletionDate").value_or("");
            if (newest && deleted_at < newest->deleted_at) continue;
            newest = TrashEntry{dir.path + "/files/" + std::string(name.substr(0, name.size() - SUFFIX.size())), info,
                                std::move(deleted_at)};
        }
    }
    return newest;
}

// rename(2) that never replaces an existing entry.
int rename_without_replacing(const std::string& from, const std::string& to) {
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return 0;
    if (errno != EINVAL && errno != ENOSYS) return -1;
    // File systems without the flag: check first; the window is the best they allow.
    struct stat st {};
    if (::lstat(to.c_str(), &st) == 0) {
        errno = EEXIST;
        return -1;
    }
    return ::rename(from.c_str(), to.c_str());
}

}  // namespace

std::optional<std::string> move_to_trash(const std::string& os_path, std::string_view display) {
    struct stat named {};
    if (::lstat(os_path.c_str(), &named) != 0) return trash_failure(fmt::format("{}: {}", display, os_error_text(errno)));

    const g_object_ptr<GFile> file(g_file_new_for_path(os_path.c_str()));
    // GFile tidies "." and ".." by text; if that names another item than the kernel found, stop.
    struct stat tidied {};
    const char* tidied_path = g_file_peek_path(file.get());
    if (tidied_path == nullptr || ::lstat(tidied_path, &tidied) != 0 || tidied.st_dev != named.st_dev ||
        tidied.st_ino != named.st_ino) {
        return trash_failure(fmt::format("{}: the path names another item once \"..\" is resolved", display));
    }

    GError* raw_error = nullptr;
    if (g_file_trash(file.get(), nullptr, &raw_error)) return std::nullopt;
    const g_error_ptr error(raw_error);
    return trash_failure(error ? error->message : "unknown error");
}

std::optional<std::string> restore_from_trash(const std::string& os_path) {
    if (os_path.empty() || os_path.front() != '/') return std::string(NOT_IN_TRASH);
    const auto entry = newest_entry_for(os_path);
    if (!entry) return std::string(NOT_IN_TRASH);
    struct stat existing {};
    if (::lstat(os_path.c_str(), &existing) == 0) return std::string(ALREADY_EXISTS);
    const std::string folder = parent_of(os_path);
    if (g_mkdir_with_parents(folder.c_str(), 0777) != 0) return os_error_text(errno);
    if (rename_without_replacing(entry->item, os_path) != 0) {
        return errno == EEXIST ? std::string(ALREADY_EXISTS) : os_error_text(errno);
    }
    ::unlink(entry->info.c_str());
    return std::nullopt;
}

}  // namespace pairwick::actions
