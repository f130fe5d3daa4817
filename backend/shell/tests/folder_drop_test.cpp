// Drops from the file manager: which items become folders of the list, and the payload the page
// gets; and the window's size against the work area.
#include <filesystem>
#include <fstream>
#include <string>

#include <glib.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "dropped_folders.hpp"
#include "window_fit.hpp"

namespace {

namespace fs = std::filesystem;
using pairwick::shell::DroppedFolders;
using pairwick::shell::Extent;
using pairwick::shell::fit_inner_size;
using pairwick::shell::folders_dropped_json;
using pairwick::shell::sort_dropped_uris;

struct TempTree {
    fs::path root;
    TempTree() {
        std::string templ = (fs::temp_directory_path() / "pairwick-drop-XXXXXX").string();
        root = g_mkdtemp(templ.data());
    }
    ~TempTree() { fs::remove_all(root); }
    std::string uri(const fs::path& path) const {
        char* text = g_filename_to_uri(path.c_str(), nullptr, nullptr);
        std::string out = text;
        g_free(text);
        return out;
    }
};

TEST(FolderDrop, KeepsLocalFoldersOnceInOrderAndCountsTheRest) {
    TempTree tree;
    const auto photos = tree.root / "Photos 2024";  // a blank: %20 in the URI
    const auto odd = tree.root / std::string("caf\xe9");  // not UTF-8: %E9 in the URI
    fs::create_directories(photos);
    fs::create_directories(odd);
    std::ofstream(tree.root / "notes.txt") << "x";
    fs::create_directory_symlink(photos, tree.root / "link to photos");

    const auto drop = sort_dropped_uris({
        tree.uri(photos),
        tree.uri(tree.root / "notes.txt"),
        tree.uri(odd),
        tree.uri(photos) + "/",  // the same folder again
        tree.uri(tree.root / "link to photos"),
        tree.uri(tree.root / "gone"),
        "https://example.com/folder/",
        "sftp://host/srv/share",
        "not a uri",
    });
    EXPECT_EQ(drop.folders, (std::vector<std::string>{photos.string(), odd.string(), (tree.root / "link to photos").string()}));
    EXPECT_EQ(drop.ignored, 5U);

    const auto payload = nlohmann::json::parse(folders_dropped_json(drop));
    EXPECT_EQ(payload["ignored"], 5);
    ASSERT_EQ(payload["folders"].size(), 3U);
    EXPECT_EQ(payload["folders"][0], photos.string());
    // The name that is not UTF-8 travels escaped, so the scan gets its real bytes back.
    EXPECT_EQ(payload["folders"][1], std::string("\0", 1) + tree.root.string() + "/caf%E9");
}

TEST(FolderDrop, NothingUsable) {
    EXPECT_EQ(folders_dropped_json(sort_dropped_uris({})), R"({"folders":[],"ignored":0})");
    EXPECT_EQ(folders_dropped_json(DroppedFolders{{}, 2}), R"({"folders":[],"ignored":2})");
}

TEST(WindowFit, TheConfiguredSizeOrTheWorkAreaLessTheFrame) {
    const Extent wanted{1200, 800};
    const struct {
        Extent work_area, frame, inner;
    } cases[] = {
        {{1920, 1050}, {0, 0}, {1200, 800}},
        {{1920, 1050}, {2, 37}, {1200, 800}},
        {{1366, 741}, {0, 0}, {1200, 741}},   // a laptop with a top panel
        {{1366, 741}, {2, 37}, {1200, 704}},  // and its title bar
        {{1024, 600}, {10, 40}, {1014, 560}},
        {{0, 0}, {0, 0}, {1, 1}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(fit_inner_size(wanted, c.work_area, c.frame), c.inner) << c.work_area.width << "x" << c.work_area.height;
    }
}

}  // namespace
