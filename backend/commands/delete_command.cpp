// Permanent deletion is unlink(2) on the exact path, so a link goes and its target stays.
// The trash is GIO's g_file_trash on a GFile made from the path text, without resolving
// links: it renames the item itself into the freedesktop trash of its mount (the home trash
// for the home's device, $topdir/.Trash-$UID elsewhere) and fails rather than deleting when
// no trash can take it.
#include "commands/delete_command.hpp"

#include <cerrno>
#include <memory>
#include <optional>

#include <gio/gio.h>
#include <sys/stat.h>
#include <unistd.h>

#include "app_error.hpp"
#include "log.hpp"

namespace pairwick {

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

// The C calls would silently cut the path at the first NUL and act on another file.
constexpr std::string_view NUL_IN_PATH = "file name contained an unexpected NUL byte";

bool has_nul(const std::string& path) { return path.find('\0') != std::string::npos; }

std::optional<std::string> remove_permanently(const std::string& path) {
    if (has_nul(path)) return std::string(NUL_IN_PATH);
    if (::unlink(path.c_str()) == 0) return std::nullopt;
    return os_error_text(errno);
}

std::string trash_failure(std::string_view description) {
    return std::string(TRASH_FAILED_PREFIX).append(description);
}

std::optional<std::string> move_to_trash(const std::string& path) {
    if (has_nul(path)) return trash_failure(NUL_IN_PATH);
    struct stat named {};
    if (::lstat(path.c_str(), &named) != 0) return trash_failure(fmt::format("{}: {}", path, os_error_text(errno)));

    const g_object_ptr<GFile> file(g_file_new_for_path(path.c_str()));
    // GFile tidies "." and ".." by text; if that names another item than the kernel found, stop.
    struct stat tidied {};
    const char* tidied_path = g_file_peek_path(file.get());
    if (tidied_path == nullptr || ::lstat(tidied_path, &tidied) != 0 || tidied.st_dev != named.st_dev ||
        tidied.st_ino != named.st_ino) {
        return trash_failure(fmt::format("{}: the path names another item once \"..\" is resolved", path));
    }

    GError* raw_error = nullptr;
    if (g_file_trash(file.get(), nullptr, &raw_error)) return std::nullopt;
    const g_error_ptr error(raw_error);
    return trash_failure(error ? error->message : "unknown error");
}

}  // namespace

DeleteResult delete_files(std::vector<std::string> file_paths, bool use_trash) {
    log::info(log::target::commands, "Delete requested for {} files (use_trash: {})", file_paths.size(), use_trash);
    DeleteResult result;
    for (auto& path : file_paths) {
        auto failure = use_trash ? move_to_trash(path) : remove_permanently(path);
        if (!failure) {
            log::debug(log::target::commands, "Deleted: {}", path);
            result.deleted.push_back(std::move(path));
        } else {
            log::warn(log::target::commands, "Failed to delete {}: {}", path, *failure);
            result.failed.push_back(DeleteFailure{std::move(path), std::move(*failure)});
        }
    }
    log::info(log::target::commands, "Delete complete: {} succeeded, {} failed", result.deleted.size(),
              result.failed.size());
    return result;
}

}  // namespace pairwick
