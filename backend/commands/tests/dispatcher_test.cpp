// The dispatcher: exact names, argument rejection texts, where each command runs, wire forms
// of settlements, the folder picker's three answers, and a destruction that does not wait.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <condition_variable>
#include <future>
#include <mutex>
#include <thread>

#include "commands/contract.hpp"
#include "commands/dispatcher.hpp"
#include "commands/file_batch.hpp"
#include "commands/folder_picker.hpp"
#include "support.hpp"

namespace pairwick {
namespace {

using nlohmann::json;
using testing::LogCapture;
using testing::RecordingEmitter;
using testing::TempTree;

// Hands each request to the test, which answers it (or drops it) when it likes.
class FakePicker final : public FolderPicker {
public:
    // Stores the request and returns without an answer, so the test decides when and how the
    // dialog ends. The lock and the signal let this run on a different thread from
    // wait_for_request. A request not yet collected is destroyed when the next one replaces it,
    // which counts as unanswered.
    void pick_folders(std::string title, std::unique_ptr<FolderChoice> choice) override {
        std::lock_guard guard(mutex_);
        title_ = std::move(title);
        choice_ = std::move(choice);
        ready_.notify_all();
    }

    // Hands ownership of the request to the test. The condition is checked before sleeping, so it
    // makes no difference whether the request came before or after this call.
    std::unique_ptr<FolderChoice> wait_for_request() {
        std::unique_lock guard(mutex_);
        ready_.wait(guard, [&] { return choice_ != nullptr; });
        // Moving a unique_ptr out leaves it null, so the next call waits for a new request instead
        // of returning at once.
        return std::move(choice_);
    }
    // The title stays after the request has been taken, so a test can read it once the command has
    // settled.
    std::string title() {
        std::lock_guard guard(mutex_);
        return title_;
    }

private:
    std::mutex mutex_;
    std::condition_variable ready_;
    std::string title_;
    std::unique_ptr<FolderChoice> choice_;
};

// A settlement with the thread that delivered it, which is how the tests tell a command answered
// on the caller's thread from one run elsewhere.
struct Settled {
    Settlement settlement;
    std::thread::id thread;
};

// Catches the settlement of one dispatch in a future. Each dispatch needs a new Call, as a promise
// takes one value and a future gives it out once.
class Call {
public:
    Completion completion() {
        // The lambda holds its own share of the promise, so a completion that runs after this Call
        // is gone still has somewhere to write. The thread id is taken inside it, thus on the
        // thread that settles. A second settlement makes set_value throw std::future_error.
        return [promise = promise_](Settlement settlement) { promise->set_value({std::move(settlement), std::this_thread::get_id()}); };
    }
    [[nodiscard]] bool settled() const { return future_.wait_for(std::chrono::seconds(0)) == std::future_status::ready; }
    Settled get() {
        // A generous bound so that a lost settlement fails the test instead of hanging it.
        EXPECT_EQ(future_.wait_for(std::chrono::seconds(60)), std::future_status::ready);
        return future_.get();
    }

private:
    std::shared_ptr<std::promise<Settled>> promise_ = std::make_shared<std::promise<Settled>>();
    // Must stay below promise_: members are initialised in the order they are declared, and this
    // one is drawn from the promise.
    std::future<Settled> future_ = promise_->get_future();
};

class DispatcherTest : public ::testing::Test {
protected:
    AppState state;
    RecordingEmitter emitter{state};
    FakePicker picker;
    // Declared last, so it is built after the state, emitter and picker it is given and destroyed
    // before them.
    Dispatcher dispatcher{state, emitter, picker, 2};

    // Blocks until the command settles, so it suits commands that need nothing from the test
    // meanwhile. select_folders waits for the picker's answer, so its test uses a Call directly.
    Settled call(std::string_view name, const json& args) {
        Call pending;
        EXPECT_TRUE(dispatcher.dispatch(name, args, pending.completion()));
        return pending.get();
    }
};

TEST_F(DispatcherTest, UnknownNamesAreNotTaken) {
    // Near misses of real names: matching neither folds case nor trims the trailing space.
    for (const char* name : {"Start_scan", "start_scan ", "CANCEL_SCAN", "", "open"}) {
        bool called = false;
        EXPECT_FALSE(dispatcher.dispatch(name, json::object(), [&](Settlement) { called = true; })) << name;
        EXPECT_FALSE(called);
    }
    EXPECT_EQ(command_not_found_text("Start_scan"), "Command Start_scan not found");
}

TEST_F(DispatcherTest, BadArgumentsAreRefusedAtOnceAsPlainText) {
    struct Case {
        const char* command;
        json args;
        const char* text;
    };
    const Case cases[] = {
        {"start_scan", json::object(), "command start_scan missing required key options"},
        {"start_scan", nullptr, "command start_scan missing required key options"},
        {"start_scan", json{{"options", {{"rootPaths", json::array()}, {"followSymlinks", nullptr}}}},
         "invalid args `options` for command `start_scan`: invalid type: null, expected a boolean"},
        {"start_scan", json{{"options", {{"rootPaths", json::array()}, {"minFileSize", -1}}}},
         "invalid args `options` for command `start_scan`: invalid value: integer `-1`, expected u64"},
        {"delete_files", json{{"filePaths", json::array()}}, "command delete_files missing required key useTrash"},
        {"delete_files", json{{"useTrash", true}}, "command delete_files missing required key filePaths"},
        {"delete_files", json{{"filePaths", "/a"}, {"useTrash", true}},
         R"(invalid args `filePaths` for command `delete_files`: invalid type: string "/a", expected a sequence)"},
        {"delete_files", json{{"filePaths", json::array()}, {"useTrash", nullptr}},
         "invalid args `useTrash` for command `delete_files`: invalid type: null, expected a boolean"},
    };
    for (const auto& c : cases) {
        Call pending;
        ASSERT_TRUE(dispatcher.dispatch(c.command, c.args, pending.completion()));
        ASSERT_TRUE(pending.settled()) << c.text;  // refused before any task is started
        const auto settled = pending.get();
        EXPECT_FALSE(settled.settlement.ok);
        // The refusal is a JSON string, so one parse yields the plain text. Errors such as
        // NO_ACTIVE_SCAN below hold JSON inside that string and need a second parse.
        EXPECT_EQ(json::parse(settled.settlement.json), c.text);
    }
    EXPECT_TRUE(emitter.events().empty());
    EXPECT_FALSE(state.is_scanning.load());
}

TEST_F(DispatcherTest, CancelScanSettlesOnTheCallingThread) {
    // Null, an empty object and an unknown key get the same answer, as the command needs no
    // arguments.
    for (const json& args : {json(nullptr), json::object(), json{{"anything", 1}}}) {
        const auto idle = call("cancel_scan", args);
        EXPECT_EQ(idle.thread, std::this_thread::get_id());
        EXPECT_FALSE(idle.settlement.ok);
        const auto text = json::parse(idle.settlement.json);
        ASSERT_TRUE(text.is_string());  // the error text travels as a string holding JSON
        EXPECT_EQ(text.get<std::string>(), R"({"code":"NO_ACTIVE_SCAN","message":"No scan is currently running"})");
    }

    // Marks a scan as running without starting one, so the command finds something to cancel and
    // no worker takes part.
    ASSERT_TRUE(state.begin_scan().has_value());
    const auto running = call("cancel_scan", json::object());
    EXPECT_EQ(running.thread, std::this_thread::get_id());
    EXPECT_TRUE(running.settlement.ok);
    EXPECT_EQ(running.settlement.json, "null");
    // Cancelling raises a flag and settles; it does not wait for a scan to stop, as there is none
    // here that could.
    EXPECT_TRUE(state.cancel_requested.load());
}

TEST_F(DispatcherTest, ScanRunsOnTheRuntimeAndResolvesWithTheFinishedEventsValue) {
    TempTree tree;
    tree.write("a", "same");
    tree.write("b", "same");
    // Options in the array form: a single place, holding a list of one root. The unknown key x
    // beside options is ignored.
    const auto settled = call("start_scan", json{{"options", json::array({json::array({tree.path().string()})})}, {"x", 1}});

    EXPECT_NE(settled.thread, std::this_thread::get_id());
    ASSERT_TRUE(settled.settlement.ok);
    ASSERT_FALSE(emitter.events().empty());
    EXPECT_EQ(emitter.events().back().name, "scan_finished");
    EXPECT_EQ(settled.settlement.repeats, 0U);
    // The result goes out twice, in the last event and in the reply. With this emitter repeats is
    // 0 and the reply is written in full.
    EXPECT_EQ(json::parse(settled.settlement.json), emitter.events().back().payload);
    EXPECT_EQ(json::parse(settled.settlement.json)["duplicateGroups"].size(), 1U);

    const auto failed = call("start_scan", json{{"options", {{"rootPaths", {(tree.path() / "gone").string()}}}}});
    ASSERT_FALSE(failed.settlement.ok);
    EXPECT_EQ(json::parse(json::parse(failed.settlement.json).get<std::string>())["code"], "PATH_NOT_FOUND");
}

// Keeps the result it is sent under a number of its own, as the window's bridge does.
class KeepingEmitter final : public EventEmitter {
public:
    void emit(std::string_view, std::string) override {}
    // The returned number comes back in the reply: 41 here ends as repeats 41 with an empty json.
    // The result is passed by reference, so what the test needs is copied out before returning.
    std::uint64_t emit_result(std::string_view event, const ScanResult& result) override {
        kept_event = std::string(event);
        kept_groups = result.duplicate_groups.size();
        return 41;
    }

    std::string kept_event;
    std::size_t kept_groups = 0;
};

TEST(DispatcherReply, NamesTheResultTheEmitterKeptInsteadOfWritingItAgain) {
    TempTree tree;
    tree.write("a", "same");
    tree.write("b", "same");
    AppState state;
    KeepingEmitter emitter;
    FakePicker picker;
    Dispatcher dispatcher{state, emitter, picker, 1};
    Call pending;
    ASSERT_TRUE(dispatcher.dispatch("start_scan", json{{"options", {{"rootPaths", {tree.path().string()}}}}},
                                    pending.completion()));
    // Getting the value from the future also makes visible what the worker wrote before it
    // settled, so the emitter's plain fields can be read without a lock.
    const auto settled = pending.get();

    EXPECT_TRUE(settled.settlement.ok);
    EXPECT_EQ(settled.settlement.repeats, 41U);
    // An empty string does not parse as JSON, so a reader of the reply has to look at repeats
    // before json.
    EXPECT_TRUE(settled.settlement.json.empty());
    EXPECT_EQ(emitter.kept_event, "scan_finished");
    EXPECT_EQ(emitter.kept_groups, 1U);
}

TEST_F(DispatcherTest, DeleteFilesResolvesWithItsResult) {
    TempTree tree;
    const auto file = tree.write("f", "x").string();
    // The same path twice: the first deletion succeeds, the second finds nothing and fails with
    // error 2. A failed item neither stops the batch nor turns the settlement into an error.
    const auto settled = call("delete_files", json{{"filePaths", {file, file}}, {"useTrash", false}, {"extra", true}});
    EXPECT_NE(settled.thread, std::this_thread::get_id());
    ASSERT_TRUE(settled.settlement.ok);
    EXPECT_EQ(settled.settlement.json,
              dump_compact(Json{{"deleted", {file}},
                                {"failed", {{{"path", file}, {"reason", "No such file or directory (os error 2)"}}}}}));
    // A batch this quick reports only its end.
    ASSERT_EQ(emitter.events().size(), 1U);
    EXPECT_EQ(emitter.events()[0].name, "action_progress");
    // The count covers items handled rather than files removed: one deleted and one failed make 2
    // of 2.
    EXPECT_EQ(emitter.events()[0].payload, (json{{"action", "delete"}, {"done", 2}, {"total", 2}}));
}

TEST_F(DispatcherTest, ClearFingerprintCacheRemovesTheStoreAndResolvesWithNull) {
    TempTree home;
    // Plain text instead of a database, so the command has to remove the store even when SQLite
    // could not read it.
    const auto store = home.write("pairwick/fingerprints.sqlite", "rows");
    home.write("pairwick/fingerprints.sqlite-wal", "journal");
    std::filesystem::permissions(store.parent_path(), std::filesystem::perms::owner_all);
    const char* saved = std::getenv("XDG_CACHE_HOME");
    // Copied because a later setenv may invalidate the pointer from getenv; after that, saved is
    // just compared with null.
    const std::string previous = saved != nullptr ? saved : "";
    ::setenv("XDG_CACHE_HOME", home.path().c_str(), 1);
    const auto settled = call("clear_fingerprint_cache", nullptr);
    // Put back before the assertions, since a failed ASSERT leaves the function and later tests
    // would keep the temporary folder. A variable that was unset is removed again rather than set
    // to an empty string.
    if (saved != nullptr) ::setenv("XDG_CACHE_HOME", previous.c_str(), 1); else ::unsetenv("XDG_CACHE_HOME");
    ASSERT_TRUE(settled.settlement.ok);
    EXPECT_EQ(settled.settlement.json, "null");
    EXPECT_FALSE(std::filesystem::exists(store));
    EXPECT_FALSE(std::filesystem::exists(store.string() + "-wal"));
}

// Each command that acts on files names its action in its progress.
TEST_F(DispatcherTest, FileActionsReportTheirProgressByName) {
    TempTree tree;
    const auto file = tree.write("f", "x").string();
    // The order matters: the file has to be in the trash before restore_files can bring it back,
    // and call() waits for one command before the next starts.
    const std::pair<const char*, json> calls[] = {
        {"delete_files", json{{"filePaths", {file}}, {"useTrash", true}}},
        {"restore_files", json{{"filePaths", {file}}}},
        {"replace_files", json{{"filePaths", json::array()}, {"verify", json::array()}}},
    };
    for (const auto& [command, args] : calls) ASSERT_TRUE(call(command, args).settlement.ok) << command;
    std::vector<json> payloads;
    for (const auto& event : emitter.events()) payloads.push_back(event.payload);
    // delete_files reports as trash when useTrash is true. The empty replace batch still reports
    // its end, 0 of 0.
    EXPECT_EQ(payloads, (std::vector<json>{{{"action", "trash"}, {"done", 1}, {"total", 1}},
                                           {{"action", "restore"}, {"done", 1}, {"total", 1}},
                                           {{"action", "replace"}, {"done", 0}, {"total", 0}}}));
    EXPECT_EQ(testing::read_file(file), "x");
}

// While a batch runs, at most one report per 100 ms, counting up, and always the end.
TEST(BatchProgress, ThrottledAndEndsWithTheTotal) {
    std::vector<std::string> paths(8, "p");
    std::vector<std::string> done;
    std::vector<DeleteFailure> failed;
    std::vector<std::pair<std::size_t, std::chrono::steady_clock::time_point>> reports;
    run_batch(
        paths, {"Done", "do"},
        [](const std::string&) -> std::optional<std::string> {
            std::this_thread::sleep_for(std::chrono::milliseconds(40));
            return std::nullopt;
        },
        done, failed,
        [&](std::size_t count, std::size_t total) {
            EXPECT_EQ(total, 8U);
            reports.emplace_back(count, std::chrono::steady_clock::now());
        });
    // Eight steps of 40 ms take some 320 ms one after another. At least two reports mean something
    // was heard before the end, and at most five rule out one report per item, which would make
    // eight.
    ASSERT_GE(reports.size(), 2U);
    ASSERT_LE(reports.size(), 5U);
    EXPECT_EQ(reports.back().first, 8U);
    // The last report is left out, as the end is announced even when less than 100 ms have passed
    // since the one before it. With two reports there is nothing to compare.
    for (std::size_t i = 1; i + 1 < reports.size(); ++i) {
        EXPECT_GT(reports[i].first, reports[i - 1].first);
        EXPECT_GE(reports[i].second - reports[i - 1].second, std::chrono::milliseconds(100));
    }
}

TEST_F(DispatcherTest, SelectFoldersAnswers) {
    LogCapture logs;
    {
        Call pending;
        ASSERT_TRUE(dispatcher.dispatch("select_folders", nullptr, pending.completion()));
        // dispatch has already returned although no folder is chosen yet, so an open dialog does
        // not hold up the caller.
        picker.wait_for_request()->send(std::vector<std::string>{"/b", "/a/𝄞 music", "/c"});
        const auto settled = pending.get();
        EXPECT_TRUE(settled.settlement.ok);
        EXPECT_EQ(settled.settlement.json, R"(["/b","/a/𝄞 music","/c"])");
        EXPECT_EQ(picker.title(), "Select Folders to Scan");
    }
    {
        Call pending;
        ASSERT_TRUE(dispatcher.dispatch("select_folders", json::object(), pending.completion()));
        picker.wait_for_request()->send(std::nullopt);
        const auto settled = pending.get();
        EXPECT_TRUE(settled.settlement.ok);
        EXPECT_EQ(settled.settlement.json, "[]");
    }
    {
        Call pending;
        ASSERT_TRUE(dispatcher.dispatch("select_folders", json::object(), pending.completion()));
        picker.wait_for_request().reset();  // dropped without an answer
        const auto settled = pending.get();
        // Destroying an unanswered choice has to settle the call, or the page would wait for an
        // answer that cannot come.
        EXPECT_FALSE(settled.settlement.ok);
        EXPECT_EQ(settled.settlement.json, R"("Dialog channel closed unexpectedly")");
    }
    {
        Call pending;
        ASSERT_TRUE(dispatcher.dispatch("select_folders", json::object(), pending.completion()));
        // The byte 0xff does not occur in valid UTF-8. The expected string starts with a NUL,
        // where a plain C string would end, so its length is given: one NUL and the eleven
        // characters of /bad%FFname make 12.
        picker.wait_for_request()->send(std::vector<std::string>{"/bad\xff" "name"});
        // A name that is not UTF-8 comes back as its escaped wire path, which a scan can find.
        EXPECT_EQ(json::parse(pending.get().settlement.json), json::array({std::string("\0/bad%FFname", 12)}));
    }
    // Three lines for four requests: the dropped one adds none to this capture.
    EXPECT_EQ(logs.command_lines(),
              (std::vector<std::string>{"INFO Selected 3 folders", "DEBUG Folder selection cancelled", "INFO Selected 1 folders"}));
}

TEST(DispatcherLifetime, DestructionDoesNotWaitForARunningScan) {
    TempTree tree;
    tree.write("a", "1");
    // The state and emitter, and pending further down, are declared outside the inner block
    // because the scan goes on using them after the dispatcher is destroyed.
    AppState state;
    RecordingEmitter emitter(state);
    FakePicker picker;
    std::promise<void> entered;
    std::promise<void> release;
    auto released = release.get_future().share();
    // The flag starts true and exchange returns its old value, so the first event blocks and later
    // ones pass. Without it, a second set_value on entered would throw.
    emitter.on_event = [&, first = true](const testing::RecordedEvent&) mutable {
        if (!std::exchange(first, false)) return;
        entered.set_value();
        released.wait();  // the scan holds its runtime worker here
    };
    Call pending;
    {
        Dispatcher dispatcher(state, emitter, picker, 1);
        ASSERT_TRUE(dispatcher.dispatch("start_scan", json{{"options", {{"rootPaths", {tree.path().string()}}}}},
                                        pending.completion()));
        // Without this wait the block could end before the scan has begun, and the test would say
        // nothing about a running one.
        entered.get_future().wait();
    }  // returns although the scan is still running
    // The scan is still held in on_event, so a settlement here would mean that destroying the
    // dispatcher had answered the call early.
    EXPECT_FALSE(pending.settled());
    release.set_value();
    EXPECT_TRUE(pending.get().settlement.ok);
}

}  // namespace
}  // namespace pairwick
