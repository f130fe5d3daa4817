/*
 * Checks how arguments turn into an action, the automation flag and a list of absolute folders.
 * Each case goes through parse, which fixes the working directory so that the expected paths do
 * not depend on where the tests run.
 */
#include <gtest/gtest.h>

#include "app/command_line.hpp"

namespace {

using pairwick::app::CommandLine;
using pairwick::app::parse_command_line;

CommandLine parse(std::initializer_list<std::string_view> args) {
    const std::vector<std::string_view> list(args);
    return parse_command_line(list, "/home/user/work");
}

TEST(CommandLine, FoldersBecomeAbsoluteInTheOrderGiven) {
    // Relative names are joined to the working directory and then normalised: ../shared gives
    // /home/user/work/../shared, hence /home/user/shared. A trailing slash is dropped, except for
    // the root itself.
    const auto line = parse({"photos", "/srv/media/", "../shared", "./docs/.", "/"});
    EXPECT_EQ(line.action, CommandLine::Action::Run);
    EXPECT_FALSE(line.automation);
    EXPECT_EQ(line.folders, (std::vector<std::string>{"/home/user/work/photos", "/srv/media", "/home/user/shared",
                                                      "/home/user/work/docs", "/"}));
}

TEST(CommandLine, Options) {
    EXPECT_TRUE(parse({}).folders.empty());
    EXPECT_EQ(parse({"--help"}).action, CommandLine::Action::Help);
    // Help is recognised even after a folder has been read.
    EXPECT_EQ(parse({"a", "-h"}).action, CommandLine::Action::Help);
    EXPECT_EQ(parse({"--version"}).action, CommandLine::Action::Version);

    const auto automated = parse({"--automation", "a"});
    EXPECT_TRUE(automated.automation);
    EXPECT_EQ(automated.folders, std::vector<std::string>{"/home/user/work/a"});

    const auto bad = parse({"--colour"});
    EXPECT_EQ(bad.action, CommandLine::Action::Error);
    // The message quotes the option exactly as typed.
    EXPECT_EQ(bad.error, "unknown option '--colour'");

    // After "--" everything is a folder, even names that look like options.
    EXPECT_EQ(parse({"--", "--help", "-"}).folders,
              (std::vector<std::string>{"/home/user/work/--help", "/home/user/work/-"}));
}

TEST(CommandLine, UsageNamesTheHeadlessAlternative) {
    EXPECT_NE(pairwick::app::usage_text().find("pairwick-cli"), std::string::npos);
}

}  // namespace
