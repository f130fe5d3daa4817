// The options people bring from fdupes and jdupes: each one's meaning, "did you mean" for a slip,
// and a help that fits a terminal of 80 columns.
#include <gtest/gtest.h>

#include <functional>
#include <sstream>
#include <string>
#include <variant>
#include <vector>

#include "cli/cli_options.hpp"

namespace pairwick::cli {
namespace {

// Each case parses one argument list and hands the request to a predicate that looks only at the
// fields its options should set, so a case says nothing about the rest of the request.
TEST(PeerOptions, EachShortOptionMeansWhatItDoesInFdupes) {
    struct Case {
        std::vector<std::string_view> args;
        std::function<bool(const CliRequest&)> holds;
    };
    // Size suffixes are binary: 4K must give 4 * 1024 = 4096, 1M 1 << 20 and 1G 1 << 30. A bare -n
    // stands for a minimum of 1 byte, and a -G after it replaces that 1. Short options may be
    // bundled (-rm is -r with -m) or carry their value attached (-G1G), and a repeated -V counts
    // up.
    const Case cases[] = {
        {{"-r", "/a"}, [](const CliRequest& r) { return r.options.root_paths == std::vector<std::string>{"/a"}; }},
        {{"--recurse", "/a"}, [](const CliRequest& r) { return r.action == Action::Scan; }},
        {{"-s", "/a"}, [](const CliRequest& r) { return r.options.follow_symlinks; }},
        {{"--symlinks", "/a"}, [](const CliRequest& r) { return r.options.follow_symlinks; }},
        {{"-n", "/a"}, [](const CliRequest& r) { return r.options.min_file_size == 1U; }},
        {{"-n", "-G", "4K", "/a"}, [](const CliRequest& r) { return r.options.min_file_size == 4096U; }},
        {{"--minsize=1M", "/a"}, [](const CliRequest& r) { return r.options.min_file_size == 1U << 20; }},
        {{"-G1G", "/a"}, [](const CliRequest& r) { return r.options.min_file_size == 1U << 30; }},
        {{"-S", "/a"}, [](const CliRequest& r) { return r.show_size; }},
        {{"-t", "/a"}, [](const CliRequest& r) { return r.show_time; }},
        {{"-1", "/a"}, [](const CliRequest& r) { return r.listing == Listing::SameLine; }},
        {{"--format", "fdupes", "-1", "/a"}, [](const CliRequest& r) { return r.listing == Listing::SameLine; }},
        {{"--format=fdupes", "/a"}, [](const CliRequest& r) { return r.listing == Listing::Fdupes; }},
        {{"-f", "/a"}, [](const CliRequest& r) { return r.omit_first; }},
        {{"-m", "/a"}, [](const CliRequest& r) { return r.listing == Listing::Summary; }},
        {{"-rm", "demo"}, [](const CliRequest& r) { return r.listing == Listing::Summary && r.options.root_paths[0] == "demo"; }},
        {{"-rH", "/a"}, [](const CliRequest& r) { return r.options.list_hard_links; }},
        {{"--hardlinks", "--options", R"({"rootPaths":["/a"]})"}, [](const CliRequest& r) { return r.options.list_hard_links; }},
        {{"-o", "name", "/a"}, [](const CliRequest& r) { return r.order == FileOrder::Name; }},
        {{"--order=time", "/a"}, [](const CliRequest& r) { return r.order == FileOrder::Time; }},
        {{"-VV", "/a"}, [](const CliRequest& r) { return r.verbosity == 2; }},
        {{"-v"}, [](const CliRequest& r) { return r.action == Action::Version; }},
        {{"-d", "/a"}, [](const CliRequest& r) { return r.cleanup == Cleanup::Delete && r.ask_per_group && !r.assume_yes; }},
        {{"-d", "--trash", "/a"}, [](const CliRequest& r) { return r.use_trash && r.ask_per_group; }},
        // -dN keeps the first of each set without asking: the bulk cleanup, answered yes.
        {{"-rdN", "/a"}, [](const CliRequest& r) { return r.cleanup == Cleanup::Delete && !r.ask_per_group && r.assume_yes; }},
        {{"--delete", "-N", "/a"}, [](const CliRequest& r) { return r.assume_yes && r.keep == actions::KeepRule::First; }},
        // A dry run's records.
        {{"--delete", "--dry-run", "--json", "/a"}, [](const CliRequest& r) { return r.output == Output::Json && r.dry_run; }},
        {{"--link", "--dry-run", "-0", "/a"}, [](const CliRequest& r) { return r.print0; }},
    };
    for (const auto& c : cases) {
        const auto parsed = parse_command_line(c.args);
        const auto* request = std::get_if<CliRequest>(&parsed);
        // A null request has to end the test here, because the predicate below dereferences it.
        // The streamed std::get runs only when the assertion fails; on a parsed request it would
        // throw.
        ASSERT_NE(request, nullptr) << c.args[0] << ": " << std::get<UsageError>(parsed).message;
        // The second argument is printed too, because several cases share their first one, such as
        // -n or --format. The size check is for the case with -v alone, which has no args[1].
        EXPECT_TRUE(c.holds(*request)) << c.args[0] << " " << (c.args.size() > 1 ? c.args[1] : "");
    }
}

// Messages are compared whole, so a change of wording in the parser has to be made here as well.
// The slips cover a dropped letter, two swapped letters, a replaced letter and a missing hyphen,
// and --frobnicate is close to nothing, so it must get no suggestion.
TEST(PeerOptions, MisuseAndSlipsAreNamed) {
    // An option may be reported under another spelling than the one typed: -N is named as --yes.
    // For --dryrun=1 the message quotes the name without its value.
    const std::pair<std::vector<std::string_view>, std::string> misuse[] = {
        {{"--min-sze", "1", "/a"}, "unknown option '--min-sze'; did you mean '--min-size'?"},
        {{"--omitfirts", "/a"}, "unknown option '--omitfirts'; did you mean '--omitfirst'?"},
        {{"--summarise", "/a"}, "unknown option '--summarise'; did you mean '--summarize'?"},
        {{"--dryrun=1", "/a"}, "unknown option '--dryrun'; did you mean '--dry-run'?"},
        {{"--frobnicate", "/a"}, "unknown option '--frobnicate'"},
        {{"-o", "size", "/a"}, "invalid order 'size': expected name or time"},
        {{"--format", "csv", "/a"}, "invalid format 'csv': expected fdupes"},
        {{"-m", "-1", "/a"}, "-m, -1 and --format cannot be combined"},
        {{"-1", "--json", "/a"},
         "-0, -1, -m, --omit-first and --format shape the listing; they cannot be combined with --json, --events or --csv"},
        {{"-0", "-1", "/a"}, "-0 cannot be combined with -1, -m or --format"},
        {{"-d", "--json", "/a"}, "--json, --csv and -0 go with a cleanup only as --dry-run"},
        {{"--delete", "--dry-run", "--events", "/a"}, "--delete, --link and --clone cannot be combined with --events"},
        {{"-d", "-m", "/a"}, "-1, -m, --omit-first and --format cannot be combined with a cleanup"},
        {{"-N", "/a"}, "--yes needs --delete, --link or --clone"},
        {{"-n", "--options", R"({"rootPaths":["/a"]})"},
         "--options holds the whole scan request; it cannot be combined with ROOT or filter options"},
        {{"--options", "{}"}, "--options: rootPaths is missing"},
        {{"--options", R"({"rootPaths":["/a"],"minFileSize":"big"})"},
         "--options: minFileSize: invalid type: string \"big\", expected u64"},
    };
    for (const auto& [args, message] : misuse) {
        const auto parsed = parse_command_line(args);
        // A line that is wrongly accepted stops the test with the message it should have given;
        // std::get on the next line would otherwise throw.
        ASSERT_TRUE(std::holds_alternative<UsageError>(parsed)) << message;
        EXPECT_EQ(std::get<UsageError>(parsed).message, message);
    }
}

TEST(PeerOptions, TheHelpFitsEightyColumns) {
    std::istringstream help(usage_text());
    // getline drops the line break, so 79 is the longest length that passes. The size is in bytes,
    // so a character of several bytes counts for more than the one column it takes, which errs on
    // the strict side.
    for (std::string line; std::getline(help, line);) EXPECT_LT(line.size(), 80U) << line;
}

}  // namespace
}  // namespace pairwick::cli
