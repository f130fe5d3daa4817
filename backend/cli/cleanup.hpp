// pairwick-cli's cleanup of what a scan found: in each group the keep rule and the protected
// folders pick the copy that stays, and every other copy outside the protected folders is
// deleted, trashed, linked or cloned through the same commands the window calls, with the same
// checks. Each group is reported as soon as it is done, a line per file.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "cli/cli_options.hpp"
#include "records.hpp"

namespace pairwick::cli {

struct CleanupTally {
    std::uint64_t done = 0;    // files acted on (a dry run: that would be)
    std::uint64_t failed = 0;  // files left as they were, each with its reason
    std::uint64_t bytes = 0;   // the sizes of the files acted on
    bool stopped = false;      // `stop` was set before every group was done
    bool quit = false;         // the answer to a group's question was to stop there
};

// Asks which files of a group stay: a flag per file, or none to stop the cleanup there. Only a
// group with a copy the cleanup could act on is asked about.
using ChooseKept = std::function<std::optional<std::vector<bool>>(const DuplicateGroup&)>;

// Goes through the groups in order, acting on a batch of groups at a time; `print` gets each
// group's report (without its final newline) once its batch is done. `stop` is read before each
// group: once set, the batch gathered so far and every later group are left alone. A dry run
// changes nothing. With `choose`, each group is asked about and acted on before the next.
[[nodiscard]] CleanupTally clean_up(const CliRequest& request, const ScanResult& result,
                                    const std::function<void(std::string_view)>& print, const std::atomic<bool>& stop,
                                    const ChooseKept& choose = {});

// What a cleanup is about to do, for the question before it: the files and bytes it would act
// on and the folders holding most of them.
struct CleanupPreview {
    std::uint64_t files = 0;
    std::uint64_t bytes = 0;
    std::vector<std::pair<std::string, std::uint64_t>> folders;  // os path, files; most first, at most 3
};
[[nodiscard]] CleanupPreview preview_cleanup(const CliRequest& request, const ScanResult& result);
// How many groups have a copy the cleanup would act on: the groups -d asks about.
[[nodiscard]] std::size_t groups_to_ask(const CliRequest& request, const ScanResult& result);

// The summary and the question, ending in "Go ahead? [y/N] ":
//   This will permanently delete 1,848 files (2.3 GiB); each group keeps one copy.
//   Folders most affected:
//     1,200 files in /home/me/Pictures
[[nodiscard]] std::string confirmation_text(const CliRequest& request, const CleanupPreview& preview);
// "y" or "yes" in any case, around blanks; anything else, an empty line included, is no.
[[nodiscard]] bool is_yes(std::string_view answer);

// The last line: "2 files deleted (28 B, 28 bytes), 0 failed", or for a dry run
// "Dry run: 2 files would be deleted (28 B, 28 bytes); nothing was changed".
[[nodiscard]] std::string cleanup_summary(const CliRequest& request, const CleanupTally& tally);

// The listing's summary line, counting the copies beyond the kept ones that a cleanup with
// this request would act on (not empty files, nor copies in a trash, a snapshot or read-only).
[[nodiscard]] std::string listing_summary(const CliRequest& request, const ScanResult& result);

// "delete", "trash", "link" or "clone".
[[nodiscard]] std::string_view verb_of(const CliRequest& request);

// What a cleanup would do with each file, in group order, for a dry run's records.
struct PlannedFile {
    std::size_t group = 0;             // from 1
    const FileInfo* file = nullptr;
    const FileInfo* kept = nullptr;    // the copy it is compared with; set when it is acted on
    std::string_view action;           // "keep", "protect", "skip", or the verb
    std::string_view reason;           // for "skip": "empty file", "in the trash", ...
};
[[nodiscard]] std::vector<PlannedFile> planned_files(const CliRequest& request, const ScanResult& result);

}  // namespace pairwick::cli
