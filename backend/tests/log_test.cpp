/*
 * Checks which log messages pass a filter, how lines are laid out and what a broken filter
 * reports. The logger is process-wide state: a LogCapture sets it up from a filter text and
 * collects complete output lines, and the tests then call the log functions directly and look at
 * what arrived. Warnings about the filter itself reach the same capture, so they count among its
 * lines. The environment tests build a capture first and then call init_from_env, which has to
 * leave the capture's sink in place.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <regex>

#include "log.hpp"
#include "test_support.hpp"

namespace pairwick {
namespace {

using log::Level;
using testing::LogCapture;

// Each case asks about one level and target under one filter. With
// pairwick_lib::scanner=error,pairwick_lib=debug both directives match the scanner target, the
// longer text decides, and Debug is off there.
TEST(LogFilter, DirectivesPrefixesAndLongestMatch) {
    struct Case {
        const char* filter;
        Level level;
        std::string_view target;
        bool enabled;
    };
    const Case cases[] = {
        {"info", Level::Info, log::target::lib, true},
        {"info", Level::Debug, log::target::scanner, false},
        {"warn", Level::Info, log::target::lib, false},
        {"warn", Level::Warn, log::target::hasher, true},
        {"OFF", Level::Error, log::target::lib, false},
        // a target directive covers every target that begins with its text
        {"pairwick_lib::commands=debug", Level::Debug, log::target::commands, true},
        {"pairwick_lib::commands=debug", Level::Info, log::target::lib, false},
        {"pairwick_lib=debug", Level::Debug, log::target::hasher, true},
        {"pairwick_lib::comm=trace", Level::Trace, log::target::commands, true},
        // the longest matching directive wins, whatever the order
        {"pairwick_lib::scanner=error,pairwick_lib=debug", Level::Debug, log::target::scanner, false},
        {"pairwick_lib=debug,pairwick_lib::scanner=error", Level::Error, log::target::scanner, true},
        {"debug,pairwick_lib::hasher=warn", Level::Debug, log::target::lib, true},
        // a bare target, or an empty level, enables every level
        {"pairwick_lib::hasher", Level::Trace, log::target::hasher, true},
        {"pairwick_lib::hasher=", Level::Trace, log::target::hasher, true},
        {"pairwick_lib::hasher", Level::Error, log::target::lib, false},
        // white space around directives is ignored
        {" warn , pairwick_lib::duplicates = debug ", Level::Debug, log::target::duplicates, true},
        // nothing usable: errors only
        {"pairwick_lib=loud", Level::Error, log::target::lib, true},
        {"pairwick_lib=loud", Level::Warn, log::target::lib, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.filter) + " " + std::string(c.target));
        // Built anew for each case, because enabled() takes no filter and answers from the state
        // the capture set up.
        LogCapture capture(c.filter);
        EXPECT_EQ(log::enabled(c.level, c.target), c.enabled);
    }
}

TEST(LogFilter, MalformedDirectivesWarnAndTheRestApplies) {
    struct Case {
        const char* filter;
        // Compared as a whole, so a second warning or a lost newline fails the case.
        std::vector<std::string> warnings;
        Level still_enabled;
    };
    const Case cases[] = {
        {"pairwick_lib=loud,warn", {"warning: invalid logging spec 'loud', ignoring it\n"}, Level::Warn},
        {"a=b=c,info", {"warning: invalid logging spec 'a=b=c', ignoring it\n"}, Level::Info},
        {"debug/a/b", {"warning: invalid logging spec 'debug/a/b' (too many '/'s), ignoring it\n"}, Level::Debug},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.filter);
        LogCapture capture(c.filter);
        EXPECT_EQ(capture.lines(), c.warnings);
        // Only the bad part is dropped: in a=b=c,info the info directive still holds.
        EXPECT_TRUE(log::enabled(c.still_enabled, log::target::lib));
    }

    // Numbers the regex compiler would overflow on are refused before it sees them.
    for (const char* bad : {"info/(", "info/a{12345678901234567890}", "info/a{1,99999999999}", "info/(a)\\2222222222222"}) {
        SCOPED_TRACE(bad);
        LogCapture capture(bad);
        ASSERT_EQ(capture.lines().size(), 1U);
        EXPECT_TRUE(capture.lines()[0].starts_with("warning: invalid regex filter - ")) << capture.lines()[0];
        EXPECT_TRUE(capture.lines()[0].ends_with(", ignoring it\n"));
        // The level before the slash survives a refused regex, and the message then passes without
        // a text filter.
        log::info(log::target::lib, "still logged");
        EXPECT_TRUE(capture.has_message("still logged"));
    }
    // A long number elsewhere is plain text to match.
    LogCapture capture("info/scan_12345678901234");
    log::info(log::target::lib, "Scan started with ID: scan_12345678901234");
    log::info(log::target::lib, "other");
    // Had the regex been refused, its warning and both messages would make three lines.
    EXPECT_EQ(capture.lines().size(), 1U);
}

TEST(LogLine, LayoutPaddingAndContinuationLines) {
    LogCapture capture("trace");
    log::info(log::target::lib, "Starting {}", "Pairwick");
    log::warn(log::target::hasher, "first\nsecond");
    log::debug(log::target::scanner, "d");
    const auto lines = capture.lines();
    ASSERT_EQ(lines.size(), 3U);
    // UTC time with milliseconds. The closing bracket comes after the target, so each pattern
    // below supplies it.
    const std::string stamp = R"(\[\d{4}-\d{2}-\d{2}T\d{2}:\d{2}:\d{2}\.\d{3}Z )";
    // regex_match has to cover the entire line, so the two spaces after INFO prove padding to the
    // width of DEBUG, and the final newline is checked too.
    EXPECT_TRUE(std::regex_match(lines[0], std::regex(stamp + R"(INFO  pairwick_lib\] Starting Pairwick\n)"))) << lines[0];
    EXPECT_TRUE(std::regex_match(lines[1], std::regex(stamp + R"(WARN  pairwick_lib::hasher\] first\n    second\n)")))
        << lines[1];
    EXPECT_TRUE(std::regex_match(lines[2], std::regex(stamp + R"(DEBUG pairwick_lib::scanner\] d\n)"))) << lines[2];
}

TEST(LogLine, RegexRestrictsMessages) {
    // The caret anchors at the start of the message, not of the line, which begins with the time
    // stamp.
    LogCapture capture("info/^Found \\d+");
    log::info(log::target::lib, "Found 3 groups");
    log::info(log::target::lib, "Nothing found");
    ASSERT_EQ(capture.lines().size(), 1U);
    EXPECT_TRUE(capture.has_message("Found 3 groups"));
}

TEST(LogLine, ColourFromEnvironment) {
    // "Never" is not "never": automatic, and a captured sink is no terminal.
    const std::pair<const char*, bool> cases[] = {{"always", true}, {"never", false}, {"Never", false}};
    for (const auto& [style, coloured] : cases) {
        SCOPED_TRACE(style);
        LogCapture capture;
        ::setenv("PAIRWICK_LOG", "warn", 1);
        ::setenv("PAIRWICK_LOG_STYLE", style, 1);
        // Reads both variables, so it must run between setting and unsetting them.
        log::init_from_env();
        log::info(log::target::lib, "hidden at warn");
        log::error(log::target::lib, "shown");
        ::unsetenv("PAIRWICK_LOG");
        ::unsetenv("PAIRWICK_LOG_STYLE");
        // The variables are already unset here, so a failing assertion, which returns at once,
        // cannot leak them into later tests.
        ASSERT_EQ(capture.lines().size(), 1U);
        EXPECT_EQ(capture.lines()[0].find("\x1b[") != std::string::npos, coloured) << capture.lines()[0];
        EXPECT_NE(capture.lines()[0].find("shown"), std::string::npos);
    }
}

TEST(LogFilter, DefaultIsInfo) {
    LogCapture capture;
    ::unsetenv("PAIRWICK_LOG");
    // Replaces the setup the capture started with, so the two checks below see the default for an
    // unset variable.
    log::init_from_env();
    EXPECT_TRUE(log::enabled(Level::Info, log::target::lib));
    EXPECT_FALSE(log::enabled(Level::Debug, log::target::commands));
}

}  // namespace
}  // namespace pairwick
