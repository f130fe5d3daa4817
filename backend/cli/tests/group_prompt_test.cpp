// -d as fdupes users know it: the files of each group numbered, and the answer saying which stay.
// Run on a pseudo-terminal of 80 columns, answers typed as the questions show.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cli/group_prompt.hpp"
#include "cli_run.hpp"

namespace pairwick::cli {
namespace {

// Checks how an answer to the keep-which-files question is read, and what the program then does
// with it. The first test calls the parser directly on a group of four, the last one in the trash.
// The fixture's tests run the program on a pseudo-terminal and compare exit status, screen text
// and the files left on disk. Each run in the table starts from a freshly reset tree, because the
// answers delete files.
TEST(GroupPrompt, ReadsNumbersRangesAllAndQ) {
    DuplicateGroup group;
    group.files.resize(4);
    group.files[3].location = CopyLocation::Trash;
    struct Case {
        const char* answer;
        std::vector<bool> kept;  // empty: not a choice
        bool stops = false;
    };
    const Case cases[] = {
        {"1", {true, false, false, false}},
        {" 2 4 ", {false, true, false, true}},
        {"1,3", {true, false, true, false}},
        {"2-3", {false, true, true, false}},
        {"all", {true, true, true, true}},
        {"q", {}, true},
        {"quit", {}, true},
        {"", {}},
        {"5", {}},
        {"0", {}},
        {"3-2", {}},
        {"1-", {}},
        {"x", {}},
        {"4", {}},  // the trashed copy alone does not stay
    };
    for (const auto& c : cases) {
        const auto answer = parse_preserve_answer(c.answer, group);
        // Looked at before the empty `kept`, because the q rows leave `kept` empty too and would
        // otherwise be expected to be invalid.
        if (c.stops) {
            EXPECT_TRUE(std::holds_alternative<StopAsking>(answer)) << c.answer;
        } else if (c.kept.empty()) {
            EXPECT_TRUE(std::holds_alternative<InvalidAnswer>(answer)) << c.answer;
        } else {
            // ASSERT rather than EXPECT: std::get on the next line throws if the variant holds
            // another alternative.
            ASSERT_TRUE(std::holds_alternative<std::vector<bool>>(answer)) << c.answer;
            EXPECT_EQ(std::get<std::vector<bool>>(answer), c.kept) << c.answer;
        }
    }
}

class CliAsking : public CliCleanup {
protected:
    // Adds a second group, of two files, so that a run has a question after the first one to
    // reach, stop at or leave unanswered.
    void reset_two_groups() {
        reset();
        write("x/p.bin", "other body");
        write("y/q.bin", "other body");
        // Empty files, which the cleanup leaves alone: their group is not asked about.
        write("x/empty", "");
        write("y/empty", "");
    }
    // Takes the flags by value and appends the six folders after them.
    std::vector<std::string> roots(std::vector<std::string> flags) const {
        for (const char* root : {"a", "b", "c", "d", "x", "y"}) flags.push_back(path(root));
        return flags;
    }
};

TEST_F(CliAsking, DAsksGroupByGroupWhichCopiesStay) {
    // Both the text a step is paired with and text looked for on the screen, so it must match to
    // the last space. The upper number is the size of the group: 3, then 2.
    const std::string first = "Set 1 of 2, preserve files [1 - 3, all, q]: ";
    const std::string second = "Set 2 of 2, preserve files [1 - 2, all, q]: ";
    struct Answer {
        int set;  // the question it answers: an answer not taken asks the same set again
        const char* text;
    };
    struct Row {
        std::vector<Answer> answers;
        // In the order of the loop that checks the disk below, since the two vectors are compared
        // element by element.
        std::vector<const char*> remaining;
        int status = 0;
        // The default "" is found in any text, so a row without a message passes that check.
        const char* said = "";  // on the terminal
    };
    // Stopping keeps what was already answered: in the last row "1" has removed two files of set 1
    // before Ctrl-C leaves set 2 whole. That exit status is 130, 128 plus SIGINT's 2, while q and
    // Ctrl-D end with 0.
    const Row rows[] = {
        {{{1, "1\n"}, {2, "2\n"}}, {"a/one.bin", "y/q.bin"}},
        {{{1, "2 3\n"}, {2, "all\n"}}, {"b/two.bin", "d/three.bin", "x/p.bin", "y/q.bin"}},
        {{{1, "1-2\n"}, {2, "1\n"}}, {"a/one.bin", "b/two.bin", "x/p.bin"}},
        {{{1, "7\n"}, {1, "1\n"}, {2, "1\n"}}, {"a/one.bin", "x/p.bin"}, 0, "'7' is not a file number from 1 to 3."},
        {{{1, "\n"}, {1, "3\n"}, {2, "q\n"}}, {"d/three.bin", "x/p.bin", "y/q.bin"}, 0,
         "The remaining groups were left as they were."},
        {{{1, "q\n"}}, {"a/one.bin", "b/two.bin", "d/three.bin", "x/p.bin", "y/q.bin"}},
        {{{1, "\x04"}}, {"a/one.bin", "b/two.bin", "d/three.bin", "x/p.bin", "y/q.bin"}},  // Ctrl-D
        {{{1, "1\n"}, {2, "\x03"}}, {"a/one.bin", "x/p.bin", "y/q.bin"}, 130, "The remaining groups were left as they were."},
    };
    for (const auto& row : rows) {
        std::string name;
        for (const auto& answer : row.answers) name += json(answer.text).dump() + " ";
        SCOPED_TRACE(name);
        reset_two_groups();
        std::vector<std::pair<std::string, std::string>> steps;
        for (const auto& answer : row.answers) steps.emplace_back(answer.set == 1 ? first : second, answer.text);
        // Ordering by name fixes which file each number means: 1 is a/one.bin, 2 is b/two.bin and
        // 3 is d/three.bin.
        const auto result = run_in_terminal_steps(roots({"-d", "-o", "name"}), steps);
        EXPECT_EQ(result.status, row.status) << result.terminal;
        // The terminal turns each newline into \r\n. The match runs from the numbered list through
        // the blank line to the question, so nothing may come between them.
        EXPECT_NE(result.terminal.find("[1] " + path("a/one.bin") + "\r\n[2] " + path("b/two.bin") + "\r\n[3] " +
                                       path("d/three.bin") + "\r\n\r\n" + first),
                  std::string::npos)
            << result.terminal;
        EXPECT_NE(result.terminal.find(row.said), std::string::npos) << result.terminal;
        std::vector<const char*> remaining;
        for (const char* file : {"a/one.bin", "b/two.bin", "d/three.bin", "x/p.bin", "y/q.bin"}) {
            if (fs::exists(path(file))) remaining.push_back(file);
        }
        // Converted to strings because comparing const char* elements would compare addresses, not
        // text.
        EXPECT_EQ(std::vector<std::string>(remaining.begin(), remaining.end()),
                  std::vector<std::string>(row.remaining.begin(), row.remaining.end()));
    }
}

// The bulk question counts only what it will act on: not the empty files it skips.
TEST_F(CliAsking, TheQuestionCountsOnlyWhatItActsOn) {
    reset();
    for (const char* empty : {"b/e1", "b/e2", "d/e1", "d/e2", "a/e"}) write(empty, "");
    // Answered "n", so the files are still there for the second run below.
    const auto result = run_in_terminal({"--delete", path("a"), path("b"), path("c"), path("d")}, "n\n");
    EXPECT_EQ(result.status, 0);
    // Three copies of 14 bytes less the kept one make 2 files and 28 B. Counting the five empty
    // files would add four to the files but nothing to the bytes.
    EXPECT_NE(result.terminal.find("This will permanently delete 2 files (28 B); each group keeps one copy.\r\n"
                                   "Folders most affected:\r\n  1 file in " + path("b") + "\r\n  1 file in " + path("d") +
                                   "\r\nGo ahead? [y/N] "),
              std::string::npos)
        << result.terminal;
    const auto one = run_in_terminal({"--delete", path("a"), path("b")}, "n\n");
    EXPECT_NE(one.terminal.find("This will permanently delete 1 file (14 B)"), std::string::npos) << one.terminal;
}

}  // namespace
}  // namespace pairwick::cli
