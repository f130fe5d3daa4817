// open_file and show_in_folder: only files of the current result reach the opener, as their own
// bytes; a finished scan makes its files the current ones.
#include <gtest/gtest.h>

#include <future>
#include <mutex>

#include "commands/dispatcher.hpp"
#include "commands/file_peek.hpp"
#include "commands/folder_picker.hpp"
#include "commands/look_command.hpp"
#include "support.hpp"
#include "wire_path.hpp"

namespace pairwick {
namespace {

using nlohmann::json;
using testing::RecordingEmitter;
using testing::TempTree;

// Stands in for the desktop's opener so the tests can see which paths get through without starting
// a program. It notes each request before answering it, and calls done inside the request itself,
// so the list is already filled when the command settles.
class RecordingOpener final : public FileOpener {
public:
    void open(std::string os_path, Done done) override { take("open", std::move(os_path), std::move(done)); }
    void show_in_folder(std::string os_path, Done done) override { take("show", std::move(os_path), std::move(done)); }

    // Left empty, a request succeeds and the command settles with null; a string becomes the error
    // text of the command.
    std::optional<std::string> failure;  // what every request answers
    std::vector<std::string> requests;   // "open /a/b", "show /a/b"

private:
    void take(const char* verb, std::string os_path, Done done) {
        requests.push_back(std::string(verb) + " " + os_path);
        done(failure);
    }
};

// Runs each command through a real Dispatcher over a temporary tree, with only the emitter, the
// picker and the opener replaced. Member order matters: the dispatcher holds on to the state,
// emitter, picker and opener, so it is declared after them and destroyed before them.
class LookCommandTest : public ::testing::Test {
protected:
    AppState state;
    RecordingEmitter emitter{state};
    testing::SilentPicker picker;
    RecordingOpener opener;
    Dispatcher dispatcher{state, emitter, picker, 1};
    TempTree tree;

    void SetUp() override { dispatcher.set_file_opener(opener); }

    Settlement call(std::string_view name, const json& args) { return testing::settle(dispatcher, name, args); }

    // Makes the files of the tree current. The ASSERT leaves only this helper, so after a failed
    // scan the test is marked failed but its body still runs on.
    void scan() {
        const auto settled = call("start_scan", json{{"options", {{"rootPaths", {tree.path().string()}}}}});
        ASSERT_TRUE(settled.ok) << settled.json;
    }
};

// Membership is decided by comparing the path as text with the files in the groups of the current
// result, so each refused case differs from a listed path in one way.
TEST_F(LookCommandTest, OnlyFilesOfTheCurrentResultReachTheOpener) {
    const auto a = tree.write("a.txt", "same").string();
    const auto b = tree.write("sub/b.txt", "same").string();
    // Its content matches no other file, so the scan reads past it without putting it in a group.
    const auto alone = tree.write("alone.txt", "other text").string();
    // Before any scan nothing is current.
    EXPECT_EQ(json::parse(call("open_file", json{{"path", a}}).json), NOT_IN_RESULT);
    scan();

    struct Case {
        const char* command;
        std::string path;
        bool reaches;
    };
    // The path through sub/.. names a.txt on disk, since writing b.txt made the sub folder, yet it
    // is refused because its text differs from the listed path.
    const Case cases[] = {
        {"open_file", a, true},
        {"show_in_folder", b, true},
        {"open_file", alone, false},                  // scanned, but in no group
        {"open_file", tree.path().string(), false},  // the root folder itself
        {"show_in_folder", "/etc/passwd", false},
        {"look_at_file", "/etc/passwd", false},
        {"look_at_file", alone, false},
        {"open_file", tree.path().string() + "/sub/../a.txt", false},  // no path is resolved
        {"open_file", "", false},
    };
    for (const auto& c : cases) {
        // Cleared for each case, so a reaching case must leave exactly one request and a refused
        // one none.
        opener.requests.clear();
        const auto settled = call(c.command, json{{"path", c.path}});
        EXPECT_EQ(settled.ok, c.reaches) << c.command << " " << c.path;
        if (c.reaches) {
            EXPECT_EQ(settled.json, "null");
            // Two verbs are enough here, because the look_at_file cases are all refused.
            EXPECT_EQ(opener.requests, std::vector<std::string>{(c.command == std::string("open_file") ? "open " : "show ") + c.path});
        } else {
            EXPECT_EQ(json::parse(settled.json), NOT_IN_RESULT);
            EXPECT_TRUE(opener.requests.empty()) << c.path;
        }
    }

    // Set after the loop because it sticks: from here on the opener answers every request with
    // this failure.
    opener.failure = "Could not open it";
    EXPECT_EQ(json::parse(call("open_file", json{{"path", a}}).json), "Could not open it");
}

TEST_F(LookCommandTest, LookAtFileGivesKindTypeSizeAndATextsFirstLines) {
    // Covers three line rules at once: the carriage return before a line feed is dropped, a plain
    // line feed ends a line, and a line of 300 characters is cut to PEEK_LINE_CHARS. The size
    // stays that of the whole file: 12 + 7 + 301 = 320 bytes.
    const std::string text = "first line\r\nsecond\n" + std::string(300, 'x') + "\n";
    const auto notes = tree.write("notes.txt", text).string();
    // A second copy is needed, since a file without a duplicate is in no group and would be
    // refused.
    tree.write("copy/notes.txt", text);
    const std::string png = "\x89PNG\r\n\x1a\n and the rest";
    const auto picture = tree.write("a.png", png).string();
    tree.write("b.png", png);
    scan();
    auto settled = call("look_at_file", json{{"path", notes}});
    ASSERT_TRUE(settled.ok) << settled.json;
    EXPECT_EQ(json::parse(settled.json),
              json({{"kind", "text"}, {"type", "Text"}, {"size", text.size()},
                    {"lines", {"first line", "second", std::string(PEEK_LINE_CHARS, 'x')}}}));
    // The whole object is compared, so an image must come back without a lines key.
    EXPECT_EQ(json::parse(call("look_at_file", json{{"path", picture}}).json),
              json({{"kind", "image"}, {"type", "PNG image"}, {"size", png.size()}}));
    // Links are never listed, so nothing is looked at through one.
    std::filesystem::create_symlink(picture, tree.path() / "link.png");
    std::filesystem::create_symlink(picture, tree.path() / "link2.png");
    // The links are newer than the first scan, so only a fresh one can show that a scan leaves
    // them out.
    scan();
    EXPECT_EQ(json::parse(call("look_at_file", json{{"path", (tree.path() / "link.png").string()}}).json), NOT_IN_RESULT);
    // Gone since the scan: the reason, as for any file that cannot be read.
    std::filesystem::remove(notes);
    // The result still lists the file, so the call gets past the membership check and fails on
    // reading, with a different text from NOT_IN_RESULT.
    settled = call("look_at_file", json{{"path", notes}});
    EXPECT_FALSE(settled.ok);
    EXPECT_EQ(json::parse(settled.json), "IO error: No such file or directory (os error 2)");
}

// Calls peek_bytes directly with the first bytes and the full file size. Both matter: the size
// tells whether the file goes on after the bytes given.
TEST(FilePeek, KindAndTypeFromTheFirstBytes) {
    struct Case {
        std::string head;
        std::uint64_t size;
        FilePeek::Kind kind;
        const char* type;
    };
    // Heads with a zero byte inside carry an explicit length, as a plain literal would end at the
    // first zero. For the cut character, PEEK_BYTES - 1 letters plus one lead byte fill the peek
    // exactly, and a size of 90000 excuses the missing byte. With a size of 4, the unfinished
    // character at the end of the Latin-1 word has no such excuse.
    const Case cases[] = {
        {"\xff\xd8\xff\xe0 JFIF", 9000, FilePeek::Kind::Image, "JPEG image"},
        {std::string("RIFF\x10\0\0\0WEBPVP8 ", 16), 9000, FilePeek::Kind::Image, "WebP image"},
        {std::string("RIFF\x10\0\0\0WAVEfmt ", 16), 9000, FilePeek::Kind::Other, "WAV audio"},
        {std::string("II*\0", 4) + "rest", 9000, FilePeek::Kind::Image, "TIFF image"},
        {"%PDF-1.7", 9000, FilePeek::Kind::Other, "PDF document"},
        {"", 0, FilePeek::Kind::Other, "Empty file"},
        {"caf\xc3\xa9 au lait", 14, FilePeek::Kind::Text, "Text"},
        // Cut inside a character: still text, since the file goes on.
        {std::string(PEEK_BYTES - 1, 'a') + "\xc3", 90000, FilePeek::Kind::Text, "Text"},
        {"caf\xe9", 4, FilePeek::Kind::Other, "Data"},  // Latin-1, not UTF-8
        {std::string("a\0b", 3), 3, FilePeek::Kind::Other, "Data"},
    };
    for (const auto& c : cases) {
        const auto peek = peek_bytes(c.head, c.size);
        EXPECT_EQ(peek.kind, c.kind) << c.type;
        EXPECT_EQ(peek.type, c.type);
        EXPECT_EQ(peek.size, c.size);
    }
    // Empty lines count toward the limit like others: 50 line feeds give PEEK_LINES lines.
    EXPECT_EQ(peek_bytes(std::string(50, '\n'), 50).lines.size(), PEEK_LINES);
}

TEST_F(LookCommandTest, AnnouncedResultReplacesTheScannedOne) {
    const auto a = tree.write("a.txt", "same").string();
    tree.write("b.txt", "same");
    scan();
    ScanResult saved;
    FileInfo file;
    file.path = "/saved/x";
    saved.duplicate_groups.push_back(DuplicateGroup{.hash = "h", .size = 1, .files = {file}});
    // The announced result takes the place of the old one and is not merged with it: a.txt is
    // still on disk but no longer current. The saved path needs no real file, as the opener here
    // only records it.
    dispatcher.current_result().announce(saved);
    EXPECT_FALSE(call("open_file", json{{"path", a}}).ok);
    EXPECT_TRUE(call("open_file", json{{"path", "/saved/x"}}).ok);
}

// The byte E9 alone is not valid UTF-8, so JSON cannot carry this name as it is. The command must
// turn the wire form back into the original bytes before the opener sees it.
TEST_F(LookCommandTest, NameThatIsNotUtf8ReachesTheOpenerAsItsBytes) {
    const std::string name = "caf\xe9.txt";
    const auto odd = tree.write(name, "same").string();
    tree.write("cafe.txt", "same");
    scan();
    opener.requests.clear();
    // The page sends the escaped wire form; the display text with U+FFFD names no file.
    EXPECT_TRUE(call("open_file", json{{"path", to_wire_path(odd)}}).ok);
    EXPECT_EQ(opener.requests, std::vector<std::string>{"open " + odd});
    EXPECT_FALSE(call("open_file", json{{"path", tree.path().string() + "/caf\uFFFD.txt"}}).ok);
}

// No scan has run, so getting these texts instead of NOT_IN_RESULT shows that arguments are
// checked before membership.
TEST_F(LookCommandTest, BadArgumentsAreRefusedWithTheShellsTexts) {
    EXPECT_EQ(json::parse(call("open_file", json::object()).json), "command open_file missing required key path");
    EXPECT_EQ(json::parse(call("show_in_folder", json{{"path", 3}}).json),
              "invalid args `path` for command `show_in_folder`: invalid type: integer `3`, expected a string");
}

}  // namespace
}  // namespace pairwick
