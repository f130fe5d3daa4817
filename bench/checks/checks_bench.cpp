// What classifying copies and following protection cost, on a tree of 10,000 folders (100 x 100,
// made under TREE when missing):
//   checks_bench TREE [FILES]
// 1. mark_copy_locations over a result of FILES files (default 1,000,000) spread over those
//    folders, as a scan marks every file of every group;
// 2. the first protection check under a protected folder holding them (the walk of the tree),
//    then the check of one file per folder.
// Prints seconds for each.
#include <fcntl.h>
#include <sys/stat.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <variant>
#include <vector>

#include "actions/copy_location.hpp"
#include "actions/file_checks.hpp"
#include "actions/protection.hpp"

namespace {

constexpr int SIDE = 100;

double seconds_since(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

}  // namespace

int main(int argc, char** argv) {
    namespace fs = std::filesystem;
    if (argc < 2) {
        std::fprintf(stderr, "usage: checks_bench TREE [FILES]\n");
        return 2;
    }
    const fs::path guarded = fs::path(argv[1]) / "guarded";
    const std::size_t files = argc > 2 ? std::strtoull(argv[2], nullptr, 10) : 1'000'000;
    std::vector<std::string> folders;
    for (int i = 0; i < SIDE; ++i) {
        for (int j = 0; j < SIDE; ++j) {
            const auto folder = guarded / std::to_string(i) / std::to_string(j);
            fs::create_directories(folder);
            folders.push_back(folder.string());
            const auto file = folder / "f";
            if (!fs::exists(file)) std::fclose(std::fopen(file.c_str(), "w"));
        }
    }

    std::vector<pairwick::DuplicateGroup> groups(files / 2);
    for (std::size_t i = 0; i < groups.size(); ++i) {
        for (std::size_t k = 0; k < 2; ++k) {
            pairwick::FileInfo file;
            file.path = folders[(2 * i + k) % folders.size()] + "/copy" + std::to_string(i);
            groups[i].files.push_back(std::move(file));
        }
    }
    auto start = std::chrono::steady_clock::now();
    pairwick::actions::mark_copy_locations(groups);
    std::printf("locations of %zu files in %zu folders: %.3f s\n", groups.size() * 2, folders.size(), seconds_since(start));

    start = std::chrono::steady_clock::now();
    const pairwick::actions::ProtectedFolders shield({guarded.string()});
    std::size_t covered = 0;
    auto first = pairwick::actions::locate(folders.front() + "/f");
    covered += shield.covers(std::get<pairwick::actions::CheckedFile>(first)) ? 1 : 0;
    std::printf("first protection check (walk of %zu folders): %.3f s\n", folders.size() + SIDE + 1, seconds_since(start));
    start = std::chrono::steady_clock::now();
    for (const auto& folder : folders) {
        auto located = pairwick::actions::locate(folder + "/f");
        if (const auto* file = std::get_if<pairwick::actions::CheckedFile>(&located)) covered += shield.covers(*file) ? 1 : 0;
    }
    std::printf("protection check of %zu files after it: %.3f s (%zu covered)\n", folders.size(), seconds_since(start), covered - 1);
    return covered == folders.size() + 1 ? 0 : 1;
}
