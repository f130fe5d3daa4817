// The commands under faults: files that change after the walk, awkward names from scan to
// deletion, trashes on other mounts or none at all, and a deletion beside a running scan.
// Every case ends with its documented per-file outcome and the neighbours untouched.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <set>
#include <thread>

#include <fmt/format.h>

#include "commands/delete_command.hpp"
#include "commands/scan_command.hpp"
#include "support.hpp"

namespace pairwick {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using testing::RecordingEmitter;
using testing::Mount;
using testing::read_file;
using testing::TempTree;
using Paths = std::vector<std::string>;

ScanOptions options_for(const fs::path& root) {
    ScanOptions options;
    options.root_paths = {root.string()};
    return options;
}

// Path lists of each group, sorted, from the result as the page receives it.
std::set<Paths> groups_on_the_wire(const ScanResult& result) {
    std::set<Paths> groups;
    const json wire = json::parse(dump_compact(to_json(result)));
    for (const auto& group : wire["duplicateGroups"]) {
        Paths paths;
        for (const auto& file : group["files"]) paths.push_back(file["path"].get<std::string>());
        std::sort(paths.begin(), paths.end());
        groups.insert(paths);
    }
    return groups;
}

// The seam: "grouping" is emitted on the scan's thread after the walk and before hashing.
TEST(ScanFaults, FilesChangedAfterTheWalkBecomeProblems) {
    TempTree tree;
    const std::string content(5000, 'c');
    const auto kept1 = tree.write("kept1", content).string();
    const auto kept2 = tree.write("kept2", content).string();
    const auto vanished = tree.write("vanished", content).string();
    const auto shrunk = tree.write("shrunk", content).string();
    const auto grown = tree.write("grown", content).string();
    AppState state;
    RecordingEmitter emitter(state);
    emitter.on_event = [&](const testing::RecordedEvent& event) {
        if (event.name != event::scan_progress || event.payload["currentPhase"] != "grouping") return;
        fs::remove(vanished);
        fs::resize_file(shrunk, 10);
        std::ofstream(grown, std::ios::app) << "more";
    };

    auto outcome = start_scan(options_for(tree.path()), emitter, state);

    ASSERT_TRUE(outcome.ok());
    const auto& result = outcome.value();
    EXPECT_EQ(result.total_files_scanned, 5U);
    // Only the files still alike are duplicates; sizes come from the walk.
    EXPECT_EQ(groups_on_the_wire(result), (std::set<Paths>{{kept1, kept2}}));
    EXPECT_EQ(result.total_wasted_space, content.size());
    // A file whose length is no longer the walk's joins no group: it is a problem of its own.
    std::set<std::pair<std::string, std::string>> problems;
    for (const auto& e : result.errors) problems.emplace(e.path, e.message);
    EXPECT_EQ(problems, (std::set<std::pair<std::string, std::string>>{
                            {vanished, "File no longer exists: " + vanished},
                            {shrunk, "IO error: File changed during the scan"},
                            {grown, "IO error: File changed during the scan"}}));
    EXPECT_EQ(emitter.names().back(), "scan_finished");
    EXPECT_EQ(read_file(kept1), content);
}

// A newline, bytes that are not UTF-8 and a 255-byte name: found, hashed, carried as JSON and
// deleted by the path the page holds. The page holds the display text of the ill-formed name,
// which names no file: that deletion fails and nothing is removed in its place.
TEST(ScanFaults, AwkwardNamesFromScanToDeletion) {
    TempTree tree;
    const std::string newline = "line\nbreak.txt";
    const std::string ill_formed = "bad\xff\xfe.txt";
    const std::string longest(255, 'n');
    const std::string content = "same bytes";
    int pair = 0;
    for (const auto& name : {newline, ill_formed, longest}) {
        tree.write("a/" + name, content + std::to_string(pair));
        tree.write("b/" + name, content + std::to_string(pair++));
    }
    const auto bystander = tree.write("b/bystander", "other");
    AppState state;
    RecordingEmitter emitter(state);

    auto outcome = start_scan(options_for(tree.path()), emitter, state);

    ASSERT_TRUE(outcome.ok());
    const std::string root = tree.path().string();
    const std::string shown = "bad\uFFFD\uFFFD.txt";
    EXPECT_EQ(groups_on_the_wire(outcome.value()),
              (std::set<Paths>{{root + "/a/" + newline, root + "/b/" + newline},
                               {root + "/a/" + shown, root + "/b/" + shown},
                               {root + "/a/" + longest, root + "/b/" + longest}}));
    EXPECT_TRUE(outcome.value().errors.empty());
    // The closing event carried the same text the call resolved with.
    EXPECT_EQ(emitter.events().back().payload, json::parse(dump_compact(to_json(outcome.value()))));

    const std::string a = root + "/a/";
    const auto permanent = delete_files({a + newline, a + shown, a + longest}, false);
    EXPECT_EQ(permanent.deleted, (Paths{a + newline, a + longest}));
    ASSERT_EQ(permanent.failed.size(), 1U);
    EXPECT_EQ(permanent.failed[0].path, a + shown);
    EXPECT_EQ(permanent.failed[0].reason, "No such file or directory (os error 2)");
    EXPECT_TRUE(fs::exists(a + ill_formed));

    // The trash keeps a "<name>.trashinfo" beside each item, which a 255-byte name cannot have:
    // that item goes under a name cut short enough.
    const std::string b = root + "/b/";
    const auto trashed = delete_files({b + newline, b + shown, b + longest}, true);
    EXPECT_EQ(trashed.deleted, (Paths{b + newline, b + longest}));
    ASSERT_EQ(trashed.failed.size(), 1U);
    EXPECT_EQ(trashed.failed[0].path, b + shown);
    EXPECT_TRUE(fs::exists(b + ill_formed));
    EXPECT_EQ(read_file(testing::trash_dir() / "files" / newline), content + "0");
    EXPECT_EQ(read_file(testing::trash_dir() / "files" / std::string(245, 'n')), content + "2");
    EXPECT_EQ(read_file(bystander), "other");
}

// Outside the home's file system the trash is $topdir/.Trash-$UID of the item's own mount. A
// mount with no trash of its own (tmpfs counts as system-internal), or a bind mount whose item
// would have to cross into the home trash, refuses: the item is reported and stays put.
TEST(TrashFaults, ItemsOnOtherMountsAreTrashedThereOrReportedAndKept) {
    TempTree tree;
    const auto image = tree.path() / "ext4.img";
    const bool have_image = std::system(("truncate -s 8M '" + image.string() + "' && mkfs.ext4 -q -F '" +
                                         image.string() + "' >/dev/null 2>&1").c_str()) == 0;
    const auto bound_source = tree.dir("bound-source");
    struct Case {
        const char* name;
        std::string mount;
        std::string reason;  // empty: trashed on that mount
    };
    const Case cases[] = {
        {"ext4", "-o loop '" + image.string() + "'", ""},
        {"tmpfs", "-t tmpfs -o size=1m tmpfs", "Trashing on system internal mounts is not supported"},
        {"bind", "--bind '" + bound_source.string() + "'", "across filesystem boundaries"},
    };
    std::size_t skipped = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto where = tree.path() / c.name;
        if (c.reason.empty() && !have_image) {
            ++skipped;
            continue;
        }
        const Mount mount(c.mount, where);
        if (!mount.mounted()) {
            ++skipped;
            continue;
        }
        const auto victim = (where / "victim.txt").string();
        std::ofstream(victim) << "v";
        std::ofstream(where / "neighbour.txt") << "n";

        const auto result = delete_files({victim}, true);

        if (c.reason.empty()) {
            EXPECT_EQ(result.deleted, Paths{victim});
            EXPECT_TRUE(result.failed.empty());
            EXPECT_EQ(read_file(where / fmt::format(".Trash-{}", ::getuid()) / "files" / "victim.txt"), "v");
            EXPECT_FALSE(fs::exists(testing::trash_dir() / "files" / "victim.txt"));
        } else {
            EXPECT_TRUE(result.deleted.empty());
            ASSERT_EQ(result.failed.size(), 1U);
            EXPECT_TRUE(result.failed[0].reason.starts_with(TRASH_FAILED_PREFIX)) << result.failed[0].reason;
            EXPECT_NE(result.failed[0].reason.find(c.reason), std::string::npos) << result.failed[0].reason;
            EXPECT_EQ(read_file(victim), "v");
        }
        EXPECT_EQ(read_file(where / "neighbour.txt"), "n");
    }
    if (skipped > 0) GTEST_SKIP() << skipped << " of the mounts could not be made here";
}

// delete_files takes no lock and may run while a scan walks and hashes the same files. Whatever
// the interleaving, the scan finishes; each deleted file is either not found, reported as gone,
// or hashed before it went; and the files nobody deleted are intact and grouped.
TEST(ConcurrentFaults, DeletionBesideARunningScan) {
    TempTree tree;
    const std::string content(20000, 'd');
    Paths doomed;
    Paths kept;
    for (int i = 0; i < 200; ++i) {
        const auto path = tree.write("f" + std::to_string(i), content).string();
        (i % 2 == 0 ? doomed : kept).push_back(path);
    }
    AppState state;
    RecordingEmitter emitter(state);

    std::thread deleter;
    emitter.on_event = [&](const testing::RecordedEvent& event) {
        if (event.name == event::scan_progress && event.payload["currentPhase"] == "counting") {
            deleter = std::thread([&] {
                const auto result = delete_files(doomed, false);
                EXPECT_EQ(result.deleted, doomed);
            });
        }
    };
    auto outcome = start_scan(options_for(tree.path()), emitter, state);
    deleter.join();

    ASSERT_TRUE(outcome.ok());
    const auto& result = outcome.value();
    const std::set<std::string> doomed_set(doomed.begin(), doomed.end());
    for (const auto& error : result.errors) {
        EXPECT_TRUE(doomed_set.contains(error.path)) << error.path;
        EXPECT_EQ(error.message, "File no longer exists: " + error.path);
    }
    ASSERT_EQ(result.duplicate_groups.size(), 1U);
    std::set<std::string> grouped;
    for (const auto& file : result.duplicate_groups[0].files) grouped.insert(file.path);
    for (const auto& path : kept) {
        EXPECT_TRUE(grouped.contains(path)) << path;
        EXPECT_EQ(read_file(path), content);
    }
    for (const auto& path : doomed) EXPECT_FALSE(fs::exists(path));
    EXPECT_EQ(emitter.names().back(), "scan_finished");
    EXPECT_FALSE(state.is_scanning.load());
}

}  // namespace
}  // namespace pairwick
