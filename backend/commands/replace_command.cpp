// Paths arrive as wire paths and go back exactly as sent. The checks and the replacement live in
// actions/; this adapts them to the command.
#include "commands/replace_command.hpp"

#include <variant>

#include "actions/action_lock.hpp"
#include "actions/file_checks.hpp"
#include "actions/protection.hpp"
#include "actions/reach.hpp"
#include "actions/replace.hpp"
#include "app_error.hpp"
#include "commands/file_batch.hpp"
#include "log.hpp"
#include "wire_path.hpp"

namespace pairwick {

namespace {

// Serves the log line only; a kind other than HardLink reads as "clone".
std::string_view kind_name(actions::LinkKind kind) {
    return kind == actions::LinkKind::HardLink ? "hardlink" : "clone";
}

class Replacement {
public:
    // Keeps a reference to the request, which must outlive this object. The protected folders are
    // resolved once here and reused for each path of the batch.
    explicit Replacement(const ReplaceRequest& request)
        : request_(request), protected_(protected_folders_of(request.protected_folders)) {}

    // The failure reason, or none once the path names a link to its kept copy.
    [[nodiscard]] std::optional<std::string> replace(const std::string& path) const {
        const auto os_path = from_wire_path(path);
        if (!os_path) return std::string(NUL_IN_PATH);
        const auto shown = request_.verify.find(path);
        const auto record = shown == request_.verify.end() ? actions::ScanRecord{}
                                                            : scan_record_of(shown->second, *os_path, request_.roots);
        // A file that cannot be reached says so before anything about its entry.
        auto located = actions::locate(*os_path, record, roots_, &leftovers_);
        if (const auto* failure = std::get_if<actions::CheckFailure>(&located)) {
            return failure->errnum != 0 ? os_error_text(failure->errnum) : failure->reason;
        }
        auto& file = std::get<actions::CheckedFile>(located);
        if (protected_.covers(file)) return std::string(actions::IN_PROTECTED_FOLDER);
        if (shown == request_.verify.end()) return std::string(actions::NOT_IN_SCAN);
        if (!shown->second.keep) return std::string(actions::NO_KEPT_COPY);
        if (!record.keep) return std::string(actions::NO_IDENTICAL_COPY);
        return actions::replace_with_link(file, record, request_.kind, &roots_);
    }

private:
    const ReplaceRequest& request_;
    actions::ProtectedFolders protected_;
    mutable actions::Leftovers leftovers_;
    mutable actions::RootFolders roots_;
};

}  // namespace

ReplaceResult replace_files(ReplaceRequest request, const BatchProgress& progress) {
    log::info(log::target::commands, "Replace requested for {} files (kind: {})", request.file_paths.size(),
              kind_name(request.kind));
    // Declared before `replacement`, so it is destroyed after it: the checks, the replacements and
    // the clean-up of `replacement` all run under the lock.
    const actions::ActionLock one_at_a_time;
    const Replacement replacement(request);
    ReplaceResult result;
    run_batch(request.file_paths, {"Replaced", "replace"},
              [&](const std::string& path) { return replacement.replace(path); }, result.replaced, result.failed, progress);
    log::info(log::target::commands, "Replace complete: {} succeeded, {} failed", result.replaced.size(),
              result.failed.size());
    return result;
}

}  // namespace pairwick
