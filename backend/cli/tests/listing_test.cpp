// pairwick-cli's listings for pipes, as fdupes users write them: the bare sets, a set per line,
// the summary alone, a dry run's records, and what goes to standard error instead.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include <sys/stat.h>

#include "cli/cleanup.hpp"
#include "cli/terminal_output.hpp"
#include "cli_run.hpp"

namespace pairwick::cli {
namespace {

// On a terminal the summary breaks before a separator, never inside a number.
TEST(Summary, WrapsAtItsSeparatorsAndSaysOneByte) {
    ScanResult result;
    result.total_files_scanned = 1'234'567;
    result.total_duplicates_found = 2;
    result.duplicate_groups.resize(1);
    result.duration_ms = 52'803;
    const auto line = scan_summary(result, 1, 1);
    EXPECT_EQ(line, "1,234,567 files scanned \u00b7 1 group \u00b7 2 files in it \u00b7 1 copy beyond the kept one \u00b7 "
                    "1 B recoverable (1 byte) \u00b7 52.8 s");
    EXPECT_EQ(wrap_at_separators(line, 200), line);
    EXPECT_EQ(wrap_at_separators(line, 80), "1,234,567 files scanned \u00b7 1 group \u00b7 2 files in it \u00b7 1 copy beyond the kept one\n"
                                            "1 B recoverable (1 byte) \u00b7 52.8 s");
    EXPECT_EQ(wrap_at_separators("a \u00b7 bb \u00b7 c", 5), "a\nbb\nc");
    EXPECT_EQ(wrap_at_separators("a \u00b7 b", 6), "a \u00b7 b");  // five columns fit in six
    EXPECT_EQ(byte_count(2'097'152), "2,097,152 bytes");
    CliRequest dry;
    dry.cleanup = Cleanup::Delete;
    dry.dry_run = true;
    EXPECT_EQ(cleanup_summary(dry, {1, 0, 1, false, false}), "Dry run: 1 file would be deleted (1 B, 1 byte); nothing was changed");
    dry.dry_run = false;
    EXPECT_EQ(cleanup_summary(dry, {2, 1, 2, false, false}), "2 files deleted (2 B, 2 bytes), 1 failed");
}

class CliListing : public CliRun {
protected:
    void SetUp() override {
        CliRun::SetUp();
        write("with blank/x y.bin", "duplicate body");
        write("e/empty one", "");
        write("e/empty two", "");
    }

    // A shell pipeline over pairwick-cli ("CLI" in `script`): its exit status and its output.
    CliOutput shell(const std::string& script) const {
        std::string command = script;
        for (std::size_t at; (at = command.find("CLI")) != std::string::npos;) command.replace(at, 3, PAIRWICK_CLI_PATH);
        return run_shell(command);
    }

    CliOutput run_shell(const std::string& command) const {
        const auto out = dir_ / "shell-out";
        const auto err = dir_ / "shell-err";
        const std::string line = "(" + command + ") >'" + out.string() + "' 2>'" + err.string() + "' </dev/null";
        const int status = std::system(line.c_str());
        return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, slurp(out), slurp(err)};
    }

    std::string path(const char* relative) const { return (tree_ / relative).string(); }
};

TEST_F(CliListing, FdupesFormatIsOnlyTheSetsAndPipesIntoXargs) {
    const auto a = path("a/one.bin");
    const auto b = path("b/two.bin");
    const auto blank = path("with blank/x y.bin");
    const auto sets = run({"--format", "fdupes", "-o", "name", tree_.string()});
    EXPECT_EQ(sets.status, 0);
    EXPECT_EQ(sets.out, a + "\n" + b + "\n" + blank + "\n\n" + path("e/empty one") + "\n" + path("e/empty two") + "\n\n");
    // The summary is for a person: on standard error when standard output is a pipe.
    EXPECT_TRUE(sets.err.starts_with("6 files scanned \u00b7 2 groups \u00b7 5 files in them \u00b7 2 copies beyond")) << sets.err;

    EXPECT_EQ(run({"--format", "fdupes", "-S", "-f", "-n", "-o", "name", tree_.string()}).out,
              "14 bytes each:\n" + b + "\n" + blank + "\n\n");

    const auto piped = shell("CLI --format fdupes -f " + tree_.string() + " | grep -v '^$' | xargs -d '\\n' ls -d");
    EXPECT_EQ(piped.status, 0) << piped.err;
    EXPECT_EQ(lines_of(piped.out).size(), 3U) << piped.out;  // two copies of the body, one empty file
    EXPECT_NE(piped.out.find(blank + "\n"), std::string::npos) << piped.out;
}

TEST_F(CliListing, OneLinePerSetTheSummaryAloneAndTheSetsShape) {
    const auto line = run({"-1", "-n", "-o", "name", tree_.string()});
    EXPECT_EQ(line.status, 0);
    const auto escaped_blank = (tree_ / "with\\ blank/x\\ y.bin").string();
    EXPECT_EQ(line.out, path("a/one.bin") + " " + path("b/two.bin") + " " + escaped_blank + "\n");

    const auto summary = run({"-m", tree_.string()});
    EXPECT_EQ(summary.status, 0);
    ASSERT_EQ(lines_of(summary.out).size(), 1U) << summary.out;
    // The empty files are listed but no cleanup acts on them, so they are not counted as copies.
    EXPECT_TRUE(summary.out.starts_with("6 files scanned \u00b7 2 groups \u00b7 5 files in them \u00b7 2 copies beyond the kept "
                                        "ones \u00b7 28 B recoverable (28 bytes) \u00b7 "))
        << summary.out;
    EXPECT_EQ(summary.err, "");

    // -o time: oldest first; -t: each time before its path, here in UTC.
    const auto set_time = [&](const char* relative, time_t seconds) {
        const timespec times[2] = {{seconds, 0}, {seconds, 0}};
        ASSERT_EQ(::utimensat(AT_FDCWD, path(relative).c_str(), times, 0), 0);
    };
    set_time("a/one.bin", 1'700'000'000);
    set_time("b/two.bin", 1'600'000'000);
    set_time("with blank/x y.bin", 1'650'000'000);
    const auto timed = run({"--format", "fdupes", "-n", "-t", "-o", "time", tree_.string()}, "off", {{"TZ", "UTC"}});
    EXPECT_EQ(timed.out, "2020-09-13 12:26 " + path("b/two.bin") + "\n2022-04-15 05:20 " + path("with blank/x y.bin") +
                             "\n2023-11-14 22:13 " + path("a/one.bin") + "\n\n");
}

// -H: the names of one file are a set of their own in every listing, and no cleanup acts on it.
TEST_F(CliListing, HardLinksAreASetOfTheirOwnNeverActedOn) {
    write("h/solo.bin", "solo body!");
    ASSERT_EQ(::link(path("h/solo.bin").c_str(), path("h/solo link.bin").c_str()), 0);
    const std::vector<std::string> sets = {"--format", "fdupes", "-n", "-o", "name", tree_.string()};
    const std::string copies = path("a/one.bin") + "\n" + path("b/two.bin") + "\n" + path("with blank/x y.bin") + "\n\n";
    const std::string links = path("h/solo link.bin") + "\n" + path("h/solo.bin") + "\n\n";

    EXPECT_EQ(run(sets).out, copies);
    auto with = sets;
    with.insert(with.begin(), "-H");
    EXPECT_EQ(run(with).out, copies + links);

    const auto listing = run({"-H", "-n", "-o", "name", tree_.string()});
    EXPECT_NE(listing.out.find("10 bytes, hard links of one file:\n" + links), std::string::npos) << listing.out;
    EXPECT_NE(listing.out.find(" \u00b7 1 set of hard links (frees nothing)"), std::string::npos) << listing.out;
    const auto line = run({"-H", "-1", "-n", "-o", "name", tree_.string()});
    EXPECT_TRUE(line.out.ends_with((tree_ / "h/solo\\ link.bin").string() + " " + path("h/solo.bin") + "\n")) << line.out;

    const auto cleaned = run({"-H", "-n", "--delete", "--yes", tree_.string()});
    EXPECT_EQ(cleaned.status, 0) << cleaned.err;
    struct stat solo {};
    ASSERT_EQ(::stat(path("h/solo link.bin").c_str(), &solo), 0);
    EXPECT_EQ(solo.st_nlink, 2U);
    EXPECT_EQ(lines_of(run(sets).out).size(), 0U);  // the copies went; the hard links stayed
}

TEST_F(CliListing, SymlinksAreFollowedWithS) {
    write("../outside/f.bin", "duplicate body");
    fs::create_symlink(dir_ / "outside" / "f.bin", tree_ / "c" / "link.bin");
    const auto count = [&](const std::vector<std::string>& flags) {
        auto args = flags;
        args.push_back("--json");
        args.push_back(tree_.string());
        return json::parse(run(args).out)["duplicateGroups"][0]["files"].size();
    };
    EXPECT_EQ(count({"-n"}), 3U);
    EXPECT_EQ(count({"-n", "-s"}), 4U);
}

// A dry run as records a program reads: every file with what would become of it.
TEST_F(CliListing, DryRunRecordsForJsonCsvAndNul) {
    const auto before = tree_digest(tree_);
    const auto records = run({"--delete", "--dry-run", "--json", "-o", "name", tree_.string()});
    EXPECT_EQ(records.status, 0) << records.err;
    const json plan = json::parse(records.out);
    EXPECT_EQ(plan["dryRun"], true);
    EXPECT_EQ(plan["action"], "delete");
    EXPECT_EQ(plan["wouldActOn"], 2);
    EXPECT_EQ(plan["bytes"], 28);
    const auto a = path("a/one.bin");
    EXPECT_EQ(plan["files"], json::parse(json::array({
                                 {{"group", 1}, {"path", a}, {"action", "keep"}},
                                 {{"group", 1}, {"path", path("b/two.bin")}, {"action", "delete"}, {"kept", a}},
                                 {{"group", 1}, {"path", path("with blank/x y.bin")}, {"action", "delete"}, {"kept", a}},
                                 {{"group", 2}, {"path", path("e/empty one")}, {"action", "keep"}},
                                 {{"group", 2}, {"path", path("e/empty two")}, {"action", "skip"}, {"reason", "empty file"}},
                             }).dump()));

    const auto csv = lines_of(run({"--trash", "--delete", "--dry-run", "--csv", "-o", "name", tree_.string()}).out);
    ASSERT_EQ(csv.size(), 6U);
    EXPECT_EQ(csv[0], "group,action,size,path,kept,reason,rawPath");
    EXPECT_EQ(csv[2], "1,trash,14," + path("b/two.bin") + "," + a + ",,");
    EXPECT_EQ(csv[5], "2,skip,0," + path("e/empty two") + ",,empty file,");

    EXPECT_EQ(run({"--link", "--dry-run", "-0", "-o", "name", tree_.string()}).out,
              path("b/two.bin") + std::string(1, '\0') + path("with blank/x y.bin") + std::string(1, '\0'));
    EXPECT_EQ(tree_digest(tree_), before);
}

TEST_F(CliListing, AFullDiskIsAFailure) {
    for (const char* flags : {"", "--json", "-0", "--format fdupes"}) {
        const auto full = shell(std::string("CLI ") + flags + " " + tree_.string() + " >/dev/full");
        EXPECT_EQ(full.status, 1) << flags;
        EXPECT_NE(full.err.find("pairwick-cli: cannot write the output: No space left on device\n"), std::string::npos)
            << flags << ": " << full.err;
    }
}

// Each problem is named on standard error as the scan meets it, once, and a scan that met one
// still succeeds; a pipe's standard output holds only the sets.
TEST_F(CliListing, ProblemsAreNamedOnStandardErrorOnce) {
    fs::permissions(dir_, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec | fs::perms::others_read |
                              fs::perms::others_exec);
    write("perm/locked/secret.bin", "duplicate body");
    write("perm/unreadable.bin", "duplicate body");  // a candidate: opened only while hashing
    ::chmod(path("perm/locked").c_str(), 0);
    ::chmod(path("perm/unreadable.bin").c_str(), 0);
    run_as_ = 65534;  // root reads every folder
    const auto summary = run({"-m", tree_.string()});
    const auto sets = run({"--format", "fdupes", "-n", "-o", "name", tree_.string()});
    run_as_ = 0;
    ::chmod(path("perm/locked").c_str(), 0700);
    ASSERT_NE(summary.status, 126) << "cannot run as another user here";
    const std::string named = "pairwick-cli: cannot read folder " + path("perm/locked") + ": Permission denied\n" +
                              "pairwick-cli: cannot read " + path("perm/unreadable.bin") + ": Permission denied\n";
    EXPECT_EQ(summary.status, 0);
    EXPECT_EQ(summary.err, named);
    EXPECT_NE(summary.out.find(" \u00b7 2 problems (named above)"), std::string::npos) << summary.out;

    EXPECT_EQ(sets.status, 0);
    EXPECT_EQ(sets.out, path("a/one.bin") + "\n" + path("b/two.bin") + "\n" + path("with blank/x y.bin") + "\n\n");
    EXPECT_TRUE(sets.err.starts_with(named)) << sets.err;
    EXPECT_EQ(lines_of(sets.err).size(), 3U) << sets.err;  // the problems, then the summary
}

// On a terminal a problem met while walking is named then, on a line of its own above the
// progress line, before hashing shows, and not again at the end.
TEST_F(CliListing, AProblemShowsAboveTheProgressLineWhenMet) {
    fs::create_directory_symlink("..", tree_ / "a" / "back");  // followed with -s: a loop
    const auto result = run_in_terminal({"-s", tree_.string()});
    EXPECT_EQ(result.status, 0);
    const std::string named = "\r\x1b[Kpairwick-cli: File system loop found: " + path("a/back") +
                              " points to an ancestor " + tree_.string() + "\r\n";
    const auto at = result.terminal.find(named);
    ASSERT_NE(at, std::string::npos) << result.terminal;
    EXPECT_LT(at, result.terminal.find("Hashing")) << result.terminal;
    EXPECT_EQ(result.terminal.find("loop found", at + named.size()), std::string::npos) << result.terminal;
}

// A failure is one line, with nothing logged beside it.
TEST_F(CliListing, AFailureIsSaidOnce) {
    const auto missing = (tree_ / "gone").string();
    const auto result = run_in_terminal({missing});
    EXPECT_EQ(result.status, 1);
    // The progress line, cleared, then the one line.
    EXPECT_TRUE(result.terminal.ends_with("\r\x1b[Kpairwick-cli: Path not found: " + missing + "\r\n")) << result.terminal;
    EXPECT_EQ(std::count(result.terminal.begin(), result.terminal.end(), '\n'), 1) << result.terminal;
}

}  // namespace
}  // namespace pairwick::cli
