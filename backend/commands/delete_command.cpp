// Permanent deletion is unlink(2) of the exact entry, so a link goes and its target stays; past
// PATH_MAX it is unlinkat(2) from the entry's folder. The trash takes the entry from the folder
// it was checked in (actions/trash.hpp), so it works past PATH_MAX too. One batch at a time
// across the user's processes (actions/action_lock.hpp).
// Paths arrive as wire paths (an escaped one stands for a name that is not valid UTF-8) and go
// back exactly as sent. The checks live in actions/; this adapts them to the command.
#include "commands/delete_command.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <optional>
#include <unordered_set>
#include <variant>

#include "actions/action_lock.hpp"
#include "actions/file_checks.hpp"
#include "actions/protection.hpp"
#include "commands/file_batch.hpp"
#include "app_error.hpp"
#include "log.hpp"
#include "long_path.hpp"
#include "scanner/utf8.hpp"
#include "wire_path.hpp"

namespace pairwick {

namespace {

std::string failure_text(bool use_trash, std::string_view display, int errnum) {
    const std::string text = os_error_text(errnum);
    return use_trash ? std::string(TRASH_FAILED_PREFIX) + fmt::format("{}: {}", display, text) : text;
}

std::optional<std::string> unlink_any_length(const std::string& os_path) {
    if (::unlink(os_path.c_str()) == 0) return std::nullopt;
    if (errno != ENAMETOOLONG) return os_error_text(errno);
    const auto parent = ParentDir::open(os_path);
    if (!parent) return os_error_text(errno);
    if (::unlinkat(parent->fd(), parent->name().c_str(), 0) == 0) return std::nullopt;
    return os_error_text(errno);
}

class Deletion {
public:
    Deletion(const DeleteRequest& request, TrashLastLook last_look)
        : request_(request),
          requested_(request.file_paths.begin(), request.file_paths.end()),
          protected_(protected_folders_of(request.protected_folders)),
          last_look_(std::move(last_look)) {}

    // Each file that went to the trash, with the item it became there, in request order.
    std::vector<TrashedEntry> take_trashed() { return std::move(trashed_); }

    // The look right before the move: the entry is still the checked one and the kept copy is
    // still there. Tests put their own here to change things at that moment.
    actions::LastLook last_look_at(const actions::CheckedFile& file) const {
        if (last_look_) return [this, &file] { return last_look_(file); };
        return [&file]() -> std::optional<std::string> {
            if (auto failure = actions::last_look(file)) return std::move(failure->reason);
            return std::nullopt;
        };
    }

    // The failure reason, or none once the file is gone (for the trash: where it went).
    std::optional<std::string> remove(const std::string& path) {
        const bool trash = request_.use_trash;
        const auto os_path = from_wire_path(path);
        if (!os_path) return trash ? std::string(TRASH_FAILED_PREFIX) + std::string(NUL_IN_PATH) : std::string(NUL_IN_PATH);
        const std::string display = utf8_lossy(*os_path);
        if (!trash && !request_.verify && protected_.empty()) return unlink_any_length(*os_path);

        auto located = actions::locate(*os_path);
        if (const auto* failure = std::get_if<actions::CheckFailure>(&located)) {
            return failure->errnum != 0 ? failure_text(trash, display, failure->errnum) : failure->reason;
        }
        auto& file = std::get<actions::CheckedFile>(located);
        if (protected_.covers(file)) return std::string(actions::IN_PROTECTED_FOLDER);
        if (request_.verify) {
            if (auto refused = check(path, *os_path, file)) return refused;
        }
        if (trash) {
            auto moved = mover_.move(file, *os_path, display, last_look_at(file));
            if (!moved.entry) return std::move(moved.failure);
            trashed_.push_back(TrashedEntry{path, to_wire_path(*moved.entry)});
            return std::nullopt;
        }
        if (request_.verify) {
            if (auto failure = actions::last_look(file)) return std::move(failure->reason);
        }
        if (::unlinkat(file.parent.fd(), file.parent.name().c_str(), 0) == 0) return std::nullopt;
        return os_error_text(errno);
    }

private:
    std::optional<std::string> check(const std::string& path, const std::string& os_path, actions::CheckedFile& file) const {
        const auto shown = request_.verify->find(path);
        if (shown == request_.verify->end()) return std::string(actions::NOT_IN_SCAN);
        const actions::ScanRecord record = scan_record_of(shown->second, os_path, request_.roots);
        if (const auto& keep = shown->second.keep) {
            // A copy in this very request may be gone by the time this file goes.
            if (requested_.contains(*keep)) return std::string(actions::KEPT_COPY_MARKED);
            if (!record.keep) return std::string(actions::NO_IDENTICAL_COPY);
        }
        if (auto failure = actions::check_surplus(file, record)) return failure->reason;
        return std::nullopt;
    }

    const DeleteRequest& request_;
    std::unordered_set<std::string> requested_;
    actions::ProtectedFolders protected_;
    TrashLastLook last_look_;
    actions::TrashMover mover_;
    std::vector<TrashedEntry> trashed_;
};

}  // namespace

DeleteResult delete_files(DeleteRequest request, const BatchProgress& progress, const TrashLastLook& last_look) {
    log::info(log::target::commands, "Delete requested for {} files (use_trash: {})", request.file_paths.size(),
              request.use_trash);
    const actions::ActionLock one_at_a_time;
    Deletion deletion(request, last_look);
    DeleteResult result;
    run_batch(request.file_paths, {"Deleted", "delete"}, [&](const std::string& path) { return deletion.remove(path); },
              result.deleted, result.failed, progress);
    result.trashed = deletion.take_trashed();
    log::info(log::target::commands, "Delete complete: {} succeeded, {} failed", result.deleted.size(),
              result.failed.size());
    return result;
}

DeleteResult delete_files(std::vector<std::string> file_paths, bool use_trash) {
    return delete_files(DeleteRequest{std::move(file_paths), use_trash, std::nullopt, {}});
}

}  // namespace pairwick
