// Progress of an action that compares copies: the bytes compared come with the files done, kept
// to the interval, and a real deletion's last event has compared every byte of its copies.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>

#include <fstream>
#include <future>
#include <thread>

#include "actions/compare_meter.hpp"
#include "actions/file_checks.hpp"
#include "commands/action_progress.hpp"
#include "commands/dispatcher.hpp"
#include "commands/folder_picker.hpp"
#include "support.hpp"
#include "unique_fd.hpp"

namespace pairwick {
namespace {

using nlohmann::json;
using testing::RecordingEmitter;
using testing::TempTree;

// Checks the byte progress of actions at three levels: the events ActionProgress sends, the meter
// that counts compared bytes, and a real deletion through the dispatcher. The first test feeds
// counts by hand to pin down throttling and payload. The second shows which meter receives the
// bytes of a comparison, and the last joins both by reading the final event of a deletion.
TEST(ActionProgress, BytesComparedMoveTheEventsBetweenFiles) {
    AppState state;
    RecordingEmitter emitter{state};
    ActionProgress progress(emitter, "trash", 3, 1000);
    progress.compared(400);  // the first step of the first file: sent
    progress.compared(100);  // within the interval: not
    progress.files()(3, 3);  // the batch's end always goes out
    const auto events = emitter.events();
    ASSERT_EQ(events.size(), 2U);
    // No file is finished yet, so done is 0 although bytes have moved.
    EXPECT_EQ(events[0].payload, json({{"action", "trash"}, {"done", 0}, {"total", 3}, {"bytesCompared", 400}, {"bytesToCompare", 1000}}));
    // The 100 bytes held back by the interval are not lost: 400 + 100 gives 500 in the closing
    // event.
    EXPECT_EQ(events[1].payload, json({{"action", "trash"}, {"done", 3}, {"total", 3}, {"bytesCompared", 500}, {"bytesToCompare", 1000}}));

    RecordingEmitter plain{state};
    // With 0 bytes to compare, the payload leaves out both byte keys instead of sending zeros.
    ActionProgress restore(plain, "restore", 2, 0);
    restore.files()(2, 2);
    EXPECT_EQ(plain.events().at(0).payload, json({{"action", "restore"}, {"done", 2}, {"total", 2}}));
}

TEST(CompareMeter, CountsEveryByteComparedOnItsThreadOnly) {
    TempTree tree;
    // Comes to 716,803 bytes; the odd 3 make the last step a short one, which must be counted too.
    const std::string content(700 * 1024 + 3, 'x');  // more than one step
    const auto a = tree.write("a", content);
    const auto b = tree.write("b", content);
    std::uint64_t outer = 0;
    std::uint64_t inner = 0;
    const actions::CompareMeter counting([&](std::uint64_t bytes) { outer += bytes; });
    const auto compare = [&] {
        UniqueFd fa(::open(a.c_str(), O_RDONLY));
        UniqueFd fb(::open(b.c_str(), O_RDONLY));
        EXPECT_EQ(actions::same_bytes(fa.get(), fb.get()), true);
    };
    {
        // While it lives, the inner meter takes the bytes in place of the outer one, so nothing is
        // counted twice.
        const actions::CompareMeter nested([&](std::uint64_t bytes) { inner += bytes; });
        compare();
    }
    EXPECT_EQ(inner, content.size());
    EXPECT_EQ(outer, 0U);
    // The nested meter is gone, and the outer one must be receiving again.
    compare();
    EXPECT_EQ(outer, content.size());
    // Joined before the check, so outer is read after the other thread's comparison has ended.
    std::thread([&] { compare(); }).join();  // another thread has no meter
    EXPECT_EQ(outer, content.size());
}

TEST(ActionProgress, ADeletionCountsTheBytesOfTheCopiesItCompared) {
    AppState state;
    RecordingEmitter emitter{state};
    testing::SilentPicker picker;
    Dispatcher dispatcher{state, emitter, picker, 1};
    TempTree tree;
    const std::string content(300 * 1024, 'y');
    const auto keep = tree.write("keep", content);
    const auto one = tree.write("one", content);
    const auto two = tree.write("two", content);
    json verify = json::array();
    for (const auto& path : {one, two}) {
        struct stat st {};
        ::lstat(path.c_str(), &st);
        // Each entry names the file to keep, and that is the copy the deletion compares with; the
        // modification time travels as a string of whole seconds.
        verify.push_back({{"path", path.string()}, {"size", st.st_size}, {"modified", std::to_string(st.st_mtim.tv_sec)}, {"keep", keep.string()}});
    }
    const auto answer =
        testing::settle(dispatcher, "delete_files", json{{"filePaths", {one.string(), two.string()}}, {"useTrash", false}, {"verify", verify}});
    ASSERT_TRUE(answer.ok) << answer.json;
    EXPECT_EQ(json::parse(answer.json)["deleted"].size(), 2U);
    const auto events = emitter.events();
    // Stops the test here if nothing was sent, since back() on an empty list is undefined.
    ASSERT_FALSE(events.empty());
    // Each deleted file counts its size once, though two files are read per comparison: 2 ×
    // 307,200 = 614,400 bytes. Equal byte fields show that the last event came after the final
    // comparison.
    EXPECT_EQ(events.back().payload, json({{"action", "delete"}, {"done", 2}, {"total", 2}, {"bytesCompared", 2 * content.size()},
                                           {"bytesToCompare", 2 * content.size()}}));
}

}  // namespace
}  // namespace pairwick
