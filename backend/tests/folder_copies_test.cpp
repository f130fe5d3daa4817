// Folders that are whole copies of others, found from the groups: a table of trees, each file's
// text standing for its digest.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "duplicates/folder_copies.hpp"
#include "records.hpp"

namespace pairwick {
namespace {

using Tree = std::map<std::string, std::string>;  // path under the root -> content

// What a scan of `tree` under /r would give: every file walked (in the tree's order), and a group
// for each content held by two or more files.
std::vector<FolderCopy> copies_in(const Tree& tree, const std::vector<std::string>& roots = {"/r"},
                                  const std::string& base = "/r") {
    std::vector<FileInfo> walked;
    std::map<std::string, std::vector<FileInfo>> by_content;
    for (const auto& [name, content] : tree) {
        FileInfo file;
        file.path = base + "/" + name;
        file.size = content.size();
        walked.push_back(file);
        by_content[content].push_back(file);
    }
    std::vector<DuplicateGroup> groups;
    for (auto& [content, files] : by_content) {
        if (files.size() > 1) groups.push_back(DuplicateGroup{.hash = content, .size = content.size(), .files = files});
    }
    return find_folder_copies(groups, tally_folders(walked, roots));
}

TEST(FolderCopies, WholeFoldersOnly) {
    struct Case {
        const char* what;
        Tree tree;
        std::vector<FolderCopy> expected;
    };
    const Case cases[] = {
        {"a copy with a subfolder",
         {{"Pictures/2019/a.jpg", "aaaa"}, {"Pictures/2019/trip/b.jpg", "bbbbbb"},
          {"backup 2019/a.jpg", "aaaa"}, {"backup 2019/trip/b.jpg", "bbbbbb"}},
         {{"/r/backup 2019", "/r/Pictures/2019", 2, 10}}},
        {"the same files under other names",
         {{"x/a.jpg", "aaaa"}, {"x/b.jpg", "bbbb"}, {"y/a2.jpg", "aaaa"}, {"y/b.jpg", "bbbb"}},
         {}},
        {"the same names with the contents swapped",
         {{"x/a", "aaaa"}, {"x/b", "bbbb"}, {"y/a", "bbbb"}, {"y/b", "aaaa"}},
         {}},
        {"an extra file, even one that is a duplicate itself",
         {{"x/a", "aaaa"}, {"y/a", "aaaa"}, {"y/extra", "aaaa"}},
         {}},
        {"an extra file of its own (in no group)",
         {{"x/a", "aaaa"}, {"y/a", "aaaa"}, {"y/notes", "only here"}},
         {}},
        {"the same file moved one folder down",
         {{"x/a", "aaaa"}, {"x/b", "bbbb"}, {"y/a", "aaaa"}, {"y/sub/b", "bbbb"}},
         {}},
        {"a pair inside a reported pair is not reported again",
         {{"one/p/a", "aaaa"}, {"one/q/b", "bbbb"}, {"two/p/a", "aaaa"}, {"two/q/b", "bbbb"}},
         {{"/r/two", "/r/one", 2, 8}}},
        {"two copies of one folder, the first met is the original",
         {{"a/f", "ffff"}, {"b/f", "ffff"}, {"c/f", "ffff"}},
         {{"/r/b", "/r/a", 1, 4}, {"/r/c", "/r/a", 1, 4}}},
        {"sibling copies inside the original are still reported; inside the copy they are not",
         {{"one/p/a", "aaaa"}, {"one/q/a", "aaaa"}, {"two/p/a", "aaaa"}, {"two/q/a", "aaaa"}},
         {{"/r/two", "/r/one", 2, 8}, {"/r/one/q", "/r/one/p", 1, 4}}},
        {"largest first",
         {{"s1/a", "aa"}, {"s2/a", "aa"}, {"big1/b", "bbbbbbbb"}, {"big1/c", "cc"}, {"big2/b", "bbbbbbbb"}, {"big2/c", "cc"}},
         {{"/r/big2", "/r/big1", 2, 10}, {"/r/s2", "/r/s1", 1, 2}}},
    };
    for (const auto& c : cases) EXPECT_EQ(copies_in(c.tree), c.expected) << c.what;
}

TEST(FolderCopies, NeverAFolderAboveTheRoots) {
    // Two roots with the same content: they are copies, but their parent is not a folder the scan saw.
    const Tree tree{{"a/x", "xxxx"}, {"b/x", "xxxx"}};
    EXPECT_EQ(copies_in(tree, {"/r/a", "/r/b/"}), (std::vector<FolderCopy>{{"/r/b", "/r/a", 1, 4}}));
    // With the whole of /r scanned, /r itself holds both and is a copy of nothing.
    EXPECT_EQ(copies_in(tree), (std::vector<FolderCopy>{{"/r/b", "/r/a", 1, 4}}));
}

// A root given relative to the working folder ("pairwick-cli photos") has no slash at its top.
TEST(FolderCopies, RelativeRoots) {
    const Tree tree{{"a/x", "xxxx"}, {"a/sub/y", "yy"}, {"b/x", "xxxx"}, {"b/sub/y", "yy"}};
    EXPECT_EQ(copies_in(tree, {"photos"}, "photos"), (std::vector<FolderCopy>{{"photos/b", "photos/a", 2, 6}}));
}

TEST(FolderCopies, TravelAsWirePathsAndOnlyWhenThereAreAny) {
    ScanResult result;
    EXPECT_FALSE(to_json(result).contains("folderCopies"));
    EXPECT_EQ(to_json_text(result).find("folderCopies"), std::string::npos);
    result.folder_copies.push_back({"/r/caf\xe9", "/r/cafe", 3, 12});
    const auto expected = Json::parse(R"([{"copy":"\u0000/r/caf%E9","original":"/r/cafe","files":3,"bytes":12}])");
    EXPECT_EQ(to_json(result)["folderCopies"], expected);
    EXPECT_EQ(Json::parse(to_json_text(result))["folderCopies"], expected);
}

}  // namespace
}  // namespace pairwick
