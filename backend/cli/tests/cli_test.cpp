// pairwick-cli: its option parsing, and the binary run on small trees (output formats, exit codes).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <fcntl.h>
#include <nlohmann/json.hpp>
#include <poll.h>
#include <pty.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "actions/keep_rule.hpp"
#include "actions/replace.hpp"
#include "cli/cli_options.hpp"
#include "cli/terminal_output.hpp"
#include "cli_run.hpp"

namespace pairwick::cli {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

// The suffixes work in either case, and the whole text must be a number with at most one of them,
// so "1KB", "1.5K" and a leading space are refused. The two large G values sit at the edge of 64
// bits: 17179869183G is 2^64 - 2^30 and fits, while 17179869184G is exactly 2^64 and gives no
// value instead of wrapping to 0.
TEST(ParseSize, BytesWithPowerOf1024Suffixes) {
    const std::pair<const char*, std::optional<std::uint64_t>> cases[] = {
        {"0", 0}, {"1024", 1024}, {"4K", 4096}, {"10m", 10ULL << 20}, {"2G", 2ULL << 30},
        {"17179869183G", 17179869183ULL << 30}, {"17179869184G", std::nullopt}, {"18446744073709551616", std::nullopt},
        {"", std::nullopt}, {"K", std::nullopt}, {"-1", std::nullopt}, {"1.5K", std::nullopt}, {"1KB", std::nullopt},
        {" 1", std::nullopt},
    };
    // Both sides are optionals, so one comparison covers a refused text and a wrong number alike.
    for (const auto& [text, expected] : cases) EXPECT_EQ(parse_size(text), expected) << text;
}

// The estimate scales the elapsed time by the bytes still to read: seconds * (total - done) /
// done. With 1 of 1000 bytes read after 60 s that is 59,940 s, or 999 min, shown as 16 h 39 min.
TEST(TimeLeft, FromTheBytesReadSoFar) {
    struct Case {
        std::uint64_t done, total;
        double seconds;
        std::optional<std::string> text;
    };
    // Nothing read gives no rate to scale, and everything read leaves no time to tell, so both
    // give no text. 500 of 1000 bytes in 30 s leaves 30 s, which is reported as less than a minute
    // and not rounded up to one.
    const Case cases[] = {
        {100, 1000, 2.9, std::nullopt},  // too early to say
        {0, 1000, 60, std::nullopt},
        {1000, 1000, 60, std::nullopt},
        {500, 1000, 30, "Less than a minute left"},
        {100, 1000, 10, "About 2 min left"},  // 90 s, rounded up
        {1, 1000, 60, "About 16 h 39 min left"},
    };
    for (const auto& c : cases) EXPECT_EQ(time_left_text(c.done, c.total, c.seconds), c.text) << c.done << " " << c.seconds;
}

// Rounding comes before the choice of unit, so no text reads "60.0 s" or "60 min". 59'949 ms
// rounds to 59.9 s, but 59'950 would round to 60.0 and becomes 1 min; 3'599'500 ms rounds to 3600
// s and becomes 1 h. A part that is zero is left out.
TEST(HumanText, DurationsAndCounts) {
    const std::pair<std::uint64_t, const char*> durations[] = {
        {0, "0 ms"}, {99, "99 ms"}, {100, "0.1 s"}, {52'803, "52.8 s"}, {59'949, "59.9 s"}, {59'950, "1 min"},
        {72'400, "1 min 12 s"}, {3'599'499, "59 min 59 s"}, {3'599'500, "1 h"}, {7'500'000, "2 h 5 min"},
    };
    for (const auto& [ms, text] : durations) EXPECT_EQ(human_duration(ms), text) << ms;
    // The separator first appears at four digits, and 1'742'000 shows that groups after the first
    // keep their zeros.
    const std::pair<std::uint64_t, const char*> counts[] = {{0, "0"}, {999, "999"}, {1000, "1,000"}, {1'742'000, "1,742,000"}};
    for (const auto& [count, text] : counts) EXPECT_EQ(with_separators(count), text);
}

// Whatever the numbers, the line stays narrower than the terminal, and the widest form that
// fits is the one shown.
TEST(ProgressLine, NeverAsWideAsTheTerminal) {
    // The fields are files done, files in total, bytes done, bytes in total and seconds. The
    // samples cover the awkward ends: all zero, a byte total of 0 that must not be divided by, and
    // counters at the top of 64 bits, where digits and separators are longest.
    const HashingProgress samples[] = {
        {0, 0, 0, 0, 0},
        {1'234'567, 9'876'543, 123ULL << 30, 9876ULL << 40, 42},
        {5, 10, 0, 0, 2.5},
        {18'446'744'073'709'551'615ULL, 18'446'744'073'709'551'615ULL, 1, 18'446'744'073'709'551'615ULL, 1e9},
    };
    // The bound is at least 1 because no string is shorter than 0 characters: at widths 0 and 1
    // the line has to be empty, and from there on it must leave one column free.
    for (std::size_t width = 0; width <= 200; ++width) {
        for (const auto& sample : samples) EXPECT_LT(hashing_line(sample, width).size(), std::max<std::size_t>(width, 1)) << width;
        EXPECT_LT(walk_line(18'446'744'073'709'551'615ULL, 12'345, width).size(), std::max<std::size_t>(width, 1)) << width;
    }
    // A quarter of the bytes took 60 s, so the other three quarters need 180 s, the "About 3 min
    // left" below. The percentage follows bytes, not files: 120 of 4,000 files would be 3%, yet
    // the short forms say 25%.
    const HashingProgress quarter{120, 4000, 1ULL << 30, 4ULL << 30, 60};
    EXPECT_EQ(hashing_line(quarter, 120),
              "Hashing [#######-----------------------] 120/4,000 files, 1.0 GiB of 4.0 GiB, About 3 min left");
    // The bar takes the columns the text leaves. Text and brackets use 64 characters, so at width
    // 80 there is room for 15 cells and the line ends at 79. The filled part is rounded down: a
    // quarter of 15 is 3.75, drawn as 3.
    EXPECT_EQ(hashing_line(quarter, 80), "Hashing [###------------] 120/4,000 files, 1.0 GiB of 4.0 GiB, About 3 min left");
    // At 70 columns just 5 cells would be left, so the bar goes and the 61 characters of text
    // stay.
    EXPECT_EQ(hashing_line(quarter, 70), "Hashing 120/4,000 files, 1.0 GiB of 4.0 GiB, About 3 min left");
    // At 50 columns the byte counts give way to a percentage, which makes 46 characters; at 40
    // that is too long as well and the file count is dropped. The time left survives in both.
    EXPECT_EQ(hashing_line(quarter, 50), "Hashing 25%, 120/4,000 files, About 3 min left");
    EXPECT_EQ(hashing_line(quarter, 40), "Hashing 25%, About 3 min left");
    // With folders the line has 39 characters, so it fits 80 columns but not 30, where the folder
    // count is dropped. A count of 1 takes the singular for files and folders separately.
    EXPECT_EQ(walk_line(375'029, 41'200, 80), "Scanning: 375,029 files, 41,200 folders");
    EXPECT_EQ(walk_line(375'029, 41'200, 30), "Scanning: 375,029 files");
    EXPECT_EQ(walk_line(1, 1, 80), "Scanning: 1 file, 1 folder");
}

// A value may be the next word or be joined with "=", empty items in an extension list are
// dropped, and after "--" a word that starts with dashes is a root: "--b" ends up next to "/a".
TEST(ParseCommandLine, ReadsFiltersAndRefusesMisuse) {
    const auto ok = parse_command_line(
        {"--min-size", "1K", "--include=jpg,,png", "--follow-symlinks", "--disk-mode", "hdd", "--json", "/a", "--", "--b"});
    // The check must be fatal: reading the request out of a variant that holds a UsageError would
    // throw and hide which expectation failed.
    ASSERT_TRUE(std::holds_alternative<CliRequest>(ok));
    const auto& request = std::get<CliRequest>(ok);
    EXPECT_EQ(request.output, Output::Json);
    EXPECT_EQ(request.options.root_paths, (std::vector<std::string>{"/a", "--b"}));
    EXPECT_EQ(request.options.min_file_size, 1024U);
    EXPECT_EQ(request.options.include_extensions, (std::vector<std::string>{"jpg", "png"}));
    EXPECT_TRUE(request.options.follow_symlinks);
    EXPECT_EQ(request.options.disk_mode, DiskMode::Hdd);

    // These share one outcome, a UsageError, whatever its text: no root at all, a missing or
    // malformed value, an unknown option, a value given to a flag, two output formats together,
    // and --options next to a root or a filter.
    const std::vector<std::vector<std::string_view>> misuse = {
        {}, {"--json"}, {"--min-size"}, {"--min-size", "ten", "/a"}, {"--bogus", "/a"}, {"--json", "--events", "/a"},
        {"--json=yes", "/a"}, {"--options", R"({"rootPaths":[]})", "/a"}, {"--options", R"({"rootPaths":[]})", "--exclude", "x"},
        {"--options", "{not json"}, {"--disk-mode", "usb", "/a"}, {"--disk-mode"},
    };
    for (const auto& args : misuse) {
        const auto parsed = parse_command_line(args);
        // The first entry has no arguments, so its args[0] must not be read for the message.
        ASSERT_TRUE(std::holds_alternative<UsageError>(parsed)) << (args.empty() ? "(none)" : args[0]);
    }
}

// Accepted command lines are checked with one predicate per row, which looks at just the fields
// that row is about; refused ones are compared by their full message, since the wording points the
// user to --skip.
TEST(ParseCommandLine, ReadsWhatToSkipAndRefusesPatternsAsExtensions) {
    struct Case {
        std::vector<std::string_view> args;
        std::function<bool(const CliRequest&)> holds;
    };
    // The rows pair the spellings of one option: --max-size, --maxsize and -L set the upper limit,
    // -A, --no-hidden and --nohidden leave out hidden files, and -I and --isolate keep groups that
    // span roots. A repeated --skip adds to the list, and "-Ax" is two flags in one word.
    const Case cases[] = {
        {{"--skip", "node_modules", "--skip=Pictures/backup*", "/a"},
         [](const CliRequest& r) { return r.options.skip_patterns == std::vector<std::string>{"node_modules", "Pictures/backup*"}; }},
        {{"--max-size", "1M", "/a"}, [](const CliRequest& r) { return r.options.max_file_size == 1U << 20; }},
        {{"--maxsize=2K", "/a"}, [](const CliRequest& r) { return r.options.max_file_size == 2048U; }},
        {{"-L10", "-G", "2", "/a"}, [](const CliRequest& r) { return r.options.max_file_size == 10U && r.options.min_file_size == 2U; }},
        {{"-Ax", "/a"}, [](const CliRequest& r) { return !r.options.include_hidden && r.options.one_file_system; }},
        {{"--no-hidden", "/a"}, [](const CliRequest& r) { return !r.options.include_hidden && !r.options.one_file_system; }},
        {{"--nohidden", "--one-file-system", "/a"}, [](const CliRequest& r) { return !r.options.include_hidden && r.options.one_file_system; }},
        {{"-I", "/a", "/b"}, [](const CliRequest& r) { return r.options.across_roots_only; }},
        {{"--isolate", "/a"}, [](const CliRequest& r) { return r.options.across_roots_only; }},
        {{"/a"}, [](const CliRequest& r) {
             // With a bare root the defaults show: no skip patterns, no upper size limit, hidden
             // files included, other file systems entered, and the cache neither used nor cleared.
             return r.options.skip_patterns.empty() && !r.options.max_file_size && r.options.include_hidden &&
                    !r.options.one_file_system && !r.options.across_roots_only && !r.options.use_cache &&
                    !r.clear_cache;
         }},
        {{"--cache", "/a"}, [](const CliRequest& r) { return r.options.use_cache && r.action == Action::Scan; }},
        {{"--options", R"({"rootPaths":["/a"]})", "--cache"}, [](const CliRequest& r) { return r.options.use_cache; }},
        {{"--cache-clear"}, [](const CliRequest& r) { return r.action == Action::ClearCache; }},
        {{"--cache-clear", "--cache", "/a"}, [](const CliRequest& r) {
             // --cache-clear has two meanings. Alone it is an action of its own and needs no root;
             // with a root the action is a scan, and clearing becomes a flag beside it.
             return r.action == Action::Scan && r.clear_cache && r.options.use_cache;
         }},
        {{"--exclude", "tmp,bak", "/a"}, [](const CliRequest& r) { return r.options.exclude_extensions->size() == 2; }},
    };
    for (const auto& c : cases) {
        const auto parsed = parse_command_line(c.args);
        // The text after << is evaluated on failure alone, so asking for the UsageError there does
        // not throw when the request was accepted.
        ASSERT_TRUE(std::holds_alternative<CliRequest>(parsed)) << c.args[0] << ": " << std::get<UsageError>(parsed).message;
        EXPECT_TRUE(c.holds(std::get<CliRequest>(parsed))) << c.args[0];
    }

    // A slash, "*", "?" or "[" marks an item as a pattern and not an extension. One such item
    // refuses the whole list, as "tmp,Backup/" shows, so that a folder the user meant to leave out
    // is not silently scanned. An empty value after "--skip=" counts as a missing one.
    const std::pair<std::vector<std::string_view>, std::string> refused[] = {
        {{"--exclude", "**/Backup/**", "/a"}, "--exclude takes extensions, such as jpg,png; use --skip for folders and patterns"},
        {{"--exclude=tmp,Backup/", "/a"}, "--exclude takes extensions, such as jpg,png; use --skip for folders and patterns"},
        {{"--include", "*.png", "/a"}, "--include takes extensions, such as jpg,png; use --skip for folders and patterns"},
        {{"--include", "[jp]g", "/a"}, "--include takes extensions, such as jpg,png; use --skip for folders and patterns"},
        {{"--include", "jp?", "/a"}, "--include takes extensions, such as jpg,png; use --skip for folders and patterns"},
        {{"--skip"}, "option '--skip' needs a value"},
        {{"--skip=", "/a"}, "option '--skip' needs a value"},
        {{"--max-size", "big", "/a"}, "invalid size 'big': expected bytes with an optional K, M or G suffix"},
        {{"-L"}, "option '-L' needs a value"},
        {{"--isolate=yes", "/a"}, "option '--isolate' takes no value"},
        {{"--skip", "x", "--options", R"({"rootPaths":["/a"]})"},
         "--options holds the whole scan request; it cannot be combined with ROOT or filter options"},
    };
    for (const auto& [args, message] : refused) {
        const auto parsed = parse_command_line(args);
        ASSERT_TRUE(std::holds_alternative<UsageError>(parsed)) << args[0];
        EXPECT_EQ(std::get<UsageError>(parsed).message, message);
    }
}

// With a list to read, -0 is its separator and --print0 still the listing's; a saved report
// stands for the whole scan.
TEST(ParseCommandLine, ReadsReportsAndFileLists) {
    // These reads have no check before them: a refused command line makes std::get throw, which
    // fails the test.
    const auto nul_list = std::get<CliRequest>(parse_command_line({"--files-from", "-", "-0"}));
    EXPECT_EQ(nul_list.file_list, "-");
    EXPECT_TRUE(nul_list.file_list_nul);
    EXPECT_FALSE(nul_list.print0);
    // Scan filters go with a list of files, here -G 1, while --from below refuses them: its report
    // comes from a scan that has already been made.
    const auto listing = std::get<CliRequest>(parse_command_line({"--files-from=list", "--print0", "-G", "1"}));
    EXPECT_FALSE(listing.file_list_nul);
    EXPECT_TRUE(listing.print0);
    // What may stand next to --from are the choices about the cleanup itself: the action, the
    // preferred folders and the consent.
    const auto report = std::get<CliRequest>(parse_command_line({"--from", "r.json", "--link", "--prefer", "/p", "--yes"}));
    EXPECT_EQ(report.report, "r.json");
    EXPECT_EQ(report.preferred_folders, std::vector<std::string>{"/p"});
    EXPECT_EQ(std::get<CliRequest>(parse_command_line({"-0", "/a"})).print0, true);

    // --from is refused with each other source of files, and also with a scan filter such as
    // --skip. --files-from names its own files, so a root is refused there too. --prefer without
    // an action would have no effect and is an error instead of being ignored.
    const std::pair<std::vector<std::string_view>, std::string> refused[] = {
        {{"--from", "r.json", "/a"}, "--from acts on a saved report; it cannot be combined with ROOT, --files-from, --options or scan filters"},
        {{"--from", "r.json", "--skip", "x"}, "--from acts on a saved report; it cannot be combined with ROOT, --files-from, --options or scan filters"},
        {{"--from", "r.json", "--files-from", "l"}, "--from acts on a saved report; it cannot be combined with ROOT, --files-from, --options or scan filters"},
        {{"--files-from", "l", "/a"}, "--files-from names the files to scan; it cannot be combined with ROOT or --options"},
        {{"--from"}, "option '--from' needs a value"},
        {{"--prefer", "/p", "/a"}, "--prefer needs --delete, --link or --clone"},
    };
    for (const auto& [args, message] : refused) {
        const auto parsed = parse_command_line(args);
        ASSERT_TRUE(std::holds_alternative<UsageError>(parsed)) << args[0];
        EXPECT_EQ(std::get<UsageError>(parsed).message, message);
    }
}

// The fixture's tree has two files of 14 bytes with equal content and one file of 1 byte. That
// gives 3 files scanned, one group, and 14 bytes wasted: the size of the one copy beyond the kept
// one.
TEST_F(CliRun, JsonPrintsOnlyTheResult) {
    const auto run_result = run({"--json", tree_.string()});
    EXPECT_EQ(run_result.status, 0);
    EXPECT_EQ(run_result.err, "");  // logging off, and no progress bar when stderr is no terminal
    const auto lines = json_lines(run_result.out);
    // One line is part of the format, since a script may read it line by line; json_lines would
    // throw on any line that is not JSON.
    ASSERT_EQ(lines.size(), 1U);
    const auto& result = lines[0];
    EXPECT_EQ(result["totalFilesScanned"], 3);
    ASSERT_EQ(result["duplicateGroups"].size(), 1U);
    EXPECT_EQ(result["duplicateGroups"][0]["hash"], "b6ae947a4194e42b0ae1a345faf510b8");  // md5 of "duplicate body"
    EXPECT_EQ(result["totalWastedSpace"], 14);
}

// With --events each line is one JSON object: first the events, last the settlement, which is
// {"result": ...} on success and {"error": ...} on failure. The event just before it tells the
// same outcome.
TEST_F(CliRun, EventsPrintsEveryEventThenTheSettlement) {
    const auto out = run({"--events", tree_.string()}).out;
    const auto finished = json_lines(out);
    // The lookups from the end below need several lines to be there, so a short output stops the
    // test here.
    ASSERT_GE(finished.size(), 6U);
    EXPECT_EQ(finished.front(), json::parse(R"({"event":"scan_progress","payload":{"filesScanned":0,"filesTotal":null,
                                                 "currentPhase":"counting","message":null}})"));
    const auto& closing = finished[finished.size() - 2];
    EXPECT_EQ(closing["event"], "scan_finished");
    EXPECT_EQ(finished.back(), json({{"result", closing["payload"]}}));
    // The event carries the very text of the result, byte for byte.
    const auto result_at = out.rfind("\n{\"result\":");
    // The search runs backwards from the settlement, so it finds the finishing event directly
    // before it. Both search texts begin with a newline, which ties them to the start of a line
    // and not to a file name that happens to hold the same text.
    const auto event_at = out.rfind("\n{\"event\":\"scan_finished\",\"payload\":", result_at);
    ASSERT_NE(result_at, std::string::npos);
    ASSERT_NE(event_at, std::string::npos);
    // The 11 skipped characters are the newline and {"result": itself, and the 2 cut at the end
    // are the closing brace and the last newline. What is left is the bare result.
    const auto result_text = out.substr(result_at + 11, out.size() - result_at - 11 - 2);
    // The comparison is on text because parsed JSON would call two objects equal even if their
    // keys came in another order.
    EXPECT_EQ(out.substr(event_at + 1, result_at - event_at - 1),
              R"({"event":"scan_finished","payload":)" + result_text + "}");

    const auto missing = (tree_ / "gone").string();
    const auto failed_run = run({"--events", missing});
    EXPECT_EQ(failed_run.status, 1);
    EXPECT_EQ(failed_run.err, "pairwick-cli: Path not found: " + missing + "\n");
    const auto failed = json_lines(failed_run.out);
    // A scan that fails early still gives a full sequence: the first progress report, the
    // scan_error event and the settlement. Standard error carries the same message for a person,
    // and the exit code is 1.
    ASSERT_EQ(failed.size(), 3U);
    EXPECT_EQ(failed[1], json({{"event", "scan_error"}, {"payload", "Path not found: " + missing}}));
    // The error is a string that holds JSON, not a nested object, so it has to be parsed a second
    // time to reach the code, the message and the path.
    ASSERT_TRUE(failed[2]["error"].is_string());
    EXPECT_EQ(json::parse(failed[2]["error"].get<std::string>()),
              json({{"code", "PATH_NOT_FOUND"}, {"message", "Path not found: " + missing}, {"path", missing}}));
}

// The log filter "info" is set here so that standard error can be checked as well: the listing and
// the summary go to standard output, and log lines must not mix with them.
TEST_F(CliRun, DefaultOutputListsGroupsThenASummary) {
    const auto result = run({tree_.string()}, "info");
    EXPECT_EQ(result.status, 0);
    const auto first = (tree_ / "a" / "one.bin").string();
    const auto second = (tree_ / "b" / "two.bin").string();
    // The header ends with a colon and a newline; everything before it has to be exactly the size
    // and the hash, with nothing printed above it.
    const auto header_end = result.out.find(":\n");
    ASSERT_NE(header_end, std::string::npos);
    EXPECT_EQ(result.out.substr(0, header_end), "14 bytes each, md5 b6ae947a4194e42b0ae1a345faf510b8");
    // The group's files in walk order, which the directory listing decides.
    const auto listed = result.out.substr(header_end + 2, first.size() + second.size() + 3);
    // The compared piece is both paths plus 3 characters: a newline after each and the blank line
    // that closes the group.
    EXPECT_TRUE(listed == first + "\n" + second + "\n\n" || listed == second + "\n" + first + "\n\n") << result.out;
    // The summary is matched up to its last separator, since what follows is the time the run
    // took.
    EXPECT_NE(result.out.find("\n3 files scanned \u00b7 1 group \u00b7 2 files in it \u00b7 1 copy beyond the kept one \u00b7 "
                              "14 B recoverable (14 bytes) \u00b7 "),
              std::string::npos)
        << result.out;
    EXPECT_NE(result.err.find(" pairwick_lib::commands] Starting scan with 1 root folder\n"), std::string::npos) << result.err;
}

// Two folders with the same files under the same relative names are reported as one copy of a
// folder. The files have 13 and 10 bytes, hence 2 files and 23 B.
TEST_F(CliRun, FolderCopiesComeBeforeTheGroups) {
    const fs::path pictures = dir_ / "Pictures" / "2019";
    const fs::path backup = dir_ / "backup 2019";
    for (const auto& root : {pictures, backup}) {
        fs::create_directories(root / "trip");
        std::ofstream(root / "a.jpg") << "first picture";
        std::ofstream(root / "trip" / "b.jpg") << "second one";
    }
    // The first root is walked first: its folder is the original.
    const auto text = run({pictures.string(), backup.string()});
    EXPECT_EQ(text.status, 0);
    // The blank line directly after the first one shows that the nested "trip" folder gets no line
    // of its own, although it is a copy as well.
    EXPECT_TRUE(text.out.starts_with(backup.string() + " is a complete copy of " + pictures.string() +
                                     " · 2 files · 23 B\n\n"))
        << text.out;
    // The groups are still listed after the folder copies; the files are not taken out of them.
    EXPECT_NE(text.out.find("\n\n13 bytes each, md5 "), std::string::npos) << text.out;

    const json parsed = json::parse(run({"--json", pictures.string(), backup.string()}).out);
    EXPECT_EQ(parsed["folderCopies"],
              json::parse(json({{{"copy", backup.string()}, {"original", pictures.string()}, {"files", 2}, {"bytes", 23}}}).dump()));
}

// A name can hold a newline, a terminal escape or bytes that are not UTF-8: the text listing
// escapes them, one line per file, and --json carries the real bytes as rawPath.
TEST_F(CliRun, AwkwardNamesCannotForgeLines) {
    const fs::path root = dir_ / "awkward";
    fs::create_directories(root);
    // The second name holds ESC and also U+009B, a control character that some terminals take for
    // the start of an escape sequence, written in UTF-8 as two bytes. The third has a byte that no
    // UTF-8 text contains, and a backslash.
    const std::string names[] = {"x\nforged.txt", "esc\x1b[2Jc\xc2\x9b", "bad\xff\\"};
    for (const auto& name : names) std::ofstream(root / name) << "same";
    const auto text = run({root.string()});
    EXPECT_EQ(text.status, 0);
    // Backslashes are doubled, or a name that holds the four characters \xff could not be told
    // from one with the real byte.
    const std::string escaped[] = {"x\\nforged.txt", "esc\\x1b[2Jc\\xc2\\x9b", "bad\\xff\\\\"};
    for (const auto& name : escaped) {
        // The newline on either side makes sure that the escaped name fills a line of its own.
        EXPECT_NE(text.out.find("\n" + root.string() + "/" + name + "\n"), std::string::npos) << name << "\n" << text.out;
    }
    EXPECT_EQ(text.out.find('\x1b'), std::string::npos);

    const auto as_json = run({"--json", root.string()});
    const json parsed = json::parse(as_json.out);
    std::vector<std::string> raw;
    // A newline or ESC can be expressed in a JSON string, so just the name that is not UTF-8 needs
    // a rawPath.
    for (const auto& file : parsed["duplicateGroups"][0]["files"]) {
        if (file.contains("rawPath")) raw.push_back(file["rawPath"].get<std::string>());
    }
    // The raw form starts with a NUL, which no path can contain, so it cannot be mistaken for a
    // plain path; the bad byte follows as %FF and the backslash stays as it is. The NUL is built
    // from a count and a character because a "\0" literal would be read as an empty string.
    EXPECT_EQ(raw, std::vector<std::string>{std::string(1, '\0') + root.string() + "/bad%FF\\"});
}

// Exit code 2 means that the command line or the --options text was refused before any scan, in
// contrast to 1 for a scan that failed. Standard output stays empty, so a script does not take an
// error for a result.
TEST_F(CliRun, UsageAndOptionErrorsExitWith2) {
    const auto rejected = run({"--options", R"({"rootPaths":[],"followSymlinks":null})"});
    EXPECT_EQ(rejected.status, 2);
    EXPECT_EQ(rejected.err,
              "pairwick-cli: --options: followSymlinks: invalid type: null, expected a boolean\n"
              "Try 'pairwick-cli --help' for more information.\n");
    EXPECT_EQ(rejected.out, "");

    // The empty list runs the binary without arguments, which is misuse too and does not scan the
    // current folder.
    for (const auto& args : std::vector<std::vector<std::string>>{{}, {"--bogus", tree_.string()}, {"--min-size", "1X", "."}}) {
        const auto misuse = run(args);
        EXPECT_EQ(misuse.status, 2);
        EXPECT_TRUE(misuse.err.starts_with("pairwick-cli: ")) << misuse.err;
    }

    // The options may also be an array with the fields by position, here the roots and then the
    // minimum size. Files below that size are not counted as scanned, so the total is 0, not 3.
    const auto array_form = run({"--json", "--options", json::array({json::array({tree_.string()}), 100}).dump()});
    EXPECT_EQ(array_form.status, 0);
    EXPECT_EQ(json::parse(array_form.out)["totalFilesScanned"], 0);  // every file is under 100 bytes

    // The version is spelt out in full, so changing it in the program means changing this line.
    const auto version = run({"--version"});
    EXPECT_EQ(version.status, 0);
    EXPECT_EQ(version.out, "pairwick-cli 0.1.7\n");
}

// The files of every group of a --json result, relative to `base`, sorted.
std::vector<std::string> grouped_files(const std::string& json_text, const fs::path& base) {
    std::vector<std::string> files;
    const json result = json::parse(json_text);
    for (const auto& group : result["duplicateGroups"]) {
        for (const auto& file : group["files"]) {
            // lexically_relative works on the text alone and does not resolve links, so the result
            // is exactly what the program printed minus the temporary folder.
            files.push_back(fs::path(file["path"].get<std::string>()).lexically_relative(base).string());
        }
    }
    // The order inside a group depends on the directory listing; sorting lets the callers compare
    // with a fixed list.
    std::sort(files.begin(), files.end());
    return files;
}

// Three kinds of duplicates are laid out: the small body under several folders of "a" and once in
// "b", a 3000-byte pair across both, and "inside.bin", which has its two copies under "a" alone.
// Each filter therefore removes a different part of the full listing.
TEST_F(CliRun, WhatToSkipShapesTheGroups) {
    write("a/node_modules/one.bin", "duplicate body");
    write("a/.cache/one.bin", "duplicate body");
    write("a/big.bin", std::string(3000, 'b'));
    write("b/big.bin", std::string(3000, 'b'));
    write("a/inside.bin", "only under a");
    write("a/sub/inside.bin", "only under a");
    const std::string a = (tree_ / "a").string();
    const std::string b = (tree_ / "b").string();
    using Files = std::vector<std::string>;
    // A file also vanishes when its last partner is filtered out: skipping "sub" removes
    // a/sub/inside.bin, so a/inside.bin is no duplicate any more. -L 3000 keeps the 3000-byte
    // files, so the limit is inclusive, while 2K drops them. -I and --isolate drop the inside.bin
    // pair because it does not span two roots.
    const std::pair<std::vector<std::string>, Files> cases[] = {
        {{a, b},
         {"a/.cache/one.bin", "a/big.bin", "a/inside.bin", "a/node_modules/one.bin", "a/one.bin", "a/sub/inside.bin",
          "b/big.bin", "b/two.bin"}},
        {{"--skip", "node_modules", "-A", "--max-size", "2K", a, b}, {"a/inside.bin", "a/one.bin", "a/sub/inside.bin", "b/two.bin"}},
        {{"--skip=sub", "--skip", "**/.cache/**", "-L", "3000", a, b},
         {"a/big.bin", "a/node_modules/one.bin", "a/one.bin", "b/big.bin", "b/two.bin"}},
        {{"--nohidden", "--skip", "node_modules/one.bin", "-I", a, b}, {"a/big.bin", "a/one.bin", "b/big.bin", "b/two.bin"}},
        {{"-x", "--isolate", a, b},
         {"a/.cache/one.bin", "a/big.bin", "a/node_modules/one.bin", "a/one.bin", "b/big.bin", "b/two.bin"}},
    };
    for (const auto& [args, expected] : cases) {
        std::vector<std::string> full{"--json"};
        full.insert(full.end(), args.begin(), args.end());
        const auto scanned = run(full);
        ASSERT_EQ(scanned.status, 0) << scanned.err;
        EXPECT_EQ(grouped_files(scanned.out, tree_), expected) << args.front();
    }

    // The parser's message reaches the user with the program's name in front and a hint to --help
    // behind it.
    const auto refused = run({"--exclude", "**/Backup/**", a});
    EXPECT_EQ(refused.status, 2);
    EXPECT_EQ(refused.err,
              "pairwick-cli: --exclude takes extensions, such as jpg,png; use --skip for folders and patterns\n"
              "Try 'pairwick-cli --help' for more information.\n");
}

// The keep rule, one function for every host: ties keep the earlier copy, an unknown time loses
// to any known one, lengths are code points, and protected files are the only candidates.
TEST(KeepRule, PicksTheCopyThatStays) {
    using actions::KeepRule;
    // Only the path and the time matter to the rules tested first; the location keeps its default
    // until the cases further down.
    const auto file = [](std::string path, std::optional<std::uint64_t> modified) {
        FileInfo info;
        info.path = std::move(path);
        info.modified = modified;
        return info;
    };
    const std::vector<FileInfo> times = {file("/x", 30), file("/y", 10), file("/z", 10), file("/w", std::nullopt)};
    const std::vector<FileInfo> unknown_first = {file("/u", std::nullopt), file("/k", 50)};
    // Five code points in nine bytes against seven in seven.
    const std::vector<FileInfo> lengths = {file("/\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9", 1), file("/abcdef", 1)};
    // The files are held by reference, so the vectors above must outlive the table.
    struct Case {
        const char* name;
        const std::vector<FileInfo>& files;
        KeepRule rule;
        std::vector<bool> protection;
        std::size_t kept;
    };
    // For "oldest", /y and /z tie at 10 and the earlier index 1 wins. Protection narrows the field
    // before the rule applies: with /z and /w protected, "oldest" picks /z at index 2, because the
    // time of /w is unknown. An empty protection list means that nothing is protected.
    const Case cases[] = {
        {"first", times, KeepRule::First, {}, 0},
        {"oldest, tie to the earlier", times, KeepRule::Oldest, {}, 1},
        {"newest", times, KeepRule::Newest, {}, 0},
        {"oldest, unknown time loses", unknown_first, KeepRule::Oldest, {}, 1},
        {"newest, unknown time loses", unknown_first, KeepRule::Newest, {}, 1},
        {"shortest in code points", lengths, KeepRule::Shortest, {}, 0},
        {"longest in code points", lengths, KeepRule::Longest, {}, 1},
        {"protected only", times, KeepRule::Oldest, {true, false, false, true}, 0},
        {"protected, the rule among them", times, KeepRule::Oldest, {false, false, true, true}, 2},
        {"protected, first", times, KeepRule::First, {false, false, false, true}, 3},
    };
    const auto at = [&](std::string path, std::optional<std::uint64_t> modified, CopyLocation location) {
        auto info = file(std::move(path), modified);
        info.location = location;
        return info;
    };
    // The trashed copy is the oldest, the snapshot's the longest; the protected one is in a trash.
    const std::vector<FileInfo> gone_on_their_own = {at("/t/f", 1, CopyLocation::Trash), at("/live", 5, CopyLocation::Ordinary),
                                                     at("/snapshots/long/f", 9, CopyLocation::Snapshot),
                                                     at("/ro", 7, CopyLocation::ReadOnly)};
    const std::vector<FileInfo> none_live = {at("/t/f", 1, CopyLocation::Trash), at("/s/f", 2, CopyLocation::Snapshot)};
    // Here the rule alone would pick a copy that may disappear: the one in the trash is oldest and
    // the snapshot's path is longest. With both out of the running, "oldest" and "longest" choose
    // /live at index 1, and "newest" the read-only copy at index 3. Protection does not bring a
    // trashed copy back in.
    const Case located[] = {
        {"a trashed copy is never kept", gone_on_their_own, KeepRule::Oldest, {}, 1},
        {"nor a snapshot's", gone_on_their_own, KeepRule::Longest, {}, 1},
        {"a read-only copy counts", gone_on_their_own, KeepRule::Newest, {}, 3},
        {"protected in a trash does not count", gone_on_their_own, KeepRule::First, {true, false, false, false}, 1},
    };
    for (const auto& c : cases) EXPECT_EQ(actions::kept_index(c.files, c.rule, c.protection), c.kept) << c.name;
    for (const auto& c : located) {
        EXPECT_EQ(actions::kept_index(c.files, c.rule, c.protection), c.kept) << c.name;
        EXPECT_TRUE(actions::can_stay(c.files[c.kept])) << c.name;
    }
    // When no copy can stay, kept_index still returns an index. A caller must therefore ask
    // can_stay about the result before it removes the others, or the group could lose its last
    // lasting copy.
    EXPECT_FALSE(actions::can_stay(none_live[actions::kept_index(none_live, KeepRule::First, {})]));
    // For an empty group the answer is 0, which is not a valid index there, so the caller has to
    // check for emptiness first.
    EXPECT_EQ(actions::kept_index({}, KeepRule::Newest, {}), 0U);
    for (const char* name : {"first", "oldest", "newest", "shortest", "longest"}) EXPECT_TRUE(actions::parse_keep_rule(name)) << name;
    // Rule names are matched with their case, so a capital letter makes the name unknown.
    EXPECT_FALSE(actions::parse_keep_rule("First"));
}

// The order of choosing, as keep_rule.hpp writes it down: copies that can stay, protected, the
// preferred folders in their order, the rule, then walk order.
TEST(KeepRule, ProtectedThenPreferredFoldersThenTheRuleThenWalkOrder) {
    using actions::KeepRule;
    // The preference list holds one rank per file: 0 for the first preferred folder, 1 for the
    // next, and this constant for a file in none of them.
    constexpr auto none = actions::NOT_PREFERRED;
    const auto file = [](std::string path, std::uint64_t modified, CopyLocation location = CopyLocation::Ordinary) {
        FileInfo info;
        info.path = std::move(path);
        info.modified = modified;
        info.location = location;
        return info;
    };
    // Downloads first in the walk, the originals in Pictures newer, a phone copy oldest.
    const std::vector<FileInfo> files = {file("/home/Downloads/a.jpg", 20), file("/home/Pictures/a.jpg", 30),
                                         file("/home/Pictures/backup 2019/a.jpg", 25), file("/home/Phone/a.jpg", 10),
                                         file("/home/.local/share/Trash/files/a.jpg", 1, CopyLocation::Trash)};
    struct Case {
        const char* name;
        KeepRule rule;
        std::vector<bool> protection;
        std::vector<std::size_t> preference;
        std::size_t kept;
    };
    // Each row adds one step to the order. The oldest live copy is the phone's at index 3;
    // preferring Pictures leaves indexes 1 and 2, where the backup with time 25 is older than the
    // 30 beside it, so 2 is kept. Protecting index 0 overrules that preference. Rank 0 on the
    // trashed copy is ignored, and the tie at rank 1 goes to walk order.
    const Case cases[] = {
        {"no preference: the rule", KeepRule::Oldest, {}, {}, 3},
        {"the first preferred folder wins over the rule", KeepRule::Oldest, {}, {none, 0, 0, none, none}, 2},
        {"the rule among the copies of that folder", KeepRule::Newest, {}, {none, 0, 0, none, none}, 1},
        {"folders in their order", KeepRule::First, {}, {1, 0, none, 2, none}, 1},
        {"a later folder when the first holds none", KeepRule::First, {}, {none, none, none, 1, none}, 3},
        {"ties in a folder by walk order", KeepRule::First, {}, {none, 0, 0, none, none}, 1},
        {"protected beats preferred", KeepRule::First, {true, false, false, false, false}, {none, 0, 0, none, none}, 0},
        {"preferred among the protected", KeepRule::First, {true, false, true, false, false}, {none, 0, 0, none, none}, 2},
        {"a preferred copy in the trash does not count", KeepRule::First, {}, {1, 1, 1, 1, 0}, 0},
        {"shorter lists leave the rest unpreferred", KeepRule::Oldest, {}, {none, 0}, 1},
    };
    for (const auto& c : cases) EXPECT_EQ(actions::kept_index(files, c.rule, c.protection, c.preference), c.kept) << c.name;
}

// The option names are checked first, then the short forms, then the combinations that are
// refused. Cleanup options without an action are errors, since a user who typed them expects
// something to happen.
TEST(ParseCommandLine, ReadsCleanupOptionsAndRefusesTheirMisuse) {
    const auto ok = parse_command_line({"--link", "--keep", "newest", "--protect", "/p", "--protect=/q", "--dry-run", "/a"});
    ASSERT_TRUE(std::holds_alternative<CliRequest>(ok));
    const auto& request = std::get<CliRequest>(ok);
    EXPECT_EQ(request.cleanup, Cleanup::Link);
    EXPECT_EQ(request.keep, actions::KeepRule::Newest);
    EXPECT_EQ(request.protected_folders, (std::vector<std::string>{"/p", "/q"}));
    EXPECT_TRUE(request.dry_run);
    EXPECT_FALSE(request.use_trash);
    EXPECT_EQ(std::get<CliRequest>(parse_command_line({"--csv", "/a"})).output, Output::Csv);
    // --trash may come before --delete: the pair is judged after the whole command line has been
    // read, not word by word. Without --keep the rule is "first".
    const auto trash = std::get<CliRequest>(parse_command_line({"--trash", "--delete", "/a"}));
    EXPECT_TRUE(trash.use_trash);
    EXPECT_EQ(trash.keep, actions::KeepRule::First);

    // Peers' short options, alone or bundled; -m takes its value joined or as the next word.
    const auto bundled = std::get<CliRequest>(parse_command_line({"-rqyV", "-V", "-G1K", "--delete", "/a", "-qG", "2"}));
    // The V inside "-rqyV" and the separate "-V" add up to verbosity 2. -G is given twice, joined
    // as 1K and then as the last letter of "-qG" with its value in the next word, and the later
    // value 2 replaces 1024.
    EXPECT_TRUE(bundled.quiet && bundled.assume_yes);
    EXPECT_EQ(bundled.verbosity, 2);
    EXPECT_EQ(bundled.options.min_file_size, 2U);
    EXPECT_EQ(bundled.options.root_paths, (std::vector<std::string>{"/a"}));
    const auto listing = std::get<CliRequest>(parse_command_line({"-0", "--omit-first", "--quiet", "--verbose", "/a"}));
    EXPECT_TRUE(listing.print0 && listing.omit_first && listing.quiet);
    // Verbosity 0 turns logging off, 1 gives "info", and a number beyond the known levels stays at
    // "trace" and does not run past the end.
    EXPECT_EQ(log_filter_for(0), "off");
    EXPECT_EQ(log_filter_for(listing.verbosity), "info");
    EXPECT_EQ(log_filter_for(5), "trace");

    const std::string needs_action = " needs --delete, --link or --clone";
    // Messages name the long form even when the short one was typed, as -y shows. For a bundle
    // they name the letter at fault: "-qX" complains about -X. The listing formats are refused
    // with an acting cleanup even when --yes is given, because a cleanup prints its own report
    // there.
    const std::pair<std::vector<std::string_view>, std::string> misuse[] = {
        {{"--trash", "/a"}, "--trash goes with --delete"},
        {{"--link", "--trash", "/a"}, "--trash goes with --delete"},
        {{"--dry-run", "/a"}, "--dry-run" + needs_action},
        {{"--keep", "oldest", "/a"}, "--keep" + needs_action},
        {{"--protect", "/p", "/a"}, "--protect" + needs_action},
        {{"--delete", "--link", "/a"}, "--delete, --link and --clone cannot be combined"},
        {{"--delete", "--json", "/a"},
         "--json, --csv and -0 go with a cleanup only as --dry-run"},
        {{"--csv", "--json", "/a"}, "--csv cannot be combined with --json or --events"},
        {{"--events", "--csv", "/a"}, "--csv cannot be combined with --json or --events"},
        {{"--delete", "--keep", "biggest", "/a"}, "invalid keep rule 'biggest': expected first, oldest, newest, shortest or longest"},
        {{"--delete=yes", "/a"}, "option '--delete' takes no value"},
        {{"--delete", "--keep"}, "option '--keep' needs a value"},
        {{"--delete", "--protect="}, "--protect needs a folder"},
        {{"-y", "/a"}, "--yes" + needs_action},
        {{"-0", "--delete", "--yes", "/a"}, "--json, --csv and -0 go with a cleanup only as --dry-run"},
        {{"--omit-first", "--csv", "/a"},
         "-0, -1, -m, --omit-first and --format shape the listing; they cannot be combined with --json, --events or --csv"},
        {{"-qX", "/a"}, "unknown option '-X'"},
        {{"/a", "-G"}, "option '-G' needs a value"},
        {{"-G", "1Q", "/a"}, "invalid size '1Q': expected bytes with an optional K, M or G suffix"},
        {{"--yes=no", "--delete", "/a"}, "option '--yes' takes no value"},
    };
    for (const auto& [args, message] : misuse) {
        const auto parsed = parse_command_line(args);
        ASSERT_TRUE(std::holds_alternative<UsageError>(parsed)) << message;
        EXPECT_EQ(std::get<UsageError>(parsed).message, message);
    }
}




TEST_F(CliCleanup, EachActionAndFlagReportsEveryFile) {
    reset();
    // The probe tells which of two expectations the --clone row gets, as sharing blocks depends on
    // the file system under the temporary folder. It needs the tree that reset has just built, and
    // it removes its own files again.
    const bool clones = clones_work();
    const auto a = path("a/one.bin");
    const auto b = path("b/two.bin");
    const auto d = path("d/three.bin");
    // clean points XDG_DATA_HOME into the fixture's home, so trashed files land here and not in
    // the trash of the user who runs the tests.
    const auto trashed = dir_ / "home" / ".local" / "share" / "Trash" / "files";
    // Two names with the same inode number are one file: this is how the rows tell a hard link
    // from a copy or a clone with equal bytes.
    const auto inode = [](const std::string& file) {
        struct stat st {};
        return ::stat(file.c_str(), &st) == 0 ? st.st_ino : 0;
    };
    struct Row {
        std::vector<std::string> flags;
        std::vector<std::string> lines;  // the group's, in group order
        std::string summary;
        int status = 0;
        std::function<void()> check;  // after the run; none: nothing may have changed
    };
    // The lines stand in group order, not with the kept file first. Under "longest" the kept file
    // is d/three.bin, the longest of the three paths. With b and d protected, b is the one kept
    // and d is reported as protected, so a is the single file deleted. Preferring c, which holds
    // no copy, falls through to b before the rule is asked.
    const std::vector<Row> rows = {
        {{"--delete"}, {"kept: " + a, "deleted: " + b, "deleted: " + d}, "2 files deleted (28 B, 28 bytes), 0 failed", 0,
         [&] {
             EXPECT_TRUE(fs::exists(a));
             EXPECT_FALSE(fs::exists(b) || fs::exists(d));
         }},
        {{"--delete", "--trash"}, {"kept: " + a, "trashed: " + b, "trashed: " + d}, "2 files trashed (28 B, 28 bytes), 0 failed", 0,
         [&] {
             EXPECT_EQ(slurp(trashed / "two.bin"), "duplicate body");
             EXPECT_EQ(slurp(trashed / "three.bin"), "duplicate body");
             EXPECT_FALSE(fs::exists(b));
         }},
        {{"--link"}, {"kept: " + a, "linked: " + b + " -> " + a, "linked: " + d + " -> " + a},
         "2 files linked (28 B, 28 bytes), 0 failed", 0,
         [&] {
             EXPECT_EQ(inode(b), inode(a));
             EXPECT_EQ(inode(d), inode(a));
             EXPECT_EQ(slurp(d), "duplicate body");
         }},
        {{"--link", "--keep", "longest"}, {"linked: " + a + " -> " + d, "linked: " + b + " -> " + d, "kept: " + d},
         "2 files linked (28 B, 28 bytes), 0 failed", 0, [&] { EXPECT_EQ(inode(a), inode(d)); }},
        {{"--delete", "--protect", path("b"), "--protect=" + path("d")}, {"deleted: " + a, "kept: " + b, "protected: " + d},
         "1 file deleted (14 B, 14 bytes), 0 failed", 0,
         [&] {
             EXPECT_FALSE(fs::exists(a));
             EXPECT_TRUE(fs::exists(b) && fs::exists(d));
         }},
        clones ? Row{{"--clone"}, {"kept: " + a, "cloned: " + b + " -> " + a, "cloned: " + d + " -> " + a},
                     "2 files cloned (28 B, 28 bytes), 0 failed", 0, [&] { EXPECT_NE(inode(b), inode(a)); }}
               : Row{{"--clone"},
                     {"kept: " + a, "failed: " + b + ": File system does not support shared blocks",
                      "failed: " + d + ": File system does not support shared blocks"},
                     "0 files cloned (0 B, 0 bytes), 2 failed", 1, nullptr},
        {{"--delete", "--dry-run"}, {"kept: " + a, "would delete: " + b, "would delete: " + d},
         "Dry run: 2 files would be deleted (28 B, 28 bytes); nothing was changed", 0, nullptr},
        {{"--dry-run", "--delete", "--trash", "--protect", path("b")}, {"would trash: " + a, "kept: " + b, "would trash: " + d},
         "Dry run: 2 files would be trashed (28 B, 28 bytes); nothing was changed", 0, nullptr},
        {{"--delete", "--prefer", path("d")}, {"deleted: " + a, "deleted: " + b, "kept: " + d},
         "2 files deleted (28 B, 28 bytes), 0 failed", 0,
         [&] {
             EXPECT_TRUE(fs::exists(d));
             EXPECT_FALSE(fs::exists(a) || fs::exists(b));
         }},
        {{"--delete", "--dry-run", "--prefer", path("c"), "--prefer=" + path("b"), "--keep", "longest"},
         {"would delete: " + a, "kept: " + b, "would delete: " + d},
         "Dry run: 2 files would be deleted (28 B, 28 bytes); nothing was changed", 0, nullptr},
        {{"--delete", "--dry-run", "--prefer", path("d"), "--protect", path("b")}, {"would delete: " + a, "kept: " + b, "would delete: " + d},
         "Dry run: 2 files would be deleted (28 B, 28 bytes); nothing was changed", 0, nullptr},
        {{"--link", "--dry-run", "--keep", "newest"}, {"kept: " + a, "would link: " + b + " -> " + a, "would link: " + d + " -> " + a},
         "Dry run: 2 files would be linked (28 B, 28 bytes); nothing was changed", 0, nullptr},
        {{"--clone", "--dry-run", "--keep", "longest"},
         {"would clone: " + a + " -> " + d, "would clone: " + b + " -> " + d, "kept: " + d},
         "Dry run: 2 files would be cloned (28 B, 28 bytes); nothing was changed", 0, nullptr},
    };
    for (const auto& row : rows) {
        std::string name;
        for (const auto& flag : row.flags) name += flag + " ";
        SCOPED_TRACE(name);
        // Each row changes the tree, so it is rebuilt before the next. The digest must come after
        // that: it walks the home folder as well, which reset creates.
        reset();
        const auto before = digest();
        const auto result = clean(row.flags);
        EXPECT_EQ(result.status, row.status) << result.err;
        const auto lines = lines_of(result.out);
        // The seven lines are the group's header, its three files, a blank line, the summary of
        // the scan and the summary of the cleanup.
        ASSERT_EQ(lines.size(), 7U) << result.out;
        EXPECT_EQ(lines[0], "14 bytes each, md5 b6ae947a4194e42b0ae1a345faf510b8:");
        EXPECT_EQ(std::vector<std::string>(lines.begin() + 1, lines.begin() + 4), row.lines);
        EXPECT_EQ(lines[4], "");
        // The summary counts what the cleanup acts on: a protected copy is not among them.
        const bool one = std::count_if(row.lines.begin(), row.lines.end(), [](const std::string& line) {
                             return line.starts_with("kept: ") || line.starts_with("protected: ");
                         }) == 2;
        // The middle dots separate the fields, and the text after the last one is the run time, so
        // the line is compared by its beginning.
        EXPECT_TRUE(lines[5].starts_with(one ? "4 files scanned \u00b7 1 group \u00b7 3 files in it \u00b7 1 copy beyond the kept one "
                                               "\u00b7 14 B recoverable (14 bytes) \u00b7 "
                                             : "4 files scanned \u00b7 1 group \u00b7 3 files in it \u00b7 2 copies beyond the kept one "
                                               "\u00b7 28 B recoverable (28 bytes) \u00b7 "))
            << lines[5];
        EXPECT_EQ(lines[6], row.summary);
        if (row.check) {
            row.check();
        } else {
            // The digest includes inodes, times and the trash, so it would also notice a file that
            // was replaced by an identical one or moved and put back.
            EXPECT_EQ(digest(), before);
        }
    }
}

// Hard links cannot cross file systems, which makes a second one the simple way to get a failure
// for one file while the file next to it succeeds.
TEST_F(CliCleanup, AFileThatCannotBeReplacedFailsAloneAndTheExitSays1) {
    reset();
    const auto other = dir_ / "other-mount";
    fs::create_directories(other);
    // Mounting takes privileges that a normal test run lacks; the test is then skipped and not
    // failed.
    if (std::system(("mount -t tmpfs -o size=1m tmpfs '" + other.string() + "' 2>/dev/null").c_str()) != 0) {
        GTEST_SKIP() << "a tmpfs cannot be mounted here";
    }
    std::ofstream(other / "four.bin", std::ios::binary) << "duplicate body";
    const auto result = run({"--link", "--yes", path("a"), path("b"), other.string()});
    const auto lines = lines_of(result.out);
    // The unmount comes before the fatal check on the line count: leaving the test with the mount
    // in place would keep TearDown from removing the folder.
    EXPECT_EQ(std::system(("umount '" + other.string() + "'").c_str()), 0);
    EXPECT_EQ(result.status, 1);
    ASSERT_EQ(lines.size(), 7U) << result.out;
    EXPECT_EQ(lines[1], "kept: " + path("a/one.bin"));
    EXPECT_EQ(lines[2], "linked: " + path("b/two.bin") + " -> " + path("a/one.bin"));
    EXPECT_EQ(lines[3], "failed: " + (other / "four.bin").string() + ": On another file system");
    // The failed file is left out of the bytes freed, so the count is 14 and not 28, and one
    // failure is enough to make the exit code 1.
    EXPECT_EQ(lines[6], "1 file linked (14 B, 14 bytes), 1 failed");
}

// A cleanup from a saved report checks every file as after a scan: one changed since is refused
// with its reason, the others go; a report that is not one is refused whole.
TEST_F(CliCleanup, FromASavedReportAChangedFileIsRefusedAndTheOthersGo) {
    reset();
    const auto report = (dir_ / "report.json").string();
    const auto saved = run({"--json", path("a"), path("b"), path("d")});
    ASSERT_EQ(saved.status, 0) << saved.err;
    std::ofstream(report, std::ios::binary) << saved.out;
    // The new content has 14 bytes like the old, so comparing sizes would not reveal the change.
    std::ofstream(path("d/three.bin"), std::ios::binary) << "changed body!!";  // the same size

    // The dry run still lists the changed file as one it would delete, and exits with 0: it shows
    // the plan made from the report, while the check of the file belongs to the real action.
    const auto dry = run({"--from", report, "--delete", "--dry-run"});
    EXPECT_EQ(dry.status, 0) << dry.err;
    const auto dry_lines = lines_of(dry.out);
    ASSERT_EQ(dry_lines.size(), 7U) << dry.out;
    EXPECT_EQ(std::vector<std::string>(dry_lines.begin() + 1, dry_lines.begin() + 4),
              (std::vector<std::string>{"kept: " + path("a/one.bin"), "would delete: " + path("b/two.bin"),
                                        "would delete: " + path("d/three.bin")}));

    // The same report now leads to a refusal for the changed file and a deletion for the unchanged
    // one. The kept copy and the changed body are both still on disk afterwards.
    const auto acted = run({"--from", report, "--delete", "--yes"});
    EXPECT_EQ(acted.status, 1);
    const auto lines = lines_of(acted.out);
    ASSERT_EQ(lines.size(), 7U) << acted.out;
    EXPECT_EQ(lines[2], "deleted: " + path("b/two.bin"));
    EXPECT_TRUE(lines[3].starts_with("failed: " + path("d/three.bin") + ": ")) << lines[3];
    EXPECT_EQ(lines[6], "1 file deleted (14 B, 14 bytes), 1 failed");
    EXPECT_TRUE(fs::exists(path("a/one.bin")));
    EXPECT_FALSE(fs::exists(path("b/two.bin")));
    EXPECT_EQ(slurp(path("d/three.bin")), "changed body!!");

    // The report may come on standard input.
    reset();
    // After the reset the files are new, so a fresh scan is needed; the report from before
    // describes files that are gone.
    const auto rescanned = run({"--json", path("a"), path("b"), path("d")});
    // Standard input carries the report here, so it could not answer a question as well; --yes
    // gives the consent.
    const auto piped = run({"--from", "-", "--link", "--yes"}, "off", {}, rescanned.out);
    EXPECT_EQ(piped.status, 0) << piped.err;
    EXPECT_EQ(lines_of(piped.out).back(), "2 files linked (28 B, 28 bytes), 0 failed");

    const auto before = digest();
    // The report is valid JSON of the wrong shape: a number stands where the path should be. The
    // message gives the position inside the report, so that a hand-edited file can be corrected.
    std::ofstream(report, std::ios::binary) << R"({"duplicateGroups":[{"hash":"h","size":14,"files":[{"path":3}]}]})";
    const auto bad = run({"--from", report, "--delete", "--yes"});
    EXPECT_EQ(bad.status, 1);
    EXPECT_EQ(bad.err, "pairwick-cli: cannot read the report '" + report +
                           "': duplicateGroups[0].files[0].path: invalid type: integer `3`, expected a string\n");
    // A root next to --from is misuse of the command line and exits with 2, unlike the unreadable
    // report above, which exits with 1. The digest after it covers both runs.
    EXPECT_EQ(run({"--from", report, "--delete", "--yes", path("a")}).status, 2);
    EXPECT_EQ(digest(), before);
}

// The listed files and nothing else: no folder is walked, and what cannot be scanned is named.
TEST_F(CliRun, FilesFromScansExactlyTheListedFiles) {
    // This copy has the same bytes as the listed files but is not on any list, so it would show up
    // in a group if the folder "a" were walked.
    write("a/sub/one.bin", "duplicate body");
    write("b/new\nline.bin", "duplicate body");
    const auto a = (tree_ / "a/one.bin").string();
    const auto b = (tree_ / "b/two.bin").string();
    const auto awkward = (tree_ / "b/new\nline.bin").string();
    const auto folder = (tree_ / "a").string();
    const auto missing = (tree_ / "gone.bin").string();

    // The name with a newline can be passed in a list separated by NULs, where it stays one entry.
    // The folder at the end is named on standard error and passed over, and the run still exits
    // with 0.
    const auto listed = run({"--json", "--files-from", "-", "-0"}, "off", {}, a + '\0' + awkward + '\0' + folder + '\0');
    EXPECT_EQ(listed.status, 0) << listed.err;
    EXPECT_EQ(grouped_files(listed.out, tree_), (std::vector<std::string>{"a/one.bin", "b/new\nline.bin"}));
    EXPECT_EQ(listed.err, "pairwick-cli: skipping '" + folder + "': a folder; --files-from takes files\n");

    const auto list_file = (dir_ / "list").string();
    // The blank line between two entries is ignored without a message, whereas the missing file is
    // reported. Two files remain, which is the total checked below.
    std::ofstream(list_file, std::ios::binary) << a << "\n\n" << missing << "\n" << b << "\n";
    const auto from_file = run({"--json", "--files-from", list_file});
    EXPECT_EQ(from_file.status, 0) << from_file.err;
    EXPECT_EQ(grouped_files(from_file.out, tree_), (std::vector<std::string>{"a/one.bin", "b/two.bin"}));
    EXPECT_EQ(json::parse(from_file.out)["totalFilesScanned"], 2);
    EXPECT_EQ(from_file.err, "pairwick-cli: skipping '" + missing + "': No such file or directory\n");

    // Two kinds of failure: a list together with a root is misuse and gives 2, a list that cannot
    // be opened gives 1.
    EXPECT_EQ(run({"--files-from", list_file, folder}).status, 2);
    EXPECT_EQ(run({"--files-from", (dir_ / "no-list").string()}).status, 1);
}

// A folder inside a scanned one can be protected or preferred: its copy stays, the others go.
TEST_F(CliCleanup, ASubfolderOfAScannedFolderCanBeProtectedOrPreferred) {
    // Both options lead to the same outcome here, as the folder holds one copy. The nested file is
    // written after the reset, which would otherwise wipe it.
    for (const char* option : {"--protect", "--prefer"}) {
        SCOPED_TRACE(option);
        reset();
        write("a/originals/four.bin", "duplicate body");
        const auto result = run({"--delete", "--yes", option, path("a/originals"), path("a"), path("b")});
        EXPECT_EQ(result.status, 0) << result.err;
        // The nested copy stays although a/one.bin lies in the same root: the folder is matched
        // against the path of each file and need not be a root itself.
        EXPECT_TRUE(fs::exists(path("a/originals/four.bin")));
        EXPECT_FALSE(fs::exists(path("a/one.bin")) || fs::exists(path("b/two.bin"))) << result.out;
    }
    const auto missing = path("nowhere");
    // A mistyped folder would match no file, and the copy the user cares about could go. It is
    // therefore an error with exit code 2, before anything is scanned or removed.
    const auto refused = run({"--delete", "--yes", "--prefer", missing, tree_.string()});
    EXPECT_EQ(refused.status, 2);
    EXPECT_EQ(refused.err, "pairwick-cli: cannot prefer '" + missing + "': No such file or directory\n");
}

TEST_F(CliCleanup, AFolderToProtectMustExist) {
    reset();
    // The digest and the empty standard output together show that the refusal comes ahead of both
    // the listing and the cleanup.
    const auto before = digest();
    const auto missing = path("nowhere");
    const auto result = run({"--delete", "--yes", "--protect", missing, tree_.string()});
    EXPECT_EQ(result.status, 2);
    EXPECT_EQ(result.err, "pairwick-cli: cannot protect '" + missing + "': No such file or directory\n");
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(digest(), before);
}

// The bulk cleanup keeps a live copy, never one in the trash, and leaves alone what it must not
// or need not touch: trashed copies and empty files are listed as skipped.
TEST_F(CliCleanup, KeepsALiveCopyAndSkipsTrashedAndEmptyFiles) {
    reset();
    const auto data = dir_ / "home" / ".local" / "share";
    // The name is longer than the live one on purpose: with --keep longest it would win if trashed
    // copies could be kept.
    const auto trashed = data / "Trash" / "files" / "a-much-longer-name-than-the-live-one.bin";
    fs::create_directories(trashed.parent_path());
    std::ofstream(trashed, std::ios::binary) << "duplicate body";
    write("e/x/__init__.py", "");
    write("e/y/__init__.py", "");
    const auto live = path("a/one.bin");
    // The program has to see this home as the user's own, as that is how it can tell that the
    // folder is a trash.
    const std::vector<std::pair<std::string, std::string>> environment = {
        {"HOME", (dir_ / "home").string()}, {"XDG_DATA_HOME", data.string()}};
    // There is no reset between the two actions: neither may change anything, so the second starts
    // from the same files.
    for (const auto& action : {"--delete", "--link"}) {
        SCOPED_TRACE(action);
        const auto result = run({action, "--yes", "--keep", "longest", path("a"), trashed.parent_path().string(), path("e")},
                                "off", environment);
        EXPECT_EQ(result.status, 0) << result.err;
        const auto lines = lines_of(result.out);
        // Two groups are expected one after the other, with a blank line and the header of the
        // second between them. That header has the md5 of empty input, and the empty files differ
        // in nothing but their folder, so the first of them is the one kept.
        const std::vector<std::string> expected = {
            "kept: " + live,
            "skipped: " + trashed.string() + " (in the trash)",
            "",
            "0 bytes each, md5 d41d8cd98f00b204e9800998ecf8427e:",
            "kept: " + path("e/x/__init__.py"),
            "skipped: " + path("e/y/__init__.py") + " (empty file)",
        };
        ASSERT_GE(lines.size(), 8U) << result.out;
        EXPECT_EQ(std::vector<std::string>(lines.begin() + 1, lines.begin() + 7), expected) << result.out;
        EXPECT_TRUE(lines.back().starts_with("0 files ")) << lines.back();
        EXPECT_EQ(slurp(live), "duplicate body");
        EXPECT_EQ(slurp(trashed), "duplicate body");
        struct stat x {};
        struct stat y {};
        ::stat(path("e/x/__init__.py").c_str(), &x);
        ::stat(path("e/y/__init__.py").c_str(), &y);
        // Different inodes show that --link has not joined the two empty files into one.
        EXPECT_NE(x.st_ino, y.st_ino);
    }
}

// A copy with a hard link outside the scan frees nothing: it is not counted as recoverable, and
// the cleanup leaves it, saying why.
TEST_F(CliCleanup, ACopyWithAHardLinkOutsideTheScanIsSkipped) {
    reset();
    write("h/a.bin", "linked body");
    // The long name makes --keep longest choose this file, which leaves a.bin, the one with the
    // outside link, as the candidate for removal.
    write("h/a-much-longer-name.bin", "linked body");
    // This file is there to create the folder that the link goes into.
    write("outside/keep", "");
    fs::create_hard_link(path("h/a.bin"), path("outside/a-link"));

    const auto scanned = nlohmann::json::parse(run({"--json", path("h")}).out);
    ASSERT_EQ(scanned["duplicateGroups"].size(), 1U);
    EXPECT_EQ(scanned["totalWastedSpace"], 0);
    for (const auto& file : scanned["duplicateGroups"][0]["files"]) {
        // otherNames must be present on the linked file and absent on the other; the equality of
        // the two conditions checks both directions.
        EXPECT_EQ(file.contains("otherNames"), file["path"] == path("h/a.bin")) << file;
    }

    const auto result = run({"--delete", "--yes", "--keep", "longest", path("h")});
    EXPECT_EQ(result.status, 0) << result.err;
    const auto lines = lines_of(result.out);
    ASSERT_GE(lines.size(), 3U) << result.out;
    std::vector<std::string> listed(lines.begin() + 1, lines.begin() + 3);  // in the walk's order
    // Sorting puts "kept" before "skipped", whichever file the walk met first.
    std::sort(listed.begin(), listed.end());
    EXPECT_EQ(listed, (std::vector<std::string>{"kept: " + path("h/a-much-longer-name.bin"),
                                                "skipped: " + path("h/a.bin") + " (other names elsewhere: frees nothing)"}));
    EXPECT_TRUE(lines.back().starts_with("0 files ")) << lines.back();
    EXPECT_EQ(slurp(path("h/a.bin")), "linked body");
}

// One file seen twice, through an overlay over its own layer or bind-mounted over another name,
// is not two copies: whatever the rule keeps, the only copy stays.
TEST_F(CliCleanup, OneFileSeenTwiceIsNeverDeleted) {
    reset();
    const auto root = dir_ / "aliases";
    const auto only = root / "lower" / "only-copy.bin";
    const auto bound = root / "a" / "f1";
    fs::create_directories(only.parent_path());
    fs::create_directories(bound.parent_path());
    fs::create_directories(root / "z");
    for (const char* folder : {"upper", "work", "merged"}) fs::create_directories(root / folder);
    std::ofstream(only, std::ios::binary) << "the only copy";
    std::ofstream(bound, std::ios::binary) << "the only copy too";
    // A bind mount of a file needs an existing file to cover, so an empty one is put in its place.
    std::ofstream(root / "z" / "f2", std::ios::binary) << "";
    // Returns whether the command succeeded. Failure is a normal answer here, since mounting takes
    // privileges, and so its messages are dropped.
    const auto sh = [](const std::string& command) { return std::system((command + " 2>/dev/null").c_str()) == 0; };
    const bool overlay = sh("mount -t overlay overlay -o lowerdir=" + (root / "lower").string() + ",upperdir=" +
                            (root / "upper").string() + ",workdir=" + (root / "work").string() + " '" +
                            (root / "merged").string() + "'");
    const bool bind = sh("mount --bind '" + bound.string() + "' '" + (root / "z" / "f2").string() + "'");
    struct Case {
        bool ready;
        std::vector<std::string> args;
        fs::path only_copy;
    };
    // Each row sets up the rule so that the alias is what it would keep and the real file what it
    // would remove: the longer path "merged", or the protected folder "z". Deleting or linking the
    // other name would then destroy the one file behind both.
    const Case cases[] = {
        {overlay, {"--delete", "--yes", "--keep", "longest", (root / "lower").string(), (root / "merged").string()}, only},
        {overlay, {"--link", "--yes", "--keep", "shortest", (root / "merged").string(), (root / "lower").string()}, only},
        {bind, {"--delete", "--yes", "--protect", (root / "z").string(), (root / "a").string(), (root / "z").string()}, bound},
    };
    int ran = 0;
    for (const auto& c : cases) {
        if (!c.ready) continue;
        ++ran;
        const auto before = slurp(c.only_copy);
        const auto result = run(c.args);
        SCOPED_TRACE(c.args[0] + " " + c.args[1] + " " + c.args[2]);
        // The listing must not claim an action either, whichever way the run reports the pair.
        EXPECT_EQ(result.out.find("deleted: "), std::string::npos) << result.out;
        EXPECT_EQ(result.out.find("linked: "), std::string::npos) << result.out;
        EXPECT_EQ(slurp(c.only_copy), before);
        struct stat st {};
        EXPECT_EQ(::stat(c.only_copy.c_str(), &st), 0);
        // A link count of 1 shows that no second name was made for the file.
        EXPECT_EQ(st.st_nlink, 1U);
    }
    // Both mounts are released before TearDown, because a mount point cannot be removed. The
    // checks in the loop are non-fatal, so control reaches this place even after a failure.
    if (bind) {
        EXPECT_TRUE(sh("umount '" + (root / "z" / "f2").string() + "'"));
    }
    if (overlay) {
        EXPECT_TRUE(sh("umount '" + (root / "merged").string() + "'"));
    }
    // The cases that could run have been checked by now; the skip says that the coverage was not
    // complete.
    if (ran < 3) GTEST_SKIP() << "overlay or bind mounts cannot be made here";
}

// One line per file with RFC 4180 quoting; control characters escaped as the listing does; a
// name that is not UTF-8 shows its display text, and its lossless form in rawPath, so two such
// names never read the same.
TEST_F(CliRun, CsvListsEveryFileOfEveryGroup) {
    // One root per file fixes the order of the rows: roots are taken in the order given, so no
    // directory listing decides it.
    const fs::path roots[] = {dir_ / "r1", dir_ / "r2", dir_ / "r3", dir_ / "r4", dir_ / "r5"};
    const std::string names[] = {"x,y.bin", "say \"hi\".bin", "new\nline\x1b\xc2\x9b\\.bin", "bad\xff.bin", "bad\xfe.bin"};
    for (std::size_t i = 0; i < 5; ++i) {
        fs::create_directories(roots[i]);
        const auto file = roots[i] / names[i];
        std::ofstream(file, std::ios::binary) << "same";
        // The fourth file gets a time before 1970, which has no value in the "modified" column,
        // and its cell stays empty. The others differ by one second each, so a row with the time
        // of another file would be noticed.
        const struct timespec times[2] = {{1'700'000'000, 0}, {i == 3 ? -100 : 1'700'000'000 + static_cast<long>(i), 0}};
        ::utimensat(AT_FDCWD, file.c_str(), times, 0);
        std::ofstream(roots[i] / "small", std::ios::binary) << "s";
        const struct timespec small_times[2] = {{1'700'000'000, 0}, {1'700'000'000, 0}};
        ::utimensat(AT_FDCWD, (roots[i] / "small").c_str(), small_times, 0);
    }
    std::vector<std::string> args = {"--csv"};
    for (const auto& root : roots) args.push_back(root.string());
    const auto result = run(args);
    EXPECT_EQ(result.status, 0);
    // The rows of a group share this start: the group's number, the md5 of "same" and the size of
    // 4 bytes.
    const std::string same = "1,51037a4a37730f52c8732586d3aaa316,4,";
    std::string expected = "group,hash,size,path,modified,rawPath\n";
    // The comma makes the quotes necessary; in the next row the quotes inside the name are doubled
    // as well. The name with the newline needs none, because the newline has already become the
    // two characters \n.
    expected += same + "\"" + roots[0].string() + "/x,y.bin\",1700000000,\n";
    expected += same + "\"" + roots[1].string() + "/say \"\"hi\"\".bin\",1700000001,\n";
    expected += same + roots[2].string() + "/new\\nline\\x1b\\xc2\\x9b\\\\.bin,1700000002,\n";
    // The replacement character stands for the bad byte, so this path and the next would end in
    // the same text. The last column tells them apart with %FF and %FE, and its leading NUL is
    // written out as \x00.
    expected += same + roots[3].string() + "/bad\xef\xbf\xbd.bin,,\\x00" + roots[3].string() + "/bad%FF.bin\n";
    expected += same + roots[4].string() + "/bad\xef\xbf\xbd.bin,1700000004,\\x00" + roots[4].string() + "/bad%FE.bin\n";
    for (const auto& root : roots) expected += "2,03c7c0ace395d80182db07ae2c30f034,1," + root.string() + "/small,1700000000,\n";
    EXPECT_EQ(result.out, expected);
}

// A cell that a spreadsheet would take for a formula (a relative root such as `=cmd`) gets a '
// first, inside the quotes when it needs them; the page's export writes the same cells.
TEST(Csv, CellsThatWouldBeFormulasAreGuarded) {
    // The guard looks at the first character alone: "=", "+", "-", "@", a tab or a carriage
    // return. A sign further in, as in "a=b/-c", is harmless, and absolute paths begin with "/"
    // and stay as they are. For the tab, the guard goes in front of the escaped form.
    const std::pair<std::string, std::string> cases[] = {
        {"=cmd|' /c calc'!A1", "'=cmd|' /c calc'!A1"},
        {"+1/a", "'+1/a"},
        {"-2/a", "'-2/a"},
        {"@SUM(A1)/a", "'@SUM(A1)/a"},
        {"\tx/a", "'\\tx/a"},
        {"\rx/a", "'\\rx/a"},
        {"=a,b", "\"'=a,b\""},
        {"a=b/-c", "a=b/-c"},
        {"/=abs", "/=abs"},
    };
    // The result is built in memory and formatted directly, since such paths arise from relative
    // roots, which the fixture does not use.
    for (const auto& [path, cell] : cases) {
        ScanResult result;
        FileInfo file;
        file.path = path;
        file.size = 1;
        result.duplicate_groups.push_back({"h", 1, {file}});
        EXPECT_EQ(format_csv(result), "group,hash,size,path,modified,rawPath\n1,h,1," + cell + ",,\n") << path;
    }
}

// What the progress line drew: each text between a carriage return or line end and the next.
std::vector<std::string> drawn_lines(std::string terminal) {
    // The erase sequence is removed first so that it does not count towards the width of a line.
    // After each removal the search goes on from the same position, because the text behind it has
    // moved up.
    for (auto at = terminal.find("\x1b[K"); at != std::string::npos; at = terminal.find("\x1b[K", at)) terminal.erase(at, 3);
    std::vector<std::string> lines;
    std::string line;
    for (const char c : terminal) {
        // A carriage return ends a line like a newline does: the progress line is redrawn by
        // returning to its start. Empty pieces, as between "\r" and "\n", are dropped.
        if (c == '\r' || c == '\n') {
            if (!line.empty()) lines.push_back(line);
            line.clear();
        } else {
            line += c;
        }
    }
    // Text after the last line end is still on the screen, so it counts as drawn.
    if (!line.empty()) lines.push_back(line);
    return lines;
}

// A tree that takes the walk a while (folders cost it the most), made once for these tests:
// folders of empty files, which the walk meets and -m1 then leaves out, so only the fixture's
// few files are hashed.
class CliWalk : public CliRun {
protected:
    // The folders are spread over 100 parents with 200 each, 40,000 empty files in all. The
    // parents divide the total by 200, so it has to stay a multiple of 200.
    static constexpr int FOLDERS = 20'000;
    static constexpr int FILES_PER_FOLDER = 2;

    static void SetUpTestSuite() {
        std::string pattern = (fs::temp_directory_path() / "pairwick-walk-XXXXXX").string();
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        many_ = pattern;
        for (int parent = 0; parent < FOLDERS / 200; ++parent) {
            const auto upper = many_ / std::to_string(parent);
            fs::create_directories(upper);
            for (int folder = 0; folder < 200; ++folder) {
                const auto path = upper / std::to_string(folder);
                ::mkdir(path.c_str(), 0700);
                for (int file = 0; file < FILES_PER_FOLDER; ++file) {
                    ::close(::open((path / std::to_string(file)).c_str(), O_WRONLY | O_CREAT, 0600));
                }
            }
        }
    }
    // Runs once after the last test of the suite. The large tree lies outside dir_, so the
    // TearDown after each test does not touch it.
    static void TearDownTestSuite() { fs::remove_all(many_); }

    // The fixture's small tree and the large one, as the last arguments.
    [[nodiscard]] std::vector<std::string> with_roots(std::vector<std::string> args) const {
        // The small tree comes first and is the one with content; options given by the caller stay
        // ahead of both roots.
        args.push_back(tree_.string());
        args.push_back(many_.string());
        return args;
    }

    // Static because it is filled before any fixture object exists and shared by all tests of the
    // suite; they must therefore leave the tree unchanged.
    inline static fs::path many_;
};

// On a terminal: no log lines unless asked for, a running count while walking, and no line as
// wide as the terminal; log lines, when asked for, start on a line of their own.
TEST_F(CliWalk, OnATerminalQuietNarrowAndCountingTheWalk) {
    // No log filter is passed, so run_in_terminal unsets PAIRWICK_LOG and the program's own
    // default is what gets tested.
    const auto quiet = run_in_terminal(with_roots({"-G1"}));
    EXPECT_EQ(quiet.status, 0) << quiet.terminal;
    EXPECT_EQ(quiet.terminal.find("INFO"), std::string::npos) << quiet.terminal;
    EXPECT_EQ(quiet.terminal.find("[20"), std::string::npos) << quiet.terminal;
    const auto lines = drawn_lines(quiet.terminal);
    ASSERT_FALSE(lines.empty());
    for (const auto& line : lines) EXPECT_LT(line.size(), 80U) << line;
    EXPECT_EQ(lines.front(), "Counting files...");
    // Both counts must be on the line, which 80 columns leave room for; the number of such lines
    // depends on the speed of the machine, so one is enough.
    const auto counted = std::count_if(lines.begin(), lines.end(), [](const std::string& line) {
        return line.starts_with("Scanning: ") && line.find(" files, ") != std::string::npos &&
               line.ends_with(" folders");
    });
    EXPECT_GE(counted, 1) << quiet.terminal;
    EXPECT_TRUE(quiet.terminal.ends_with("\r\x1b[K")) << "the line is cleared at the end";
    EXPECT_NE(quiet.out.find(" files scanned \u00b7 "), std::string::npos) << quiet.out;

    const auto small = (tree_ / "a").string();
    // The terminal shows standard error, so an empty text means no progress line at all: -q asks
    // for silence, and --json leaves it out even though there is a terminal.
    EXPECT_EQ(run_in_terminal({"-q", small}).terminal, "");
    EXPECT_EQ(run_in_terminal({"--json", small}).terminal, "");

    // With logging on, log lines and the progress line share the terminal. Each log line has to
    // start at column 0 of a clean line: at the very beginning, after a newline, or after the 4
    // characters that return and erase the progress line.
    const auto verbose = run_in_terminal(with_roots({"-V", "-G1"}));
    std::size_t logged = 0;
    for (auto at = verbose.terminal.find("INFO"); at != std::string::npos; at = verbose.terminal.find("INFO", at + 1)) {
        const auto start = verbose.terminal.rfind('[', at);
        ASSERT_NE(start, std::string::npos);
        EXPECT_TRUE(start == 0 || verbose.terminal[start - 1] == '\n' || verbose.terminal.compare(start - 4, 4, "\r\x1b[K") == 0)
            << verbose.terminal.substr(start > 40 ? start - 40 : 0, 80);
        ++logged;
    }
    EXPECT_GE(logged, 2U) << verbose.terminal;
    // The filter "off" from the environment beats the two V flags, so no INFO line may appear.
    EXPECT_EQ(run_in_terminal({"-VV", small}, {}, "off").terminal.find("INFO"), std::string::npos)
        << "PAIRWICK_LOG wins over -v";
}

// A terminal narrowed while the line shows: once the program has heard of it, nothing drawn
// is as wide as the new width.
TEST_F(CliWalk, TheLineFollowsANarrowedTerminal) {
    // The terminal starts at 80 columns and is set to 30 once the first "Scanning: " shows;
    // run_in_terminal marks that moment in the text with "<narrowed>". The large tree is what
    // keeps the walk going long enough for it.
    const auto result = run_in_terminal(with_roots({"-G1"}), {}, nullptr, 80, 30);
    EXPECT_EQ(result.status, 0);
    const auto narrowed = result.terminal.find("<narrowed>");
    ASSERT_NE(narrowed, std::string::npos) << "the walk ended before its count showed";
    // The 10 skipped characters are the marker itself.
    const auto after = drawn_lines(result.terminal.substr(narrowed + 10));
    // Wide lines may still follow the marker, drawn before the program handled the signal.
    // Checking starts at the first line that fits, and from there no line may be wide again.
    const auto first_narrow =
        std::find_if(after.begin(), after.end(), [](const std::string& line) { return line.size() < 30; });
    ASSERT_NE(first_narrow, after.end()) << result.terminal.substr(narrowed);
    for (auto line = first_narrow; line != after.end(); ++line) EXPECT_LT(line->size(), 30U) << *line;
}

// walk_progress comes between the single "counting" report and "grouping", counting up to
// every file and folder; the scan_progress sequence around it is unchanged.
TEST_F(CliWalk, EventsCarryTheWalkCount) {
    const auto lines = json_lines(run(with_roots({"--events", "-G1"})).out);
    std::vector<std::string> names;
    std::vector<json> counts;
    for (const auto& line : lines) {
        // The last line is the settlement, which has no "event" field.
        if (!line.contains("event")) continue;
        const auto& name = line["event"].get_ref<const std::string&>();
        if (name == "walk_progress") {
            counts.push_back(line["payload"]);
        } else if (name == "scan_progress") {
            const std::string phase = line["payload"]["currentPhase"];
            // Repeated reports of one phase are folded into one name, so the list shows the order
            // of the phases and not how often each was reported.
            if (names.empty() || names.back() != phase) names.push_back(phase);
        }
        // While the walk runs, "counting" is the one phase seen so far. A list of any other length
        // means that a count came outside the walk.
        if (name == "walk_progress" && names.size() != 1) ADD_FAILURE() << "walk_progress after " << names.back();
    }
    EXPECT_EQ(names, (std::vector<std::string>{"counting", "grouping", "hashing", "finalizing", "complete"}));
    ASSERT_GE(counts.size(), 1U);
    for (std::size_t i = 0; i < counts.size(); ++i) {
        EXPECT_EQ(counts[i].size(), 2U);
        // The trees hold 40,003 files and 20,105 folders, counting the roots and the 100 parents.
        // The limits lie slightly above that, so they catch double counting without pinning the
        // exact way roots are counted.
        EXPECT_LE(counts[i]["filesFound"].get<std::uint64_t>(), FOLDERS * FILES_PER_FOLDER + 4U);
        EXPECT_LE(counts[i]["foldersFound"].get<std::uint64_t>(), FOLDERS + FOLDERS / 200 + 7U);
        // Counts may repeat but not fall, since a line that ran backwards would look like an
        // error.
        if (i > 0) {
            EXPECT_GE(counts[i]["filesFound"], counts[i - 1]["filesFound"]);
            EXPECT_GE(counts[i]["foldersFound"], counts[i - 1]["foldersFound"]);
        }
    }
}

// Before acting on a terminal: one summary, then [y/N]; only a yes acts. A dry run never asks.
TEST_F(CliCleanup, OnATerminalItAsksFirst) {
    // The kept copy is in "a", so that folder is not listed as affected. Lines end in "\r\n"
    // because the terminal turns each newline into both characters.
    const auto folders = "Folders most affected:\r\n  1 file in " + path("b") + "\r\n  1 file in " + path("d") +
                         "\r\nGo ahead? [y/N] ";
    struct Row {
        std::vector<std::string> flags;
        std::string answer;
        std::string question;  // its first line
        bool acts;
    };
    // Consent is "y" or "yes" in any case, with spaces around it ignored. An empty line, the end
    // of input and a longer word such as "nope" all decline. The --clone row declines, so it does
    // not depend on the file system.
    const Row rows[] = {
        {{"--delete"}, "n\n", "This will permanently delete 2 files (28 B); each group keeps one copy.", false},
        {{"--delete"}, "\n", "This will permanently delete 2 files (28 B); each group keeps one copy.", false},
        {{"--delete"}, "\x04", "This will permanently delete 2 files (28 B); each group keeps one copy.", false},  // Ctrl-D
        {{"--delete"}, " Yes\n", "This will permanently delete 2 files (28 B); each group keeps one copy.", true},
        {{"--delete", "--trash"}, "y\n", "This will move 2 files (28 B) to the trash; each group keeps one copy.", true},
        {{"--link"}, "nope\n", "This will replace 2 files (28 B) by hard links to the kept copies; each group keeps one copy.",
         false},
        {{"--link"}, "Y\n", "This will replace 2 files (28 B) by hard links to the kept copies; each group keeps one copy.", true},
        {{"--clone"}, "no\n", "This will replace 2 files (28 B) by clones of the kept copies; each group keeps one copy.", false},
        {{"--delete", "--dry-run"}, "", "", false},
    };
    for (const auto& row : rows) {
        std::string name;
        for (const auto& flag : row.flags) name += flag + " ";
        // The answer is shown as JSON so that newlines and Ctrl-D are readable in a failure
        // message.
        SCOPED_TRACE(name + "answering " + json(row.answer).dump());
        reset();
        const auto before = digest();
        auto args = row.flags;
        for (const char* root : {"a", "b", "c", "d"}) args.push_back(path(root));
        // An empty answer types nothing. The terminal run sets the same home as clean does, so a
        // trashed file stays inside what the digest covers.
        const auto result = run_in_terminal(args, row.answer);
        // Declining is a normal end, not an error, so the exit code is 0 in each row.
        EXPECT_EQ(result.status, 0) << result.terminal;
        if (row.question.empty()) {
            EXPECT_EQ(result.terminal.find("[y/N]"), std::string::npos) << result.terminal;
        } else {
            // The question, the affected folders and the prompt are matched as one piece, so
            // nothing may be printed between them.
            EXPECT_NE(result.terminal.find(row.question + "\r\n" + folders), std::string::npos) << result.terminal;
        }
        if (row.acts) {
            EXPECT_NE(digest(), before);
            EXPECT_NE(result.out.find("\n2 files "), std::string::npos) << result.out;
            EXPECT_TRUE(result.out.ends_with(" (28 B, 28 bytes), 0 failed\n")) << result.out;
        } else {
            EXPECT_EQ(digest(), before);
            // After a declined question standard output is empty. The dry run is left out of this
            // check: it asks nothing and does print its listing.
            if (!row.question.empty()) {
                EXPECT_NE(result.terminal.find("Nothing was changed.\r\n"), std::string::npos) << result.terminal;
                EXPECT_EQ(result.out, "");
            }
        }
    }
}

// Without a terminal to ask on, an action needs --yes: nothing changes, and the message says so.
TEST_F(CliCleanup, WithoutATerminalOnlyYesActs) {
    // The second value is the option the message must name: with --trash it is still --delete, the
    // action itself.
    const std::pair<std::vector<std::string>, std::string> rows[] = {
        {{"--delete"}, "--delete"}, {{"--delete", "--trash"}, "--delete"}, {{"--link"}, "--link"}, {{"--clone"}, "--clone"}};
    for (const auto& [flags, option] : rows) {
        reset();
        const auto before = digest();
        auto args = flags;
        args.push_back(tree_.string());
        // run gives the program a file as standard input, so there is no terminal to ask on.
        const auto result = run(args);
        EXPECT_EQ(result.status, 2);
        EXPECT_EQ(result.err, "pairwick-cli: " + option +
                                  " changes files and there is no terminal to ask on; nothing was changed. Add --yes to go "
                                  "ahead without asking, or --dry-run to see what it would do.\n");
        EXPECT_EQ(result.out, "");
        EXPECT_EQ(digest(), before);
    }
    reset();
    // A dry run changes nothing and so needs no consent; -y then shows that the short form is
    // accepted as consent by the binary.
    EXPECT_EQ(run({"--delete", "--dry-run", tree_.string()}).status, 0);
    EXPECT_EQ(run({"-y", "--delete", tree_.string()}).status, 0);
    // One root holds all three copies, so the directory listing decides which is kept. At most one
    // of these two can be left, whichever it was.
    EXPECT_FALSE(fs::exists(path("b/two.bin")) && fs::exists(path("d/three.bin")));
}

// For scripts: -0 gives each path's real bytes and a NUL, an empty record between groups;
// --omit-first leaves out each group's first file (a flat list with -0).
TEST_F(CliRun, Print0AndOmitFirstForScripts) {
    // The new files form a second group, which makes the separator between groups visible, and
    // their names hold the two things a line-based listing cannot carry: a newline and a byte that
    // is not UTF-8.
    write("x/new\nline", "second group body");
    write("y/bad\xff", "second group body");
    // The expected output is built from the --json result, because the order of groups and files
    // is not known in advance.
    const auto parsed = json::parse(run({"--json", tree_.string()}).out);
    std::vector<std::vector<std::string>> groups;
    for (const auto& group : parsed["duplicateGroups"]) {
        groups.emplace_back();
        for (const auto& file : group["files"]) {
            // substr drops the leading NUL of rawPath. The path still has %FF in it, which the
            // loop further down turns back into the real byte.
            groups.back().push_back(file.contains("rawPath") ? file["rawPath"].get<std::string>().substr(1) : file["path"].get<std::string>());
        }
    }
    ASSERT_EQ(groups.size(), 2U);
    for (auto& group : groups) {
        for (auto& file : group) {
            if (const auto at = file.find("%FF"); at != std::string::npos) file.replace(at, 3, "\xff");
        }
    }
    std::string all;
    std::string flat;
    // For the groups {p, q} and {r, s} this gives "p0q00r0s0" in the full form, writing 0 for NUL:
    // each path ends in one, and the second in a row is the empty record. The flat form is "q0s0",
    // without a separator.
    for (const auto& group : groups) {
        if (!all.empty()) all += '\0';
        for (std::size_t i = 0; i < group.size(); ++i) {
            all += group[i] + '\0';
            if (i > 0) flat += group[i] + '\0';
        }
    }
    const auto print0 = run({"-0", tree_.string()});
    EXPECT_EQ(print0.status, 0);
    EXPECT_EQ(print0.out, all);
    EXPECT_EQ(run({"--print0", "--omit-first", tree_.string()}).out, flat);

    const auto listing = run({tree_.string()}).out;
    std::string without_first = listing;
    for (const auto& group : groups) {
        // The names come as real bytes from the loops above, while the listing shows them escaped,
        // so they must be escaped to be found there.
        const auto shown = escape_for_terminal(group[0]) + "\n";
        // The colon and newline of the header come first in the search, so the file is matched as
        // the first of its group; erasing starts 2 characters later to keep them.
        const auto at = without_first.find(":\n" + shown);
        ASSERT_NE(at, std::string::npos) << listing;
        without_first.erase(at + 2, shown.size());
    }
    const auto omitted = run({"--omit-first", tree_.string()}).out;
    // The summary's time may differ between the two runs.
    EXPECT_EQ(omitted.substr(0, omitted.rfind(" \u00b7 ")), without_first.substr(0, without_first.rfind(" \u00b7 ")));
}

// The completion offers every option the help names, and the keep rules after --keep.
TEST(BashCompletion, OffersEveryOptionOfTheHelp) {
    const std::string script = slurp(PAIRWICK_COMPLETION_PATH);
    // slurp gives an empty text for a file it cannot open, so a wrong path would otherwise fail
    // once for each option.
    ASSERT_FALSE(script.empty());
    // Every option an option line of the help names: "  -m, --min-size SIZE ..." gives -m and --min-size.
    std::istringstream help(usage_text());
    std::size_t named = 0;
    for (std::string line; std::getline(help, line);) {
        if (!line.starts_with("  -")) continue;
        // Walks through the options at the start of one help line. For "-m, --min-size SIZE" it
        // takes "-m" up to the comma, goes on behind the comma and space, takes "--min-size" up to
        // the next space, and stops there because no comma follows.
        for (std::size_t at = 2; at < line.size() && line[at] == '-';) {
            const auto end = line.find_first_of(" ,", at);
            const std::string option = line.substr(at, end - at);
            // The space in front makes the option start a word of the script. A short option also
            // needs one behind it, or a longer word with the same first letters would pass for it.
            EXPECT_NE(script.find(" " + option + (option.size() == 2 ? " " : "")), std::string::npos) << option;
            ++named;
            if (end == std::string::npos || line.compare(end, 2, ", ") != 0) break;
            at = end + 2;
        }
    }
    // If the layout of the help changed so that no line matched, the loop would check nothing and
    // pass; the minimum count prevents that.
    EXPECT_GE(named, 30U);
    // The comparison with the help needs no shell and is done by now, so a machine without bash
    // skips just the rest.
    if (std::system("command -v bash >/dev/null 2>&1") != 0) GTEST_SKIP() << "no bash here";
    // The values of the options that take one of a few words.
    const std::pair<const char*, const char*> words[] = {
        {"pairwick-cli --delete --keep ne", "newest"}, {"pairwick-cli -o ti", "time"}, {"pairwick-cli --format f", "fdupes"}};
    for (const auto& [typed, offered] : words) {
        // This calls the completion function as bash would: COMP_WORDS holds the typed words and
        // COMP_CWORD the index of the last, the one being completed. For "pairwick-cli --delete
        // --keep ne" there are 4 words and the index is 3.
        const std::string complete = std::string("bash -c 'source \"") + PAIRWICK_COMPLETION_PATH + "\"; COMP_WORDS=(" + typed +
                                     "); COMP_CWORD=$((${#COMP_WORDS[@]} - 1)); _pairwick_cli; echo \"${COMPREPLY[*]}\"'";
        FILE* pipe = ::popen(complete.c_str(), "r");
        ASSERT_NE(pipe, nullptr);
        char line[256] = {};
        // No output at all gives a null pointer, which is kept as a flag so that the pipe is
        // closed before the check can end the test.
        const bool read = std::fgets(line, sizeof line, pipe) != nullptr;
        ::pclose(pipe);
        ASSERT_TRUE(read) << typed;
        // All offers are printed on one line with spaces between them, so equality also shows that
        // nothing but the expected word was offered.
        EXPECT_EQ(std::string(line), std::string(offered) + "\n") << typed;
    }
}

}  // namespace
}  // namespace pairwick::cli
