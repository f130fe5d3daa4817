// open_results through the dispatcher: the dialog's answers, a saved result handed back as the
// page takes a scan's, and a file that is no result refused with its reason.
#include <gtest/gtest.h>

#include <chrono>
#include <future>

#include "commands/dispatcher.hpp"
#include "commands/folder_picker.hpp"
#include "commands/open_results_command.hpp"
#include "records.hpp"
#include "support.hpp"

namespace pairwick {
namespace {

using nlohmann::json;
using testing::HeldDialogs;
using testing::RecordingEmitter;
using testing::TempTree;

// Drives open_results from both ends: the test starts the command, then plays the user by
// answering the dialog the command asked for. The dispatcher comes after the objects it refers to,
// so it is destroyed before them.
class OpenResultsTest : public ::testing::Test {
protected:
    std::future<Settlement> open() {
        // Shared with the callback, because the command settles only after the dialog is answered,
        // when this function has already returned.
        auto promise = std::make_shared<std::promise<Settlement>>();
        auto future = promise->get_future();
        EXPECT_TRUE(dispatcher.dispatch("open_results", json::object(), [promise](Settlement s) { promise->set_value(std::move(s)); }));
        return future;
    }
    static Settlement wait(std::future<Settlement>& future) {
        EXPECT_EQ(future.wait_for(std::chrono::seconds(60)), std::future_status::ready);
        return future.get();
    }
    // The order is fixed: the dialog to answer exists only once the command has been dispatched.
    // An empty answer stands for a cancelled dialog.
    Settlement answered(std::optional<std::string> answer) {
        auto future = open();
        picker.wait_for_open()->send(std::move(answer));
        return wait(future);
    }

    AppState state;
    RecordingEmitter emitter{state};
    HeldDialogs picker;
    Dispatcher dispatcher{state, emitter, picker, 2};
    TempTree tree;
};

TEST_F(OpenResultsTest, ASavedResultComesBackWithItsPath) {
    // The text has no totalWastedSpace, so the value checked below must be worked out: one group
    // of two 2-byte files wastes 2 × (2 - 1) = 2.
    const auto saved = tree.write("saved.json",
                                  R"({"duplicateGroups":[{"hash":"aa","size":2,"files":[{"path":"/r/a","size":2,"modified":"5"},)"
                                  R"({"path":"/r/b","size":2,"modified":null}]}],"totalFilesScanned":7,"errors":[],"durationMs":3})"
                                  "\n");
    const auto settled = answered(saved.string());
    ASSERT_TRUE(settled.ok) << settled.json;
    const auto value = json::parse(settled.json);
    EXPECT_EQ(value["path"], saved.string());
    EXPECT_EQ(value["result"]["duplicateGroups"][0]["files"][1]["path"], "/r/b");
    EXPECT_EQ(value["result"]["totalFilesScanned"], 7);
    EXPECT_EQ(value["result"]["totalWastedSpace"], 2);  // counted from the groups read
    EXPECT_EQ(picker.open_dialog().title, "Open Results");
    EXPECT_EQ(picker.open_dialog().filter_pattern, "*.json");
    EXPECT_TRUE(emitter.events().empty());  // no scan event: the page takes the call's value
}

// Cancelling is not an error and settles with null, while an unreadable choice settles as a
// failure that names the file.
TEST_F(OpenResultsTest, CancelResolvesNullAndAFileThatIsNoResultIsRefused) {
    EXPECT_EQ(answered(std::nullopt).json, "null");
    const auto csv = tree.write("saved.csv", "group,hash,size,path,modified,rawPath\n");
    const auto refused = answered(csv.string());
    EXPECT_FALSE(refused.ok);
    // The expected text goes through the same JSON writer, so the path is quoted and escaped alike
    // on both sides.
    EXPECT_EQ(refused.json, dump_compact(Json("Could not open " + csv.string() + ": the text is not JSON")));

    // A host without an open dialog closes the channel.
    struct FoldersOnly final : FolderPicker {
        // Only the folder dialog is overridden, so the request for an open dialog falls to the
        // base class. The call must then still settle with an error instead of waiting for an
        // answer.
        void pick_folders(std::string, std::unique_ptr<FolderChoice>) override {}
    } none;
    // A dispatcher of its own, since the fixture's one is tied to the picker that can open files;
    // open() uses that one, so the dispatch is written out here.
    Dispatcher bare{state, emitter, none, 1};
    auto promise = std::make_shared<std::promise<Settlement>>();
    auto future = promise->get_future();
    bare.dispatch("open_results", json::object(), [promise](Settlement s) { promise->set_value(std::move(s)); });
    const auto closed = wait(future);
    EXPECT_FALSE(closed.ok);
    EXPECT_EQ(closed.json, dump_compact(Json("Dialog channel closed unexpectedly")));
}

}  // namespace
}  // namespace pairwick
