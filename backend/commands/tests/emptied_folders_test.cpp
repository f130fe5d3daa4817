// Folders a cleanup left empty: delete_files names them, remove_empty_folders takes only those,
// and only while each is still the same folder and still empty.
#include <gtest/gtest.h>

#include <future>

#include "commands/dispatcher.hpp"
#include "commands/emptied_folders.hpp"
#include "commands/folder_picker.hpp"
#include "support.hpp"

namespace pairwick {
namespace {

using nlohmann::json;
using testing::RecordingEmitter;
using testing::TempTree;
namespace fs = std::filesystem;

class EmptiedFoldersTest : public ::testing::Test {
protected:
    AppState state;
    RecordingEmitter emitter{state};
    testing::SilentPicker picker;
    Dispatcher dispatcher{state, emitter, picker, 1};
    TempTree tree;

    json call(std::string_view name, const json& args) {
        const auto settled = testing::settle(dispatcher, name, args);
        EXPECT_TRUE(settled.ok) << settled.json;
        return json::parse(settled.json);
    }

    std::string at(const std::string& relative) const { return (tree.path() / relative).string(); }

    json trash(const std::vector<std::string>& relative) {
        json paths = json::array();
        for (const auto& path : relative) paths.push_back(at(path));
        return call("delete_files", json{{"filePaths", paths}, {"useTrash", true}});
    }
};

TEST_F(EmptiedFoldersTest, OnlyWhatTheCleanupEmptiedIsOfferedAndRemoved) {
    for (const char* name : {"keep/x.txt", "work/a/x.txt", "work/b/x.txt", "spare/x.txt"}) tree.write(name, "same x");
    for (const char* name : {"keep/y.txt", "work/a/deep/y.txt"}) tree.write(name, "same y");
    tree.write("work/b/own.txt", "only here");
    tree.dir("untouched/empty");
    call("start_scan", json{{"options", {{"rootPaths", {at("keep"), at("work"), at("spare")}}}}});

    const auto deleted = trash({"work/a/x.txt", "work/a/deep/y.txt", "work/b/x.txt", "spare/x.txt"});
    ASSERT_EQ(deleted["deleted"].size(), 4U) << deleted;
    // work/b still holds a file; spare is a scanned folder itself; work holds work/b.
    EXPECT_EQ(deleted["emptiedFolders"], json({at("work/a/deep"), at("work/a")}));
    EXPECT_FALSE(trash({"keep/y.txt"}).contains("emptiedFolders"));

    const auto removed = call("remove_empty_folders", json{{"folders", {at("work/a"), at("untouched/empty"), at("work/a/deep"), at("spare")}}});
    // Innermost first, whatever the order asked.
    EXPECT_EQ(removed["removed"], json({at("work/a/deep"), at("work/a")}));
    EXPECT_EQ(removed["failed"], json({{{"path", at("untouched/empty")}, {"reason", NOT_EMPTIED}},
                                       {{"path", at("spare")}, {"reason", NOT_EMPTIED}}}));
    EXPECT_FALSE(fs::exists(at("work/a")));
    EXPECT_TRUE(fs::exists(at("untouched/empty")));
    ASSERT_EQ(removed["trashed"].size(), 2U);
    for (const auto& item : removed["trashed"]) EXPECT_TRUE(fs::is_directory(item["entry"].get<std::string>())) << item;
    // Undo puts them back as it does files.
    json paths = json::array();
    for (const auto& item : removed["trashed"]) paths.push_back(item["path"]);
    const auto restored = call("restore_files", json{{"filePaths", paths}, {"entries", removed["trashed"]}});
    EXPECT_EQ(restored["failed"], json::array()) << restored;
    EXPECT_TRUE(fs::is_directory(at("work/a/deep")));
    fs::remove(at("work/a/deep"));
    fs::remove(at("work/a"));
    // Once gone it is no longer offered.
    EXPECT_EQ(call("remove_empty_folders", json{{"folders", {at("work/a")}}})["failed"][0]["reason"], NOT_EMPTIED);
}

TEST_F(EmptiedFoldersTest, AFolderFilledAgainOrMadeAnewStays) {
    for (const char* name : {"keep/x.txt", "one/x.txt", "two/x.txt"}) tree.write(name, "same x");
    call("start_scan", json{{"options", {{"rootPaths", {tree.path().string()}}}}});
    EXPECT_EQ(trash({"one/x.txt", "two/x.txt"})["emptiedFolders"], json({at("one"), at("two")}));

    tree.write("one/new.txt", "put here since");
    // Another folder under the same name (the old one kept, so the new one cannot reuse its inode).
    fs::rename(at("two"), at("two.old"));
    fs::create_directory(at("two"));
    const auto removed = call("remove_empty_folders", json{{"folders", {at("one"), at("two")}}});
    EXPECT_EQ(removed["removed"], json::array());
    EXPECT_EQ(removed["failed"], json({{{"path", at("one")}, {"reason", NO_LONGER_EMPTY}},
                                       {{"path", at("two")}, {"reason", NOT_THE_SAME_FOLDER}}}));
    EXPECT_TRUE(fs::exists(at("one/new.txt")));
    EXPECT_TRUE(fs::is_directory(at("two")));
}

}  // namespace
}  // namespace pairwick
