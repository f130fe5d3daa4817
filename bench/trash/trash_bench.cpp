// Times a move to the trash as the page sends it (every COPY/i, checked against KEPT/i), then
// the undo of that batch with the entries the move reported, then the one-at-a-time lock alone.
//   trash_bench KEPT_DIR COPY_DIR
// Prints "trash S", "restore S" and "lock US" (microseconds per take and release); fails when
// any file failed.
#include <sys/stat.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <map>
#include <string>

#include "actions/action_lock.hpp"
#include "commands/delete_command.hpp"
#include "commands/restore_command.hpp"

namespace {

using Clock = std::chrono::steady_clock;

double seconds_since(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

template <class Result>
bool report(const Result& result) {
    for (const auto& failure : result.failed) std::fprintf(stderr, "%s: %s\n", failure.path.c_str(), failure.reason.c_str());
    return result.failed.empty();
}

}  // namespace

int main(int argc, char** argv) {
    namespace fs = std::filesystem;
    if (argc != 3) {
        std::fprintf(stderr, "usage: trash_bench KEPT_DIR COPY_DIR\n");
        return 2;
    }
    pairwick::DeleteRequest request;
    request.use_trash = true;
    request.verify.emplace();
    for (const auto& entry : fs::directory_iterator(argv[2])) {
        const std::string copy = entry.path().string();
        struct stat st {};
        if (::lstat(copy.c_str(), &st) != 0) return 1;
        request.file_paths.push_back(copy);
        (*request.verify)[copy] = pairwick::ShownFile{static_cast<std::uint64_t>(st.st_size),
                                                      static_cast<std::uint64_t>(st.st_mtim.tv_sec),
                                                      (fs::path(argv[1]) / entry.path().filename()).string()};
    }

    auto start = Clock::now();
    const auto trashed = pairwick::delete_files(std::move(request));
    std::printf("trash %.3f\n", seconds_since(start));
    if (!report(trashed)) return 1;

    pairwick::RestoreRequest undo{trashed.deleted, trashed.trashed};
    start = Clock::now();
    const auto restored = pairwick::restore_files(std::move(undo));
    std::printf("restore %.3f\n", seconds_since(start));
    if (!report(restored)) return 1;

    constexpr int TAKES = 1000;
    start = Clock::now();
    for (int i = 0; i < TAKES; ++i) const pairwick::actions::ActionLock lock;
    std::printf("lock %.1f\n", seconds_since(start) * 1e6 / TAKES);
    return 0;
}
