#include "cli/cleanup.hpp"

#include <algorithm>
#include <cctype>
#include <map>
#include <optional>
#include <variant>
#include <vector>

#include <fmt/format.h>

#include "actions/action_lock.hpp"
#include "actions/file_checks.hpp"
#include "actions/protection.hpp"
#include "cli/terminal_output.hpp"
#include "commands/delete_command.hpp"
#include "commands/replace_command.hpp"
#include "wire_path.hpp"

namespace pairwick::cli {

namespace {

// Groups are acted on in batches, one command call each: a call logs a line as it starts and
// ends, and a batch is small enough that the report keeps moving and Ctrl-C is heard soon.
constexpr std::uint64_t BATCH_FILES = 256;
// 1 GiB of target files. Whichever limit is reached first closes the batch.
constexpr std::uint64_t BATCH_BYTES = 1ULL << 30;

// How a file's line and the summary name the action.
struct Words {
    std::string_view done;  // "deleted"
    std::string_view verb;  // "delete"
    bool names_kept_copy;   // "linked: PATH -> KEPT"
};

// Delete and None share the last line, where only use_trash decides the wording.
Words words_for(const CliRequest& request) {
    switch (request.cleanup) {
    case Cleanup::Link: return {"linked", "link", true};
    case Cleanup::Clone: return {"cloned", "clone", true};
    case Cleanup::Delete:
    case Cleanup::None: break;
    }
    return request.use_trash ? Words{"trashed", "trash", false} : Words{"deleted", "delete", false};
}

// For each file, the position of the first of `folders` that holds it, NOT_PREFERRED for none.
// Folders are known by identity, however the file was reached.
std::vector<std::size_t> holders_of(const DuplicateGroup& group, const std::vector<actions::ProtectedFolders>& folders) {
    std::vector<std::size_t> holders(group.files.size(), actions::NOT_PREFERRED);
    if (folders.empty()) return holders;
    for (std::size_t i = 0; i < group.files.size(); ++i) {
        const auto located = actions::locate(group.files[i].os_path());
        // A file that cannot be reached now is in no folder that can be told; acting on it fails.
        const auto* file = std::get_if<actions::CheckedFile>(&located);
        for (std::size_t at = 0; file != nullptr && at < folders.size() && holders[i] == actions::NOT_PREFERRED; ++at) {
            if (folders[at].covers(*file)) holders[i] = at;
        }
    }
    return holders;
}

std::vector<bool> protection_of(const DuplicateGroup& group, const std::vector<actions::ProtectedFolders>& folders) {
    std::vector<bool> flags;
    for (const std::size_t holder : holders_of(group, folders)) flags.push_back(holder != actions::NOT_PREFERRED);
    return flags;
}

using Failures = std::map<std::string, std::string>;  // reason by wire path

// Why a file the cleanup leaves alone is left, in its "skipped: PATH (WHY)" line; empty for one
// that is acted on. The bulk cleanup never touches a copy in a trash or a snapshot, nor one on
// a read-only mount, nor an empty file (freeing nothing, it would only break whatever expects
// that file, like an `__init__.py`), nor a copy with other names elsewhere (removing it frees
// nothing).
std::string_view skip_reason(const FileInfo& file) {
    switch (file.location) {
    case CopyLocation::Trash: return "in the trash";
    case CopyLocation::Snapshot: return "in a snapshot";
    case CopyLocation::ReadOnly: return "read-only";
    case CopyLocation::Ordinary: break;
    }
    if (file.size == 0) return "empty file";
    return file.other_names ? "other names elsewhere: frees nothing" : "";
}

// A group with its kept copy picked and the files outside protected folders marked. A group
// whose copies are all in a trash or a snapshot keeps none and is left alone.
struct Plan {
    const DuplicateGroup* group = nullptr;
    std::vector<bool> shielded;
    std::optional<std::size_t> kept;
    std::vector<bool> preserved;  // per file: chosen to stay beside the kept copy (-d)
    std::vector<std::string_view> skipped;  // per file, as skip_reason
    std::uint64_t target_count = 0;
    std::uint64_t target_bytes = 0;

    [[nodiscard]] bool is_target(std::size_t i) const {
        return kept && i != kept && !preserved[i] && !shielded[i] && skipped[i].empty();
    }
};

class Cleaner {
public:
    Cleaner(const CliRequest& request, const std::vector<ScannedRoot>& roots)
        : request_(request), words_(words_for(request)), roots_(roots) {
        for (const auto& folder : request.protected_folders) protected_wire_.push_back(to_wire_path(folder));
        if (!request.protected_folders.empty()) protected_.emplace_back(request.protected_folders);
        for (const auto& folder : request.preferred_folders) preferred_.emplace_back(std::vector<std::string>{folder});
    }

    // `chosen`, when given, holds the files to keep: the kept copy is the first of them that can
    // stay, and every one of them stays.
    [[nodiscard]] Plan plan(const DuplicateGroup& group, const std::vector<bool>& chosen = {}) const {
        Plan out{&group, protection_of(group, protected_), std::nullopt, {}, {}, 0, 0};
        out.preserved = chosen.empty() ? std::vector<bool>(group.files.size(), false) : chosen;
        std::vector<bool> candidates = out.shielded;
        if (!chosen.empty()) {
            for (std::size_t i = 0; i < candidates.size(); ++i) candidates[i] = chosen[i] && actions::can_stay(group.files[i]);
        }
        const std::size_t kept = actions::kept_index(group.files, request_.keep, candidates, holders_of(group, preferred_));
        if (actions::can_stay(group.files[kept]) && (chosen.empty() || candidates[kept])) out.kept = kept;
        for (const auto& file : group.files) out.skipped.push_back(skip_reason(file));
        for (std::size_t i = 0; i < group.files.size(); ++i) {
            if (!out.is_target(i)) continue;
            ++out.target_count;
            out.target_bytes += group.files[i].size;
        }
        return out;
    }

    // Acts on every target of the plans in one command call and returns each group's report.
    [[nodiscard]] std::vector<std::string> carry_out(const std::vector<Plan>& plans, CleanupTally& tally) const {
        std::vector<std::string> targets;
        std::map<std::string, ShownFile> verify;
        for (const auto& plan : plans) {
            const auto& files = plan.group->files;
            if (plan.target_count == 0) continue;
            const FileInfo& kept = files[*plan.kept];
            const std::string kept_wire = to_wire_path(kept.os_path());
            for (std::size_t i = 0; i < files.size(); ++i) {
                if (!plan.is_target(i)) continue;
                auto wire = to_wire_path(files[i].os_path());
                verify.insert_or_assign(wire, ShownFile{files[i].size, files[i].modified, kept_wire, files[i].identity, kept.identity});
                targets.push_back(std::move(wire));
            }
        }
        const Failures failures = request_.dry_run || targets.empty() ? Failures{} : act(std::move(targets), std::move(verify));
        std::vector<std::string> reports;
        for (const auto& plan : plans) reports.push_back(report(plan, failures, tally));
        return reports;
    }

private:
    std::string report(const Plan& plan, const Failures& failures, CleanupTally& tally) const {
        const auto& group = *plan.group;
        std::string out = group_header(group);
        const std::string kept_text = plan.kept ? escape_for_terminal(group.files[*plan.kept].os_path()) : std::string();
        for (std::size_t i = 0; i < group.files.size(); ++i) {
            const auto& file = group.files[i];
            const std::string path = escape_for_terminal(file.os_path());
            if (i == plan.kept || plan.preserved[i]) {
                out += fmt::format("\nkept: {}", path);
                continue;
            }
            if (plan.shielded[i]) {
                out += fmt::format("\nprotected: {}", path);
                continue;
            }
            if (!plan.skipped[i].empty()) {
                out += fmt::format("\nskipped: {} ({})", path, plan.skipped[i]);
                continue;
            }
            if (!plan.is_target(i)) {
                out += fmt::format("\nskipped: {} (no copy stays)", path);
                continue;
            }
            const auto failure = failures.find(to_wire_path(file.os_path()));
            if (failure != failures.end()) {
                out += fmt::format("\nfailed: {}: {}", path, without_error_number(failure->second));
                ++tally.failed;
                continue;
            }
            out += request_.dry_run ? fmt::format("\nwould {}: {}", words_.verb, path)
                                    : fmt::format("\n{}: {}", words_.done, path);
            if (words_.names_kept_copy) out += fmt::format(" -> {}", kept_text);
            ++tally.done;
            tally.bytes += file.size;
        }
        return out + '\n';
    }

    Failures act(std::vector<std::string> paths, std::map<std::string, ShownFile> verify) const {
        std::vector<DeleteFailure> failed;
        if (request_.cleanup == Cleanup::Delete) {
            failed = delete_files(DeleteRequest{std::move(paths), request_.use_trash, std::move(verify), protected_wire_, roots_})
                         .failed;
        } else {
            const auto kind = request_.cleanup == Cleanup::Link ? actions::LinkKind::HardLink : actions::LinkKind::Clone;
            failed = replace_files(ReplaceRequest{std::move(paths), kind, std::move(verify), protected_wire_, roots_}).failed;
        }
        Failures out;
        for (auto& failure : failed) out.insert_or_assign(std::move(failure.path), std::move(failure.reason));
        return out;
    }

    const CliRequest& request_;
    Words words_;
    // Each file is reached from the longest of these that holds it, as the walk reached it.
    const std::vector<ScannedRoot>& roots_;
    std::vector<std::string> protected_wire_;
    std::vector<actions::ProtectedFolders> protected_;  // all of them as one, or none
    std::vector<actions::ProtectedFolders> preferred_;  // one a folder, in the order given
};

std::string files(std::uint64_t count) { return fmt::format("{} {}", count, count == 1 ? "file" : "files"); }

}  // namespace

CleanupTally clean_up(const CliRequest& request, const ScanResult& result,
                      const std::function<void(std::string_view)>& print, const std::atomic<bool>& stop,
                      const ChooseKept& choose) {
    const Cleaner cleaner(request, result.roots);
    CleanupTally tally;
    std::vector<Plan> batch;
    std::uint64_t batch_files = 0;
    std::uint64_t batch_bytes = 0;
    const auto flush = [&] {
        std::vector<std::string> reports;
        {
            const actions::ActionLock one_at_a_time;
            reports = cleaner.carry_out(batch, tally);
        }
        for (const auto& report : reports) print(report);
        batch.clear();
        batch_files = 0;
        batch_bytes = 0;
    };
    for (const auto& group : result.duplicate_groups) {
        if (stop.load()) {
            // What was gathered but not acted on yet stays as it is, like the groups after it.
            tally.stopped = true;
            return tally;
        }
        if (group.files.empty()) continue;
        if (choose) {
            // Asked group by group: each answer is acted on before the next question.
            Plan plan = cleaner.plan(group);
            if (plan.target_count == 0) {
                batch.push_back(std::move(plan));
                flush();
                continue;
            }
            const auto chosen = choose(group);
            if (!chosen) {
                tally.quit = true;
                return tally;
            }
            batch.push_back(cleaner.plan(group, *chosen));
            flush();
            continue;
        }
        batch.push_back(cleaner.plan(group));
        batch_files += batch.back().target_count;
        batch_bytes += batch.back().target_bytes;
        if (batch_files >= BATCH_FILES || batch_bytes >= BATCH_BYTES) flush();
    }
    if (!batch.empty()) flush();
    return tally;
}

std::size_t groups_to_ask(const CliRequest& request, const ScanResult& result) {
    const Cleaner cleaner(request, result.roots);
    return static_cast<std::size_t>(std::count_if(result.duplicate_groups.begin(), result.duplicate_groups.end(),
                                                  [&](const DuplicateGroup& group) {
                                                      return !group.files.empty() && cleaner.plan(group).target_count > 0;
                                                  }));
}

CleanupPreview preview_cleanup(const CliRequest& request, const ScanResult& result) {
    const Cleaner cleaner(request, result.roots);
    CleanupPreview preview;
    std::map<std::string, std::uint64_t> by_folder;
    for (const auto& group : result.duplicate_groups) {
        if (group.files.empty()) continue;
        const Plan plan = cleaner.plan(group);
        preview.files += plan.target_count;
        preview.bytes += plan.target_bytes;
        for (std::size_t i = 0; i < group.files.size(); ++i) {
            if (!plan.is_target(i)) continue;
            const std::string& path = group.files[i].os_path();
            const auto slash = path.rfind('/');
            ++by_folder[slash == std::string::npos ? std::string(".") : path.substr(0, slash == 0 ? 1 : slash)];
        }
    }
    preview.folders.assign(by_folder.begin(), by_folder.end());
    std::stable_sort(preview.folders.begin(), preview.folders.end(),
                     [](const auto& a, const auto& b) { return a.second > b.second; });
    if (preview.folders.size() > 3) preview.folders.resize(3);
    return preview;
}

// The text ends without a line break so that the answer is typed right after the question. Folder
// names are escaped because they may hold control characters.
std::string confirmation_text(const CliRequest& request, const CleanupPreview& preview) {
    const std::string amount = fmt::format("{} {} ({})", with_separators(preview.files), preview.files == 1 ? "file" : "files",
                                           human_bytes(preview.bytes));
    std::string out;
    switch (request.cleanup) {
    case Cleanup::Link: out = fmt::format("This will replace {} by hard links to the kept copies", amount); break;
    case Cleanup::Clone: out = fmt::format("This will replace {} by clones of the kept copies", amount); break;
    case Cleanup::Delete:
    case Cleanup::None:
        out = request.use_trash ? fmt::format("This will move {} to the trash", amount)
                                : fmt::format("This will permanently delete {}", amount);
        break;
    }
    out += "; each group keeps one copy.\nFolders most affected:\n";
    for (const auto& [folder, count] : preview.folders) {
        out += fmt::format("  {} {} in {}\n", with_separators(count), count == 1 ? "file" : "files", escape_for_terminal(folder));
    }
    return out + "Go ahead? [y/N] ";
}

// Anything but y or yes counts as no, including an empty answer, which matches the [y/N] in the
// prompt. " YES" with a line break after it is accepted, "yeah" is not. The casts to unsigned char
// are needed because the character functions are undefined for negative values.
bool is_yes(std::string_view answer) {
    while (!answer.empty() && std::isspace(static_cast<unsigned char>(answer.front())) != 0) answer.remove_prefix(1);
    while (!answer.empty() && std::isspace(static_cast<unsigned char>(answer.back())) != 0) answer.remove_suffix(1);
    std::string lower(answer);
    for (auto& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return lower == "y" || lower == "yes";
}

std::string cleanup_summary(const CliRequest& request, const CleanupTally& tally) {
    const Words words = words_for(request);
    const std::string_view bytes_word = tally.bytes == 1 ? "byte" : "bytes";
    if (request.dry_run) {
        return fmt::format("Dry run: {} would be {} ({}, {} {}); nothing was changed", files(tally.done), words.done,
                           human_bytes(tally.bytes), tally.bytes, bytes_word);
    }
    return fmt::format("{} {} ({}, {} {}), {} failed", files(tally.done), words.done, human_bytes(tally.bytes),
                       tally.bytes, bytes_word, tally.failed);
}

std::string listing_summary(const CliRequest& request, const ScanResult& result) {
    const auto preview = preview_cleanup(request, result);
    return scan_summary(result, preview.files, preview.bytes);
}

std::string_view verb_of(const CliRequest& request) { return words_for(request).verb; }

std::vector<PlannedFile> planned_files(const CliRequest& request, const ScanResult& result) {
    const Cleaner cleaner(request, result.roots);
    const Words words = words_for(request);
    std::vector<PlannedFile> out;
    std::size_t number = 0;
    for (const auto& group : result.duplicate_groups) {
        ++number;
        if (group.files.empty()) continue;
        const Plan plan = cleaner.plan(group);
        const FileInfo* kept = plan.kept ? &group.files[*plan.kept] : nullptr;
        for (std::size_t i = 0; i < group.files.size(); ++i) {
            PlannedFile file{number, &group.files[i], nullptr, words.verb, {}};
            if (i == plan.kept) {
                file.action = "keep";
            } else if (plan.shielded[i]) {
                file.action = "protect";
            } else if (!plan.skipped[i].empty()) {
                file.action = "skip";
                file.reason = plan.skipped[i];
            } else if (!plan.kept) {
                file.action = "skip";
                file.reason = "no copy stays";
            } else {
                file.kept = kept;
            }
            out.push_back(file);
        }
    }
    return out;
}

}  // namespace pairwick::cli
