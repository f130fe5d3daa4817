// open_file and show_in_folder: only files of the current result reach the opener, as their own
// bytes; a finished scan makes its files the current ones.
#include <gtest/gtest.h>

#include <future>
#include <mutex>

#include "commands/dispatcher.hpp"
#include "commands/folder_picker.hpp"
#include "commands/look_command.hpp"
#include "support.hpp"
#include "wire_path.hpp"

namespace pairwick {
namespace {

using nlohmann::json;
using testing::RecordingEmitter;
using testing::TempTree;

class NoPicker final : public FolderPicker {
public:
    void pick_folders(std::string, std::unique_ptr<FolderChoice>) override {}
};

class RecordingOpener final : public FileOpener {
public:
    void open(std::string os_path, Done done) override { take("open", std::move(os_path), std::move(done)); }
    void show_in_folder(std::string os_path, Done done) override { take("show", std::move(os_path), std::move(done)); }

    std::optional<std::string> failure;  // what every request answers
    std::vector<std::string> requests;   // "open /a/b", "show /a/b"

private:
    void take(const char* verb, std::string os_path, Done done) {
        requests.push_back(std::string(verb) + " " + os_path);
        done(failure);
    }
};

class LookCommandTest : public ::testing::Test {
protected:
    AppState state;
    RecordingEmitter emitter{state};
    NoPicker picker;
    RecordingOpener opener;
    Dispatcher dispatcher{state, emitter, picker, 1};
    TempTree tree;

    void SetUp() override { dispatcher.set_file_opener(opener); }

    Settlement call(std::string_view name, const json& args) {
        auto promise = std::make_shared<std::promise<Settlement>>();
        auto answer = promise->get_future();
        EXPECT_TRUE(dispatcher.dispatch(name, args, [promise](Settlement s) { promise->set_value(std::move(s)); }));
        EXPECT_EQ(answer.wait_for(std::chrono::seconds(60)), std::future_status::ready);
        return answer.get();
    }

    void scan() {
        const auto settled = call("start_scan", json{{"options", {{"rootPaths", {tree.path().string()}}}}});
        ASSERT_TRUE(settled.ok) << settled.json;
    }
};

TEST_F(LookCommandTest, OnlyFilesOfTheCurrentResultReachTheOpener) {
    const auto a = tree.write("a.txt", "same").string();
    const auto b = tree.write("sub/b.txt", "same").string();
    const auto alone = tree.write("alone.txt", "other text").string();
    // Before any scan nothing is current.
    EXPECT_EQ(json::parse(call("open_file", json{{"path", a}}).json), NOT_IN_RESULT);
    scan();

    struct Case {
        const char* command;
        std::string path;
        bool reaches;
    };
    const Case cases[] = {
        {"open_file", a, true},
        {"show_in_folder", b, true},
        {"open_file", alone, false},                  // scanned, but in no group
        {"open_file", tree.path().string(), false},  // the root folder itself
        {"show_in_folder", "/etc/passwd", false},
        {"open_file", tree.path().string() + "/sub/../a.txt", false},  // no path is resolved
        {"open_file", "", false},
    };
    for (const auto& c : cases) {
        opener.requests.clear();
        const auto settled = call(c.command, json{{"path", c.path}});
        EXPECT_EQ(settled.ok, c.reaches) << c.command << " " << c.path;
        if (c.reaches) {
            EXPECT_EQ(settled.json, "null");
            EXPECT_EQ(opener.requests, std::vector<std::string>{(c.command == std::string("open_file") ? "open " : "show ") + c.path});
        } else {
            EXPECT_EQ(json::parse(settled.json), NOT_IN_RESULT);
            EXPECT_TRUE(opener.requests.empty()) << c.path;
        }
    }

    opener.failure = "Could not open it";
    EXPECT_EQ(json::parse(call("open_file", json{{"path", a}}).json), "Could not open it");
}

TEST_F(LookCommandTest, AnnouncedResultReplacesTheScannedOne) {
    const auto a = tree.write("a.txt", "same").string();
    tree.write("b.txt", "same");
    scan();
    ScanResult saved;
    FileInfo file;
    file.path = "/saved/x";
    saved.duplicate_groups.push_back(DuplicateGroup{.hash = "h", .size = 1, .files = {file}});
    dispatcher.current_result().announce(saved);
    EXPECT_FALSE(call("open_file", json{{"path", a}}).ok);
    EXPECT_TRUE(call("open_file", json{{"path", "/saved/x"}}).ok);
}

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

TEST_F(LookCommandTest, BadArgumentsAreRefusedWithTheShellsTexts) {
    EXPECT_EQ(json::parse(call("open_file", json::object()).json), "command open_file missing required key path");
    EXPECT_EQ(json::parse(call("show_in_folder", json{{"path", 3}}).json),
              "invalid args `path` for command `show_in_folder`: invalid type: integer `3`, expected a string");
}

}  // namespace
}  // namespace pairwick
