// start_scan drives the engine step by step:
//   begin_scan -> "counting" -> scan_files (walk_progress while it walks; files already known to
//   be candidates hashed beside it) -> [checkpoint 1] -> "grouping" -> sized_candidates -> [checkpoint 2]
//   -> compare_ends (files no other shares first and last blocks with are settled) -> [checkpoint 3]
//   -> hash_files_parallel (progress reporter) -> [checkpoint 4]; with the fingerprint cache,
//   lookup -> settle_by_ends (compare_ends on what the cache does not know) -> [checkpoint 3]
//   -> hash_unknown (hash_files_parallel slice by slice) -> [checkpoint 4]
//   -> "finalizing" -> find_duplicates (-> groups_across_roots) -> find_folder_copies (from the
//   folders tallied before size grouping) -> mark_copy_locations -> make_scan_result -> "complete"
//   -> scan_finished -> end_scan
// The three endings close the scan in different orders: a finished or cancelled scan sends its
// closing event while the state is still held, a failed one frees the state first.
#include "commands/scan_command.hpp"

#include <malloc.h>

#include <algorithm>
#include <chrono>
#include <exception>
#include <optional>
#include <utility>
#include <vector>

#include "actions/copy_location.hpp"
#include "cache/fingerprint_cache.hpp"
#include "commands/walk_reporter.hpp"
#include "duplicates/across_roots.hpp"
#include "duplicates/duplicates.hpp"
#include "duplicates/folder_copies.hpp"
#include "hasher/disk_order.hpp"
#include "hasher/ends.hpp"
#include "log.hpp"
#include "scanner/scanner.hpp"
#include "wire_path.hpp"

namespace pairwick {

namespace {

// Runs one duplicate scan from admission to its closing event, shrinking the file list stage by
// stage. Ownership moves along with the list: walked files become candidates, then hash outcomes,
// then groups, so a count or tally needed later is taken before the move. Side results such as
// early digests are keyed by index and must be re-keyed when the list shrinks. AppState is shared
// with the thread that cancels: the scan polls cancel_requested between stages, and an admitted
// scan must reach end_scan whichever way it leaves. The event helpers swallow exceptions, so a
// listener that fails cannot change the outcome.
void send(EventEmitter& emitter, std::string_view event, std::string payload) noexcept {
    try {
        emitter.emit(event, std::move(payload));
    } catch (...) {
        // Events are fire-and-forget: a failed emission never changes the scan.
    }
}

// Must not throw: an exception here would reach the catch in start_scan and turn a finished scan
// into a failed one.
void send_result(EventEmitter& emitter, const ScanResult& result) noexcept {
    try {
        (void)emitter.emit_result(event::scan_finished, result);
    } catch (...) {
        // As for every event.
    }
}

// Runs inside the walk's callback and, through ProgressReporter::failed, inside the hashing steps,
// so an exception must stop here and not unwind through them.
void problem_met(EventEmitter& emitter, const ScanErrorEntry& problem) noexcept {
    try {
        emitter.scan_problem(problem);
    } catch (...) {
        // As for every event.
    }
}

// Whatever was collected up to the checkpoint is dropped. While the event goes out the state is
// still held, so a new scan cannot be admitted ahead of it.
Result<ScanResult> cancel_ending(EventEmitter& emitter, AppState& state) {
    send(emitter, event::scan_cancelled, "null");
    state.end_scan();
    return AppError::cancelled();
}

// Freeing the state before the event lets a listener start a new scan as soon as it hears
// scan_error. The payload is the error text encoded as a JSON string.
Result<ScanResult> failed_ending(const AppError& error, EventEmitter& emitter, AppState& state) {
    log::error(log::target::commands, "Scan failed: {}", error.display_text());
    state.end_scan();
    send(emitter, event::scan_error, dump_compact(Json(error.display_text())));
    return error;
}

// Gives one entry per root, in the order of the options; a root that does not decode from its wire
// form is used as it stands.
std::vector<std::string> os_roots(const ScanOptions& options) {
    std::vector<std::string> roots;
    for (const auto& root : options.root_paths) roots.push_back(from_wire_path(root).value_or(root));
    return roots;
}

// The digests taken beside the walk, by candidate index instead of walk position.
std::vector<KnownDigest> by_candidate(std::vector<KnownDigest> known, const std::vector<std::uint32_t>& positions,
                                      std::size_t walked) {
    // Marks walk positions that did not become candidates. It is the largest 32-bit value, so a
    // real candidate index must stay below it.
    constexpr auto NOT_A_CANDIDATE = ~std::uint32_t{0};
    std::vector<std::uint32_t> candidate_at(walked, NOT_A_CANDIDATE);
    // Inverts the list of positions. With positions {2, 5} and 7 walked files, slot 2 holds 0,
    // slot 5 holds 1 and the rest keep the marker; a digest at index 5 then moves to index 1, and
    // one at index 3 is dropped.
    for (std::size_t i = 0; i < positions.size(); ++i) candidate_at[positions[i]] = static_cast<std::uint32_t>(i);
    std::erase_if(known, [&](KnownDigest& file) {
        file.index = candidate_at[file.index];
        return file.index == NOT_A_CANDIDATE;
    });
    return known;
}

// Expects begin_scan to have admitted the scan already. Each return below frees the state, either
// through an ending helper or at the end; an exception leaves that to start_scan.
Result<ScanResult> run_admitted_scan(const ScanOptions& options, EventEmitter& emitter, AppState& state) {
    const auto started = std::chrono::steady_clock::now();
    std::vector<ScanErrorEntry> errors;

    emit_progress(emitter, 0, std::nullopt, ScanPhase::Counting);
    std::vector<KnownDigest> known;
    // Declared outside the block because the walk's output must outlive the reporter and the
    // hashing beside it; the empty value only stands until scan_files returns.
    Result<ScanFilesOutput> walked = ScanFilesOutput{};
    // A spinning disk reads best what is read in its order: nothing beside the walk.
    DiskMap disks;
    // Settled once, so the hashing beside the walk, the end comparison and the full hashing all
    // work from the same disk mode.
    const DiskMode disk_mode = settle_disk_mode(options.disk_mode, disks);
    // A null cache sends the scan down the uncached branch below, and the result then carries no
    // cache share.
    auto cache = options.use_cache ? cache::FingerprintCache::open_for_user() : nullptr;
    cache::WalkKeys walk_keys;
    {
        // With fingerprints remembered, most candidates will not be read at all: reading them
        // beside the walk would only read what the cache already knows.
        std::optional<HashingBesideWalk> beside;
        if (disk_mode == DiskMode::Ssd && (!cache || cache->empty())) beside.emplace(state.cancel_requested);
        WalkCount count;
        count.stop = &state.cancel_requested;  // a cancelled scan walks no further
        WalkReporter reporter(emitter, count);
        // The callback gets each file's position in the walk list. Digests and cache keys are both
        // recorded under that position and translated to candidate indexes once the size groups
        // are known.
        walked = scan_files(
            options,
            [&](const std::vector<FileInfo>& files, std::size_t position, const struct stat& metadata) {
                if (beside) beside->listed(files, position, metadata);
                if (cache) {
                    walk_keys.listed(position, metadata);
                    cache->prefetch(metadata, files[position]);
                }
            },
            &count, [&emitter](const ScanErrorEntry& problem) { problem_met(emitter, problem); });
        // The digests must be collected before the block ends and destroys the hasher. Their
        // indexes are still walk positions here.
        if (beside) known = beside->finish();
    }
    // The failure is tested before the cancel flag, so a walk that fails after a cancel request
    // ends as scan_error.
    if (!walked) return failed_ending(walked.error(), emitter, state);
    if (state.cancel_requested.load()) return cancel_ending(emitter, state);

    auto& walk = walked.value();
    for (auto& problem : walk.errors) errors.push_back(std::move(problem));
    std::vector<ScannedRoot> roots = std::move(walk.roots);
    // Read before the list is moved away below. It later sizes the re-keying table and is the file
    // count of the result.
    const std::uint64_t found = walk.files.size();
    log::info(log::target::commands, "Found {} files in scan", found);
    emit_progress(emitter, found, found, ScanPhase::Grouping);

    // Needs the full list: sized_candidates takes the files over and keeps just those in size
    // groups, while a folder's tally also has to count files that match nothing.
    const auto folders = tally_folders(walk.files, os_roots(options));
    auto sized = sized_candidates(std::move(walk.files));
    known = by_candidate(std::move(known), sized.positions, found);
    // Picked with the same positions as the candidates, so key i belongs to candidate i when both
    // go to lookup.
    auto candidate_keys = cache ? std::move(walk_keys).of_candidates(sized.positions) : std::vector<cache::FileKey>{};
    // Swapping with an empty vector gives the memory back at once; clear() would keep the capacity
    // through the hashing.
    std::vector<std::uint32_t>().swap(sized.positions);
    auto candidates = std::move(sized.files);
    // The size groups were thousands of small lists; hand their pages back before hashing.
    ::malloc_trim(0);
    const std::uint64_t candidate_count = candidates.size();
    std::uint64_t candidate_bytes = 0;
    for (const auto& file : candidates) candidate_bytes += file.size;
    log::info(log::target::commands, "{} files in size groups (potential duplicates)", candidate_count);
    if (state.cancel_requested.load()) return cancel_ending(emitter, state);

    std::vector<HashOutcome> outcomes;
    // Stays empty without a cache, which keeps "no cache used" apart from "cache used, nothing
    // found".
    std::optional<std::uint64_t> from_cache;
    if (cache) {
        auto looked = cache->lookup(std::move(candidates), std::move(candidate_keys));
        // Counts just the files the cache could not answer, so the byte progress measures real
        // reading while the file total remains the whole candidate count.
        std::uint64_t bytes_to_read = 0;
        for (const auto& file : looked.to_read) bytes_to_read += file.size;
        ProgressReporter reporter(emitter, state, candidate_count, wall_clock_ms, bytes_to_read);
        // The cache code chooses which files to compare and supplies the ends it has stored; this
        // wrapper adds the worker count, block size and disk mode.
        const cache::EndsStep ends = [disk_mode](std::vector<FileInfo> files, ProgressHook& progress,
                                                 const std::atomic<bool>& cancel, std::vector<KnownEnds> stored_ends) {
            return compare_ends(std::move(files), progress, cancel, hashing_workers(), ENDS_BLOCK, disk_mode,
                                std::move(stored_ends));
        };
        looked = cache::settle_by_ends(std::move(looked), reporter, state.cancel_requested, ends);
        // Has to come before the counts and failures are used, since a cancelled comparison may
        // have stopped part way.
        if (state.cancel_requested.load()) return cancel_ending(emitter, state);
        // From the cache: files found with their MD5, and those its stored ends settled unread.
        from_cache = looked.found.size() + looked.settled_unread;
        log::info(log::target::commands, "{} of {} files from the fingerprint cache", *from_cache, candidate_count);
        for (auto& failed : looked.failed) errors.push_back(ScanErrorEntry{failed.file.path, std::move(failed.error)});
        std::vector<HashOutcome>().swap(looked.failed);
        const cache::HashStep hash = [disk_mode](std::vector<FileInfo> files, ProgressHook& progress,
                                                 const std::atomic<bool>& cancel, std::vector<KnownDigest> digests,
                                                 std::vector<HeadStart> heads) {
            return hash_files_parallel(std::move(files), progress, cancel, std::move(digests), hashing_workers(),
                                       std::move(heads), disk_mode);
        };
        // Early digests exist here only if the cache was empty when the walk began. Their indexes
        // still refer to the candidate list, not to the shorter list left after the end
        // comparison.
        outcomes = cache::hash_unknown(*cache, std::move(looked), reporter, state.cancel_requested, std::move(known), hash);
    } else {
        ProgressReporter reporter(emitter, state, candidate_count, wall_clock_ms, candidate_bytes);
        auto ends = compare_ends(std::move(candidates), reporter, state.cancel_requested, hashing_workers(), ENDS_BLOCK,
                                 disk_mode);
        if (state.cancel_requested.load()) return cancel_ending(emitter, state);
        for (auto& failed : ends.failed) errors.push_back(ScanErrorEntry{failed.file.path, std::move(failed.error)});
        // Second re-keying, from candidate index to index among the kept files. If kept is {1, 4},
        // a digest for candidate 4 moves to index 1 and one for candidate 3 is dropped.
        known = by_candidate(std::move(known), ends.kept, candidate_count);
        std::vector<std::uint32_t>().swap(ends.kept);
        // Lets the hasher's count go on from the files already dealt with. Of 100 candidates with
        // 60 settled and 5 failed, hashing the other 35 starts after 65. The size of failed must
        // be read before the next line empties it.
        ProgressAfter after_ends(reporter, ends.settled + ends.failed.size());
        std::vector<HashOutcome>().swap(ends.failed);
        outcomes = hash_files_parallel(std::move(ends.files), after_ends, state.cancel_requested, std::move(known),
                                       hashing_workers(), std::move(ends.heads), disk_mode);
    }
    // Cancelled hashing can leave outcomes incomplete, so they must not reach the grouping.
    if (state.cancel_requested.load()) return cancel_ending(emitter, state);

    // Failed files join the problem list; the rest go on in outcome order.
    std::size_t kept = 0;
    // Compacts in place and keeps the order. For ok, failed, ok, the third outcome moves to slot 1
    // and the resize leaves two. The test on kept avoids moving an element onto itself.
    for (std::size_t i = 0; i < outcomes.size(); ++i) {
        if (!outcomes[i].ok()) {
            errors.push_back(ScanErrorEntry{outcomes[i].file.path, std::move(outcomes[i].error)});
        } else {
            if (kept != i) outcomes[kept] = std::move(outcomes[i]);
            ++kept;
        }
    }
    outcomes.resize(kept);
    std::vector<HashedFile> hashed = std::move(outcomes);
    log::info(log::target::commands, "{} files successfully hashed", hashed.size());
    emit_progress(emitter, candidate_count, candidate_count, ScanPhase::Finalizing);

    auto groups = find_duplicates(std::move(hashed));
    // Filtering comes first, so the folder copies, location marks and wasted-space total are all
    // worked out from the groups that remain.
    if (options.across_roots_only) groups = groups_across_roots(std::move(groups), os_roots(options));
    auto folder_copies = find_folder_copies(groups, folders);
    // Changes the groups in place, so it must run before they are moved into the result.
    actions::mark_copy_locations(groups);
    const auto elapsed = std::chrono::steady_clock::now() - started;
    const auto duration_ms = static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(elapsed).count());

    ScanResult result = make_scan_result(std::move(groups), found, std::move(errors), duration_ms);
    result.roots = std::move(roots);
    result.folder_copies = std::move(folder_copies);
    result.hard_link_sets = std::move(walk.hard_link_sets);
    if (from_cache) result.from_cache = CacheShare{*from_cache, candidate_count};
    log::info(log::target::commands, "Scan complete in {}ms: {} duplicate groups, {} wasted bytes", result.duration_ms,
              result.duplicate_groups.size(), result.total_wasted_space);

    // Goes back to the number of walked files; the hashing and finalizing events counted
    // candidates.
    emit_progress(emitter, found, found, ScanPhase::Complete);
    send_result(emitter, result);
    state.end_scan();
    return result;
}

}  // namespace

void emit_progress(EventEmitter& emitter, const ScanProgress& progress) {
    send(emitter, event::scan_progress, dump_compact(to_json(progress)));
}

void emit_progress(EventEmitter& emitter, std::uint64_t files_scanned, std::optional<std::uint64_t> files_total,
                   ScanPhase phase, std::optional<std::string> message) {
    // The two empty fields are the byte counts, which only ProgressReporter fills in.
    emit_progress(emitter, ScanProgress{files_scanned, files_total, phase, std::move(message), {}, {}});
}

// Whether bytes are counted is fixed here by the presence of a total, not by its value: a total of
// 0, as when nothing needs reading, still sends the byte fields.
ProgressReporter::ProgressReporter(EventEmitter& emitter, const AppState& state, std::uint64_t total, Clock now_ms,
                                   std::optional<std::uint64_t> bytes_total)
    : emitter_(emitter),
      state_(state),
      total_(total),
      now_ms_(std::move(now_ms)),
      counts_bytes_(bytes_total.has_value()),
      bytes_total_(bytes_total.value_or(0)) {}

void ProgressReporter::report(std::uint64_t processed) {
    std::uint64_t seen = processed_.load(std::memory_order_relaxed);
    // Raises the stored maximum without a lock. A failed exchange reloads seen, so the loop ends
    // once the stored count is at least this one: with 10 stored, 8 changes nothing and 12
    // replaces it.
    while (seen < processed && !processed_.compare_exchange_weak(seen, processed, std::memory_order_relaxed)) {
    }
    maybe_emit(processed);
}

void ProgressReporter::bytes_to_read(std::uint64_t total) {
    if (counts_bytes_) bytes_total_.store(total, std::memory_order_relaxed);
}

void ProgressReporter::bytes_read(std::uint64_t count) {
    if (!counts_bytes_) return;
    bytes_hashed_.fetch_add(count, std::memory_order_relaxed);
    // Bytes arrive in the middle of a file, so the report reuses the highest file count known.
    maybe_emit(processed_.load(std::memory_order_relaxed));
}

void ProgressReporter::failed(const FileInfo& file, const std::string& error) {
    problem_met(emitter_, ScanErrorEntry{file.path, error});
}

void ProgressReporter::maybe_emit(std::uint64_t processed) {
    // With the last event at 5000, a call at 5099 is dropped and one at 5100 goes out.
    const std::uint64_t now = now_ms_();
    // Unsigned wrap-around: a clock that steps back makes the difference huge, so it reports.
    if (now - last_emit_ms_.load() < PROGRESS_INTERVAL_MS) return;
    last_emit_ms_.store(now);
    // Workers may still report while they wind down; after a cancel request those reports no
    // longer become events.
    if (state_.cancel_requested.load()) return;
    ScanProgress progress{processed, total_, ScanPhase::Hashing, std::nullopt, {}, {}};
    if (counts_bytes_) {
        const std::uint64_t total = bytes_total_.load(std::memory_order_relaxed);
        // The total can be lowered by bytes_to_read after bytes were counted, so the count is
        // capped: 1200 read against a total of 1000 goes out as 1000 of 1000. The total is loaded
        // once so that both fields agree.
        progress.bytes_hashed = std::min(bytes_hashed_.load(std::memory_order_relaxed), total);
        progress.bytes_total = total;
    }
    emit_progress(emitter_, progress);
}

Result<ScanResult> start_scan(const ScanOptions& options, EventEmitter& emitter, AppState& state) {
    log::info(log::target::commands, "Starting scan with {} root {}", options.root_paths.size(),
              options.root_paths.size() == 1 ? "folder" : "folders");
    // The only gate: without an ID the call returns before any event and leaves the running scan's
    // state alone.
    const auto scan_id = state.begin_scan();
    if (!scan_id) return AppError::scan_in_progress();

    log::debug(log::target::commands, "Scan started with ID: {}", *scan_id);
    try {
        return run_admitted_scan(options, emitter, state);
    } catch (const std::exception& fault) {
        // Not a documented ending, but a stuck "scanning" state would refuse every later scan.
        return failed_ending(AppError::io_text(fault.what()), emitter, state);
    }
}

// Just raises the flag; the scan itself sends scan_cancelled at its next checkpoint. A request
// that arrives after the last checkpoint, once hashing is done, no longer stops the scan, which
// then ends as finished.
Result<std::monostate> cancel_scan(AppState& state) {
    log::info(log::target::commands, "Cancel scan requested");
    if (!state.is_scanning.load()) return AppError::no_active_scan();
    state.cancel_requested.store(true);
    return std::monostate{};
}

}  // namespace pairwick
