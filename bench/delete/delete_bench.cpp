// Times "Delete All Duplicates" as the page sends it: every copy KEPT/i's twin COPY/i deleted
// permanently with its scan record (identities included) and KEPT/i as the copy to compare
// with, each reached from the folders given as the scan's roots.
//   delete_bench KEPT_DIR COPY_DIR
// Prints the seconds taken, or fails when any deletion failed.
#include <sys/stat.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <map>
#include <string>

#include "commands/delete_command.hpp"

int main(int argc, char** argv) {
    namespace fs = std::filesystem;
    if (argc != 3) {
        std::fprintf(stderr, "usage: delete_bench KEPT_DIR COPY_DIR\n");
        return 2;
    }
    pairwick::DeleteRequest request;
    request.use_trash = false;
    request.verify.emplace();
    for (const auto& entry : fs::directory_iterator(argv[2])) {
        const std::string copy = entry.path().string();
        struct stat st {};
        if (::lstat(copy.c_str(), &st) != 0) return 1;
        request.file_paths.push_back(copy);
        const std::string kept = (fs::path(argv[1]) / entry.path().filename()).string();
        struct stat kept_st {};
        if (::lstat(kept.c_str(), &kept_st) != 0) return 1;
        (*request.verify)[copy] = pairwick::ShownFile{static_cast<std::uint64_t>(st.st_size),
                                                      static_cast<std::uint64_t>(st.st_mtim.tv_sec), kept,
                                                      pairwick::identity_of(st), pairwick::identity_of(kept_st)};
    }
    for (const char* root : {argv[1], argv[2]}) {
        struct stat st {};
        if (::stat(root, &st) != 0) return 1;
        request.roots.push_back(pairwick::ScannedRoot{root, pairwick::identity_of(st)});
    }
    const auto start = std::chrono::steady_clock::now();
    const auto result = pairwick::delete_files(std::move(request));
    const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
    for (const auto& failure : result.failed) std::fprintf(stderr, "%s: %s\n", failure.path.c_str(), failure.reason.c_str());
    std::printf("%.3f\n", took.count());
    return result.failed.empty() ? 0 : 1;
}
