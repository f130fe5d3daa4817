// save_export: the arguments, the dialog's three answers through the dispatcher, and the atomic
// write behind it on real files.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <chrono>
#include <future>

#include "commands/contract.hpp"
#include "commands/dispatcher.hpp"
#include "commands/export_command.hpp"
#include "commands/folder_picker.hpp"
#include "support.hpp"

namespace pairwick {
namespace {

using nlohmann::json;
using testing::LogCapture;
using testing::read_file;
using testing::HeldDialogs;
using testing::RecordingEmitter;
using testing::TempTree;
namespace fs = std::filesystem;

// A host with a folder picker and no save dialog.
class FolderPickerOnly final : public FolderPicker {
public:
    // Only the folder call is overridden, so a save request on this host falls to whatever
    // FolderPicker itself does. The choice passed here is destroyed unanswered on return.
    void pick_folders(std::string, std::unique_ptr<FolderChoice>) override {}
};

// The 60-second bound turns a reply that never comes into a reported failure. get() consumes the
// future, so each one can be waited on once.
Settlement wait(std::future<Settlement>& future) {
    EXPECT_EQ(future.wait_for(std::chrono::seconds(60)), std::future_status::ready);
    return future.get();
}

// std::promise is move-only; holding it through a shared_ptr keeps the lambda copyable and the
// promise alive after this function returns. A second reply would throw from set_value, so the
// call must settle exactly once.
std::future<Settlement> dispatch(Dispatcher& dispatcher, const json& args) {
    auto promise = std::make_shared<std::promise<Settlement>>();
    auto future = promise->get_future();
    EXPECT_TRUE(dispatcher.dispatch("save_export", args, [promise](Settlement s) { promise->set_value(std::move(s)); }));
    return future;
}

// Directory order is unspecified, hence the sort. Dot files are listed too, so a hidden temporary
// file left behind would show up.
std::vector<std::string> names_in(const fs::path& folder) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

mode_t mode_of(const fs::path& path) {
    struct stat st {};
    ::stat(path.c_str(), &st);
    // The mask drops the file type bits and keeps the permission, set-id and sticky bits, so a
    // regular file with mode 0100644 compares equal to 0644.
    return st.st_mode & 07777;
}

// Declaration order matters: emitter is built from state, and dispatcher from state, emitter and
// picker. Destruction runs in reverse, so dispatcher goes before the objects it was given.
class SaveExportTest : public ::testing::Test {
protected:
    AppState state;
    RecordingEmitter emitter{state};
    HeldDialogs picker;
    Dispatcher dispatcher{state, emitter, picker, 2};
    TempTree tree;
};

TEST_F(SaveExportTest, BadArgumentsAreRefusedBeforeAnyDialog) {
    // The first rows fix the order of the checks: with both keys absent, format is the one
    // reported, and null arguments read like an empty object.
    const std::pair<json, std::string> cases[] = {
        {json::object(), "command save_export missing required key format"},
        {nullptr, "command save_export missing required key format"},
        {json{{"format", "csv"}}, "command save_export missing required key content"},
        {json{{"format", "xml"}, {"content", ""}},
         "invalid args `format` for command `save_export`: unknown variant `xml`, expected `csv` or `json`"},
        {json{{"format", 1}, {"content", ""}},
         "invalid args `format` for command `save_export`: invalid type: integer `1`, expected a string"},
        {json{{"format", "json"}, {"content", nullptr}},
         "invalid args `content` for command `save_export`: invalid type: null, expected a string"},
        {json{{"format", "json"}, {"content", ""}, {"suggestedName", json::array()}},
         "invalid args `suggestedName` for command `save_export`: invalid type: sequence, expected a string"},
    };
    for (const auto& [args, text] : cases) {
        auto future = dispatch(dispatcher, args);
        // A zero wait passes only if the refusal was delivered before dispatch returned. ASSERT
        // stops here otherwise, because get() would block on a call whose dialog nobody answers.
        ASSERT_EQ(future.wait_for(std::chrono::seconds(0)), std::future_status::ready) << text;
        const auto settled = future.get();
        EXPECT_FALSE(settled.ok);
        // Errors travel as JSON strings, so the expected text is encoded the same way to gain its
        // quotes and escapes.
        EXPECT_EQ(settled.json, dump_compact(Json(text)));
    }
}

TEST_F(SaveExportTest, TheDialogsAnswersSettleTheCall) {
    // Capture starts before the first dispatch because the whole log is compared, in order, at the
    // end.
    LogCapture logs;
    const std::string content = "group,hash,size,path,modified\n1,abc,4,\"/a/x,y\",1700000000\n";
    {
        const auto file = tree.path() / "out.csv";
        auto future = dispatch(dispatcher, {{"format", "csv"}, {"content", content}, {"suggestedName", "mine.csv"}});
        picker.wait_for_save()->send(file.string());
        const auto settled = wait(future);
        EXPECT_TRUE(settled.ok);
        EXPECT_EQ(settled.json, dump_compact(Json(file.string())));
        EXPECT_EQ(read_file(file), content);
        EXPECT_EQ(picker.save_dialog().title, "Export Duplicates");
        EXPECT_EQ(picker.save_dialog().suggested_name, "mine.csv");
    }
    {
        auto future = dispatch(dispatcher, {{"format", "json"}, {"content", "{}"}, {"suggestedName", nullptr}});
        // nullopt is the user cancelling: the call succeeds with null and is not an error.
        picker.wait_for_save()->send(std::nullopt);
        const auto settled = wait(future);
        EXPECT_TRUE(settled.ok);
        EXPECT_EQ(settled.json, "null");
        // A null suggestedName counts as absent, unlike the array refused above, and the default
        // name takes its extension from the format.
        EXPECT_EQ(picker.save_dialog().suggested_name, "pairwick-duplicates.json");
    }
    {
        auto future = dispatch(dispatcher, {{"format", "json"}, {"content", "{}"}});
        // Destroying the pending choice must itself settle the call; otherwise the page would wait
        // forever.
        picker.wait_for_save().reset();  // dropped without an answer
        const auto settled = wait(future);
        EXPECT_FALSE(settled.ok);
        EXPECT_EQ(settled.json, R"("Dialog channel closed unexpectedly")");
    }
    {
        // A name that is not UTF-8 is written under its real bytes and comes back as its wire path.
        const auto file = tree.path() / "bad\xff.json";
        auto future = dispatch(dispatcher, {{"format", "json"}, {"content", "[]"}});
        picker.wait_for_save()->send(file.string());
        // The wire path is marked by a leading NUL, with the byte 0xFF written as %FF. The
        // explicit length 1 is needed because "\0" read as a C string would be empty.
        EXPECT_EQ(json::parse(wait(future).json), std::string("\0", 1) + tree.path().string() + "/bad%FF.json");
        EXPECT_EQ(read_file(file), "[]");
    }
    {
        // The parent folder does not exist and is not created, so the write fails with ENOENT and
        // the call rejects.
        const auto file = tree.path() / "missing" / "out.csv";
        auto future = dispatch(dispatcher, {{"format", "csv"}, {"content", content}});
        picker.wait_for_save()->send(file.string());
        const auto settled = wait(future);
        EXPECT_FALSE(settled.ok);
        EXPECT_EQ(json::parse(settled.json), "Could not save " + file.string() + ": No such file or directory (os error 2)");
    }
    const std::string csv_request = "INFO Export requested (csv, " + std::to_string(content.size()) + " bytes)";
    // Each call logs its request first. The dropped dialog adds nothing after that, which is why
    // two json requests stand in a row.
    EXPECT_EQ(logs.command_lines(), (std::vector<std::string>{
                                        csv_request,
                                        "INFO Exported to " + (tree.path() / "out.csv").string(),
                                        "INFO Export requested (json, 2 bytes)",
                                        "DEBUG Export cancelled",
                                        "INFO Export requested (json, 2 bytes)",
                                        "INFO Export requested (json, 2 bytes)",
                                        "INFO Exported to " + (tree.path() / "bad\xff.json").string(),
                                        csv_request,
                                        "WARN Could not save " + (tree.path() / "missing" / "out.csv").string() +
                                            ": No such file or directory (os error 2)",
                                    }));
}

TEST(SaveExportHost, AHostWithoutASaveDialogRejects) {
    AppState state;
    RecordingEmitter emitter(state);
    FolderPickerOnly picker;
    Dispatcher dispatcher(state, emitter, picker, 1);
    auto future = dispatch(dispatcher, {{"format", "csv"}, {"content", ""}});
    const auto settled = wait(future);
    EXPECT_FALSE(settled.ok);
    // The text is the same as for a dialog dropped without an answer, so the page sees one kind of
    // failure for both.
    EXPECT_EQ(settled.json, R"("Dialog channel closed unexpectedly")");
}

TEST(WriteFileAtomically, ReplacesWholeAndLeavesNothingBehind) {
    TempTree tree;
    // A new file: the usual permissions.
    const auto fresh = tree.path() / "new.csv";
    // The umask is process-wide, so it is pinned for this write and then restored. With 022, a
    // file created as 0666 ends up 0644 whatever the environment.
    const mode_t mask = ::umask(022);
    EXPECT_EQ(write_file_atomically(fresh.string(), "a,b\n"), std::nullopt);
    ::umask(mask);
    EXPECT_EQ(read_file(fresh), "a,b\n");
    EXPECT_EQ(mode_of(fresh), 0644U);

    // An existing file keeps its own permissions; its old bytes are gone whole.
    const auto old = tree.write("old.json", std::string(10000, 'x'));
    ::chmod(old.c_str(), 0600);
    EXPECT_EQ(write_file_atomically(old.string(), "{}"), std::nullopt);
    // Going from 10000 bytes to 2 would expose an overwrite that did not truncate.
    EXPECT_EQ(read_file(old), "{}");
    // A temporary file renamed into place brings its own mode, so the old 0600 has to be carried
    // over to it.
    EXPECT_EQ(mode_of(old), 0600U);

    // Saving over a link writes its file, and the link stays.
    const auto real = tree.write("real.csv", "before");
    const auto link = tree.path() / "link.csv";
    // The target is a bare file name, which resolves against the link's own folder.
    fs::create_symlink(real.filename(), link);
    EXPECT_EQ(write_file_atomically(link.string(), "after"), std::nullopt);
    // Renaming onto the link's path would replace the link itself, so the write has to go to the
    // file it points to.
    EXPECT_TRUE(fs::is_symlink(link));
    EXPECT_EQ(read_file(real), "after");

    // A rename that fails (a folder is in the way) takes its temporary file away with it.
    const auto folder = tree.dir("taken.csv");
    tree.write("taken.csv/inside", "kept");
    const auto failure = write_file_atomically(folder.string(), "lost");
    ASSERT_TRUE(failure.has_value());
    EXPECT_EQ(*failure, "Could not save " + folder.string() + ": Is a directory (os error 21)");
    EXPECT_EQ(read_file(folder / "inside"), "kept");

    // The longest name a folder takes: the temporary name beside it must still fit.
    const std::string longest = std::string(245, 'n') + ".csv";
    // The name is 245 + 4 = 249 bytes. With the usual limit of 255, a temporary name that appended
    // more than 6 bytes to it would be refused.
    EXPECT_EQ(write_file_atomically((tree.path() / longest).string(), "long"), std::nullopt);
    EXPECT_EQ(read_file(tree.path() / longest), "long");

    // One tree serves every step, so this exact listing shows that neither the successful writes
    // nor the failed rename left a temporary file.
    EXPECT_EQ(names_in(tree.path()),
              (std::vector<std::string>{"link.csv", "new.csv", longest, "old.json", "real.csv", "taken.csv"}));
}

}  // namespace
}  // namespace pairwick
