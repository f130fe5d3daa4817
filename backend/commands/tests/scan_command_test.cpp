// start_scan's event sequences and settlements, cancel_scan, and the progress throttle.
#include <gtest/gtest.h>

#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "app_error.hpp"
#include "commands/scan_command.hpp"
#include "commands/walk_reporter.hpp"
#include "support.hpp"

namespace pairwick {
namespace {

using testing::LogCapture;
using testing::RecordingEmitter;
using testing::TempTree;
using Names = std::vector<std::string>;

// Runs real scans over temporary folders and checks the events they send, how they settle and what
// state they leave behind. A RecordingEmitter keeps each event with the scanning flag beside it,
// and its on_event hook lets a test act in the middle of a scan, to cancel it or to start a second
// one. AppState is shared by the scan, cancel_scan and the reporters, so tests read its flags
// before, during and after a run. The last tests drive the walk and hashing reporters directly, to
// pin their throttling without a scan around them.
ScanOptions options_for(const testing::fs::path& root) {
    ScanOptions options;
    options.root_paths = {root.string()};
    return options;
}

// Many same-size files, so hashing has work left when the first report arrives.
void write_candidates(const TempTree& tree, int count) {
    // The contents cycle through three letters at one size of 4096 bytes, so 60 files make one
    // size group with 20 copies of each content. Since none has a size of its own, each is a
    // candidate for hashing.
    for (int i = 0; i < count; ++i) tree.write("many/f" + std::to_string(i), std::string(4096, static_cast<char>('a' + i % 3)));
}

// The expected counts follow the tree: four files are walked, three share the size of 12 bytes and
// go on to hashing, and two of those are equal.
TEST(StartScan, FinishedScanSendsPhasesThenResultWhileStillScanning) {
    TempTree tree;
    tree.write("a/one.txt", "same content");
    tree.write("b/two.txt", "same content");
    tree.write("c/three.txt", "other conten");  // same size, other content
    tree.write("d/alone.txt", "x");
    AppState state;
    RecordingEmitter emitter(state);
    LogCapture logs;

    auto outcome = start_scan(options_for(tree.path()), emitter, state);

    ASSERT_TRUE(outcome.ok());
    const auto& result = outcome.value();
    ASSERT_EQ(result.duplicate_groups.size(), 1U);
    EXPECT_EQ(result.duplicate_groups[0].files.size(), 2U);
    EXPECT_EQ(result.total_files_scanned, 4U);
    // Only the redundant copy counts as waste: (2 - 1) * 12 bytes.
    EXPECT_EQ(result.total_wasted_space, 12U);

    const auto events = emitter.events();
    auto names = emitter.names();
    // Hashing reports are throttled: at least the first one, and all of them before "finalizing".
    ASSERT_GE(names.size(), 6U);
    // The number of hashing reports varies with timing, so the first is checked by its place and
    // the rest are erased before the exact comparison.
    EXPECT_EQ(names[2], "scan_progress:hashing");
    std::erase(names, "scan_progress:hashing");
    EXPECT_EQ(names, (Names{"scan_progress:counting", "scan_progress:grouping", "scan_progress:finalizing",
                            "scan_progress:complete", "scan_finished"}));

    EXPECT_EQ(events.front().payload, nlohmann::json::parse(R"({"filesScanned":0,"filesTotal":null,"currentPhase":"counting","message":null})"));
    EXPECT_EQ(events[1].payload, nlohmann::json::parse(R"({"filesScanned":4,"filesTotal":4,"currentPhase":"grouping","message":null})"));
    // alone.txt is the only file of its size, so from here until "complete" the total is the 3
    // candidates and not the 4 files walked.
    EXPECT_EQ(events[2].payload["filesTotal"], 3);
    const auto& finalizing = events[events.size() - 3].payload;
    EXPECT_EQ(finalizing, nlohmann::json::parse(R"({"filesScanned":3,"filesTotal":3,"currentPhase":"finalizing","message":null})"));
    // The closing phase goes back to counting the files walked, so the numbers rise from 3 to 4
    // after "finalizing".
    EXPECT_EQ(events[events.size() - 2].payload,
              nlohmann::json::parse(R"({"filesScanned":4,"filesTotal":4,"currentPhase":"complete","message":null})"));
    EXPECT_EQ(events.back().payload, nlohmann::json::parse(dump_compact(to_json(result))));
    // The flag is the one recorded with the event, so even scan_finished goes out before the state
    // is released. A failed scan does it the other way round.
    for (const auto& recorded : events) EXPECT_TRUE(recorded.scanning) << recorded.name;

    EXPECT_FALSE(state.is_scanning.load());
    EXPECT_FALSE(state.current_scan_id().has_value());
    EXPECT_TRUE(logs.has("INFO Starting scan with 1 root folder"));
    EXPECT_TRUE(logs.has("INFO Found 4 files in scan"));
    EXPECT_TRUE(logs.has("INFO 3 files in size groups (potential duplicates)"));
    EXPECT_TRUE(logs.has("INFO 3 files successfully hashed"));
    EXPECT_TRUE(logs.has(fmt::format("INFO Scan complete in {}ms: 1 duplicate groups, 12 wasted bytes", result.duration_ms)));
    const auto lines = logs.command_lines();
    EXPECT_TRUE(std::any_of(lines.begin(), lines.end(), [](const std::string& line) { return line.starts_with("DEBUG Scan started with ID: scan_"); }));
}

TEST(StartScan, WithoutSharedSizesNothingIsHashed) {
    TempTree tree;
    tree.write("a", "1");
    tree.write("b", "22");
    AppState state;
    RecordingEmitter emitter(state);

    auto outcome = start_scan(options_for(tree.path()), emitter, state);

    ASSERT_TRUE(outcome.ok());
    EXPECT_TRUE(outcome.value().duplicate_groups.empty());
    EXPECT_EQ(emitter.names(), (Names{"scan_progress:counting", "scan_progress:grouping", "scan_progress:finalizing",
                                      "scan_progress:complete", "scan_finished"}));
    // Sizes 1 and 2 leave no candidates. The finalizing phase is still sent, with a total of 0,
    // and the complete phase still counts both files.
    EXPECT_EQ(emitter.events()[2].payload["filesTotal"], 0);
    EXPECT_EQ(emitter.events()[3].payload["filesScanned"], 2);
}

// Across roots only, a group counts when its copies lie under two roots; a file belongs to the
// longest root that holds it, so a root inside another is a folder of its own.
TEST(StartScan, AcrossRootsOnlyDropsGroupsInsideOneRoot) {
    // The four contents are all 5 bytes long, so the files fall into one size group and only their
    // hashes tell the groups apart.
    TempTree tree;
    tree.write("photos/a.jpg", "photo");
    tree.write("photos/copy/a.jpg", "photo");  // only inside photos: dropped
    tree.write("photos/b.jpg", "album");
    tree.write("backup/b.jpg", "album");
    tree.write("photos/nested/c.jpg", "third");  // under the inner root
    tree.write("photos/c.jpg", "third");
    tree.write("photos-old/a.jpg", "other");  // a sibling whose name starts like a root's
    tree.write("photos/d.jpg", "other");
    ScanOptions options;
    // The first root ends in a slash, which must not keep its files from being matched to it.
    options.root_paths = {(tree.path() / "photos").string() + "/", (tree.path() / "backup").string(),
                          (tree.path() / "photos/nested").string(), (tree.path() / "photos-old").string()};
    options.across_roots_only = true;
    AppState state;
    RecordingEmitter emitter(state);
    auto outcome = start_scan(options, emitter, state);
    ASSERT_TRUE(outcome.ok());
    // Neither the order of groups nor that of files within one is relied on, so each group is
    // reduced to its least path and the list is sorted.
    Names least_paths;  // each group by the least of its paths
    for (const auto& group : outcome.value().duplicate_groups) {
        Names files;
        for (const auto& file : group.files) files.push_back(file.path);
        least_paths.push_back(*std::min_element(files.begin(), files.end()));
    }
    std::sort(least_paths.begin(), least_paths.end());
    const std::string root = tree.path().string();
    // "album" spans photos and backup, "other" spans photos and photos-old, and "third" spans
    // photos and its nested root; "photo" lies in photos alone. The photos-old path sorts before
    // photos/c.jpg because '-' comes before '/'.
    EXPECT_EQ(least_paths, (Names{root + "/backup/b.jpg", root + "/photos-old/a.jpg", root + "/photos/c.jpg"}));
    EXPECT_EQ(outcome.value().total_wasted_space, 5U + 5U + 5U);

    // The same tree without the restriction also keeps the "photo" group, which shows that the
    // option alone dropped it.
    options.across_roots_only = false;
    auto all = start_scan(options, emitter, state);
    ASSERT_TRUE(all.ok());
    EXPECT_EQ(all.value().duplicate_groups.size(), 4U);
}

// A problem reaches the emitter while the walk goes on, before the scan's next phase, and once.
TEST(StartScan, ProblemsAreToldAsTheyAreMet) {
    TempTree tree;
    tree.write("a/one.txt", "same content");
    tree.write("b/two.txt", "same content");
    testing::fs::create_directory_symlink("..", tree.path() / "a" / "back");  // a loop, when followed
    auto options = options_for(tree.path());
    options.follow_symlinks = true;
    AppState state;
    RecordingEmitter emitter(state);

    auto outcome = start_scan(options, emitter, state);

    ASSERT_TRUE(outcome.ok());
    // The loop is recorded as a problem and the scan still succeeds.
    ASSERT_EQ(outcome.value().errors.size(), 1U);
    const auto names = emitter.names();
    EXPECT_EQ(std::count(names.begin(), names.end(), "scan_problem"), 1);
    const auto told = std::find(names.begin(), names.end(), "scan_problem");
    EXPECT_LT(told, std::find(names.begin(), names.end(), "scan_progress:grouping"));
    // names() and events() run in the same order, so the position found in one picks the payload
    // from the other.
    EXPECT_EQ(emitter.events()[static_cast<std::size_t>(told - names.begin())].payload,
              nlohmann::json::parse(dump_compact(to_json(outcome.value().errors[0]))));
}

TEST(StartScan, MissingRootFreesStateBeforeTheErrorEvent) {
    TempTree tree;
    const auto missing = (tree.path() / "nowhere").string();
    AppState state;
    RecordingEmitter emitter(state);
    LogCapture logs;

    // The walk fails on the root itself, so "counting" is the only phase sent before the error.
    auto outcome = start_scan(options_for(missing), emitter, state);

    ASSERT_FALSE(outcome.ok());
    EXPECT_EQ(testing::error_object(to_error_json(outcome.error())),
              nlohmann::json({{"code", "PATH_NOT_FOUND"}, {"message", "Path not found: " + missing}, {"path", missing}}));
    EXPECT_EQ(emitter.names(), (Names{"scan_progress:counting", "scan_error"}));
    const auto events = emitter.events();
    // The event carries the bare message as a string, while the returned error also has a code and
    // the path.
    EXPECT_EQ(events[1].payload, "Path not found: " + missing);
    // The state is already free when scan_error arrives, so a listener may start a new scan in
    // answer to it.
    EXPECT_FALSE(events[1].scanning);
    EXPECT_TRUE(logs.has("ERROR Scan failed: Path not found: " + missing));
    EXPECT_FALSE(state.is_scanning.load());
}

// One moment at which to cancel and the events that must follow from it. Hashing reports are left
// out of the expected list because their number depends on timing.
struct CancelCase {
    const char* name;
    const char* cancel_on;  // the event on which the user asks to cancel
    Names expected_without_hashing;
};

// Holds no state of its own; each run builds its tree, state and emitter afresh.
class CancelledScan : public ::testing::TestWithParam<CancelCase> {};

TEST_P(CancelledScan, StopsAtTheNextCheckpointAndRejectsAfterTheClosingEvent) {
    TempTree tree;
    write_candidates(tree, 60);
    AppState state;
    RecordingEmitter emitter(state);
    bool cancelled = false;
    // Cancelling from inside the event hook places the request at a known point of the scan, where
    // a separate thread would have to guess the moment.
    emitter.on_event = [&](const testing::RecordedEvent& recorded) {
        // Builds the same "name:phase" label that names() gives, so the cases can use one spelling
        // for both.
        const auto label = recorded.name == event::scan_progress ? recorded.name + ":" + recorded.payload["currentPhase"].get<std::string>() : recorded.name;
        if (!cancelled && label == GetParam().cancel_on) {
            cancelled = true;
            EXPECT_TRUE(cancel_scan(state).ok());
            EXPECT_TRUE(cancel_scan(state).ok());  // a second request changes nothing
        }
    };

    auto outcome = start_scan(options_for(tree.path()), emitter, state);

    ASSERT_TRUE(cancelled);
    auto names = emitter.names();
    const auto hashing = std::count(names.begin(), names.end(), "scan_progress:hashing");
    std::erase(names, "scan_progress:hashing");
    EXPECT_EQ(names, GetParam().expected_without_hashing);
    // The reporter sends nothing once it sees the flag; a worker already past that test may still send one.
    if (std::string(GetParam().cancel_on) == "scan_progress:hashing") {
        EXPECT_GE(hashing, 1);
    }

    // The last event decides which outcome is right: a cancelled scan must return the error, a
    // finished one its result.
    if (names.back() == "scan_cancelled") {
        ASSERT_FALSE(outcome.ok());
        EXPECT_EQ(to_error_json(outcome.error()), R"({"code":"CANCELLED","message":"Scan was cancelled"})");
        EXPECT_TRUE(emitter.events().back().payload.is_null());
        // Unlike scan_error, the cancelled event is sent while the scan still holds the state.
        EXPECT_TRUE(emitter.events().back().scanning);
    } else {
        EXPECT_TRUE(outcome.ok());  // the request came after the last checkpoint
    }
    EXPECT_FALSE(state.is_scanning.load());
    // The flag must be down even when the request came too late to stop anything.
    EXPECT_FALSE(state.cancel_requested.load());
    EXPECT_FALSE(cancel_scan(state).ok());
}

// A request during the counting phase ends the scan before grouping, and one during hashing ends
// it before finalizing. One made at finalizing meets no further checkpoint, so the scan completes
// as usual.
INSTANTIATE_TEST_SUITE_P(
    Checkpoints, CancelledScan,
    ::testing::Values(
        CancelCase{"DuringWalk", "scan_progress:counting", {"scan_progress:counting", "scan_cancelled"}},
        CancelCase{"DuringHashing", "scan_progress:hashing",
                   {"scan_progress:counting", "scan_progress:grouping", "scan_cancelled"}},
        CancelCase{"AfterLastCheckpoint", "scan_progress:finalizing",
                   {"scan_progress:counting", "scan_progress:grouping", "scan_progress:finalizing",
                    "scan_progress:complete", "scan_finished"}}),
    [](const auto& test) { return std::string(test.param.name); });

TEST(StartScan, SecondScanIsRefusedWithoutAnyEvent) {
    TempTree tree;
    tree.write("a", "1");
    AppState state;
    RecordingEmitter emitter(state);
    std::optional<Result<ScanResult>> refused;
    std::optional<std::string> running_id;
    emitter.on_event = [&](const testing::RecordedEvent& recorded) {
        // Only the first progress event tries the second scan. Once refused is set the hook does
        // nothing, which also keeps it out of the way of the later scan that must be admitted.
        if (refused || recorded.name != event::scan_progress) return;
        running_id = state.current_scan_id();
        const auto before = emitter.events().size();
        // Called from within the first scan's own event, so that scan is certain to be running.
        refused = start_scan(options_for(tree.path()), emitter, state);
        EXPECT_EQ(emitter.events().size(), before);
        // A refused start must not replace the running scan's ID or clear its flag.
        EXPECT_EQ(state.current_scan_id(), running_id);
        EXPECT_TRUE(state.is_scanning.load());
    };

    auto first = start_scan(options_for(tree.path()), emitter, state);

    ASSERT_TRUE(refused.has_value());
    ASSERT_FALSE(refused->ok());
    EXPECT_EQ(to_error_json(refused->error()), R"({"code":"SCAN_IN_PROGRESS","message":"A scan is already running"})");
    EXPECT_TRUE(first.ok());
    EXPECT_EQ(emitter.names().back(), "scan_finished");

    // Once the first has ended, a new scan is admitted.
    EXPECT_TRUE(start_scan(options_for(tree.path()), emitter, state).ok());
}

TEST(CancelScan, RejectsWhenIdleAndLogsEveryRequest) {
    AppState state;
    LogCapture logs;
    auto idle = cancel_scan(state);
    ASSERT_FALSE(idle.ok());
    EXPECT_EQ(to_error_json(idle.error()), R"({"code":"NO_ACTIVE_SCAN","message":"No scan is currently running"})");
    // A rejected request leaves the flag down.
    EXPECT_FALSE(state.cancel_requested.load());

    // begin_scan claims the state without running anything, so the flag set by cancel_scan stays
    // up to be looked at.
    ASSERT_TRUE(state.begin_scan().has_value());
    EXPECT_TRUE(cancel_scan(state).ok());
    EXPECT_TRUE(state.cancel_requested.load());
    EXPECT_EQ(logs.command_lines(), (Names{"INFO Cancel scan requested", "INFO Cancel scan requested"}));

    // A request left over from an ended scan is cleared when the next one is admitted.
    state.end_scan();
    state.cancel_requested.store(true);
    const auto id = state.begin_scan();
    ASSERT_TRUE(id.has_value());
    EXPECT_TRUE(id->starts_with("scan_"));
    EXPECT_FALSE(state.cancel_requested.load());
    // While one scan holds the state a second claim gets no ID, and the first ID stays in place.
    EXPECT_FALSE(state.begin_scan().has_value());
    EXPECT_EQ(state.current_scan_id(), id);
}

// The walk's count is sent only when it moved, never twice within the interval, and never once
// the reporter is gone.
TEST(WalkReporter, SendsTheCountWhenItMovedAtMostOncePerInterval) {
    AppState state;
    RecordingEmitter emitter(state);
    std::vector<std::chrono::steady_clock::time_point> sent;
    emitter.on_event = [&sent](const testing::RecordedEvent&) { sent.push_back(std::chrono::steady_clock::now()); };
    constexpr std::chrono::milliseconds interval{30};
    // Declared outside the block because the reporter reads it and must be gone first.
    WalkCount count;
    {
        WalkReporter reporter(emitter, count, interval);
        for (int i = 0; i < 20; ++i) {
            count.file_met();
            // True for i = 0, 4, 8, 12 and 16, which gives the 5 folders expected at the end.
            if (i % 4 == 0) count.folder_entered();
            // Twenty steps of 10 ms last about 200 ms, several intervals long, so at least two
            // reports are due even on a slow machine.
            std::this_thread::sleep_for(interval / 3);
        }
        const auto moving = emitter.events().size();
        std::this_thread::sleep_for(interval * 4);  // standing still: nothing new to say
        // One more report is allowed, since the last steps may not have been sent yet when moving
        // was read.
        EXPECT_LE(emitter.events().size(), moving + 1);
    }
    const auto events = emitter.events();
    ASSERT_GE(events.size(), 2U);
    for (std::size_t i = 0; i < events.size(); ++i) {
        EXPECT_EQ(events[i].name, "walk_progress");
        if (i > 0) {
            // The times are taken in the hook and not in the reporter, so a gap may look slightly
            // shorter than the interval; 2 ms are allowed for that.
            EXPECT_GE(sent[i] - sent[i - 1], interval - std::chrono::milliseconds(2));
            EXPECT_GE(events[i].payload["filesFound"], events[i - 1].payload["filesFound"]);
        }
    }
    EXPECT_EQ(events.back().payload, nlohmann::json::parse(R"({"filesFound":20,"foldersFound":5})"));
    // The count moves again after the reporter was destroyed, so a sender still alive would have
    // something to report.
    count.file_met();
    std::this_thread::sleep_for(interval * 2);
    EXPECT_EQ(emitter.events().size(), events.size());
}

TEST(ProgressReporter, EmitsAtMostOncePer100MsOfClock) {
    AppState state;
    RecordingEmitter emitter(state);
    std::uint64_t now = 0;
    // The clock is a function reading now, so the test moves time by hand and needs no sleeping.
    ProgressReporter reporter(emitter, state, 50, [&] { return now; });

    struct Step {
        std::uint64_t clock;
        bool emits;
    };
    // The gap is measured from the last report sent, not the last call: 099 is too early after 000
    // and 100 is just enough. In the last step 050 - 100 wraps to 2^64 - 50, far above 100.
    const Step steps[] = {
        {1'700'000'000'000, true},   // the first report always passes
        {1'700'000'000'000, false},  // however many files finish in the same instant
        {1'700'000'000'099, false},
        {1'700'000'000'100, true},
        {1'700'000'000'150, false},
        {1'700'000'000'050, true},  // the clock stepped back: the wrapped difference is huge
    };
    std::uint64_t processed = 0;
    std::size_t expected = 0;
    for (const auto& step : steps) {
        now = step.clock;
        reporter.report(++processed);
        expected += step.emits ? 1 : 0;
        ASSERT_EQ(emitter.events().size(), expected) << "at " << step.clock;
        if (step.emits) {
            // Suppressed calls still move the count: the second event sent carries 4, as two calls
            // before it were held back.
            EXPECT_EQ(emitter.events().back().payload,
                      nlohmann::json({{"filesScanned", processed}, {"filesTotal", 50}, {"currentPhase", "hashing"}, {"message", nullptr}}));
        }
    }

    // Once cancellation is requested the throttle still advances but nothing is sent.
    state.cancel_requested.store(true);
    // A second is well past the interval, so only the cancel flag can be holding this report back.
    now += 1000;
    reporter.report(++processed);
    EXPECT_EQ(emitter.events().size(), expected);
}

// Bytes read inside a large file send reports of their own under the same throttle, carrying
// the last file count; the specified keys come first, unchanged.
TEST(ProgressReporter, BytesMoveTheReportsBetweenFiles) {
    AppState state;
    RecordingEmitter emitter(state);
    std::uint64_t now = 1'700'000'000'000;
    // The last argument is the total of bytes to read. Reporters made without it send no byte
    // keys, as the exact payloads above show.
    ProgressReporter reporter(emitter, state, 3, [&] { return now; }, 1000);
    reporter.report(1);
    reporter.bytes_read(100);  // throttled
    now += 100;
    // Throttled bytes are still added up: 100 + 150 gives the 250 checked below.
    reporter.bytes_read(150);
    now += 50;
    reporter.bytes_read(5000);  // throttled; never shown past the total
    now += 100;
    // The sum is now 100 + 150 + 5000 + 1, and the report shows it capped at the total of 1000.
    reporter.bytes_read(1);
    const auto events = emitter.events();
    ASSERT_EQ(events.size(), 3U);
    EXPECT_EQ(events[0].payload, nlohmann::json::parse(R"({"filesScanned":1,"filesTotal":3,"currentPhase":"hashing",
                                                         "message":null,"bytesHashed":0,"bytesTotal":1000})"));
    // Written after the specified keys.
    EXPECT_EQ(dump_compact(to_json(ScanProgress{1, 3, ScanPhase::Hashing, std::nullopt, 0, 1000})),
              R"({"filesScanned":1,"filesTotal":3,"currentPhase":"hashing","message":null,"bytesHashed":0,"bytesTotal":1000})");
    EXPECT_EQ(events[1].payload["bytesHashed"], 250);
    EXPECT_EQ(events[1].payload["filesScanned"], 1);
    EXPECT_EQ(events[2].payload["bytesHashed"], 1000);

    // Files settled without being read whole lower the total still to read.
    reporter.bytes_to_read(800);
    now += 100;
    reporter.report(2);
    EXPECT_EQ(emitter.events().back().payload["bytesTotal"], 800);
    EXPECT_EQ(emitter.events().back().payload["bytesHashed"], 800);
}

TEST(ProgressReporter, FirstReportPassesWithTheWallClock) {
    AppState state;
    RecordingEmitter emitter(state);
    // No clock is passed, so the reporter uses its default one.
    ProgressReporter reporter(emitter, state, 2);
    reporter.report(1);
    EXPECT_EQ(emitter.events().size(), 1U);
}

}  // namespace
}  // namespace pairwick
