// Permanent deletion is unlink(2) of the exact entry, so a link goes and its target stays; past
// PATH_MAX it is unlinkat(2) from the entry's folder. A checked file is first hidden under a
// private name in its folder, and only then is its kept copy looked at (actions/hiding.hpp). The trash takes the entry from the folder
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
#include "actions/hiding.hpp"
#include "actions/lease.hpp"
#include "actions/reach.hpp"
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

    // Tests put their own look here, run right before the file is hidden or moved to the trash,
    // to change things at that moment.
    std::optional<std::string> before_hiding(const actions::CheckedFile& file) const {
        if (last_look_) return last_look_(file);
        return std::nullopt;
    }
    // The look at the kept copy once the file is out of reach (in the trash, or hidden under a
    // private name).
    static std::function<std::optional<std::string>()> kept_copy_look(const actions::CheckedFile& file) {
        return [&file]() -> std::optional<std::string> {
            if (auto failure = actions::kept_copy_stays(file)) return std::move(failure->reason);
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

        const ShownFile* shown = nullptr;
        if (request_.verify) {
            const auto found = request_.verify->find(path);
            if (found != request_.verify->end()) shown = &found->second;
        }
        const auto record = shown == nullptr ? actions::ScanRecord{} : scan_record_of(*shown, *os_path, request_.roots);
        // A file that cannot be reached says so before anything about its entry.
        auto located = actions::locate(*os_path, record, roots_, &leftovers_);
        if (const auto* failure = std::get_if<actions::CheckFailure>(&located)) {
            return failure->errnum != 0 ? failure_text(trash, display, failure->errnum) : failure->reason;
        }
        auto& file = std::get<actions::CheckedFile>(located);
        if (protected_.covers(file)) return std::string(actions::IN_PROTECTED_FOLDER);
        if (request_.verify) {
            if (shown == nullptr) return std::string(actions::NOT_IN_SCAN);
            if (const auto& keep = shown->keep) {
                // A copy in this very request may be gone by the time this file goes.
                if (requested_.contains(*keep)) return std::string(actions::KEPT_COPY_MARKED);
                if (!record.keep) return std::string(actions::NO_IDENTICAL_COPY);
            }
            if (auto failure = actions::check_surplus(file, record, &roots_)) return failure->reason;
        }
        // Held until the file is gone: a writer's open waits for it.
        auto lease = actions::hold_read_lease(file);
        if (const auto* refused = std::get_if<std::string_view>(&lease)) return std::string(*refused);
        if (auto refused = before_hiding(file)) return refused;
        if (trash) {
            auto moved = mover_.move(file, *os_path, display, kept_copy_look(file));
            if (!moved.entry) return std::move(moved.failure);
            trashed_.push_back(TrashedEntry{path, to_wire_path(*moved.entry)});
            return std::nullopt;
        }
        const auto* held = std::get_if<UniqueFd>(&lease);
        return actions::hide_and_remove(file, kept_copy_look(file), held != nullptr ? held->get() : -1);
    }

private:
    const DeleteRequest& request_;
    std::unordered_set<std::string> requested_;
    actions::ProtectedFolders protected_;
    TrashLastLook last_look_;
    actions::TrashMover mover_;
    actions::RootFolders roots_;
    actions::Leftovers leftovers_;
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
