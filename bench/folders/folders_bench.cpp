// What finding folders that are copies adds to a scan, on a made-up result (no disk):
//   folders_bench [FILES] [RUNS]
// FILES walked files (default 1,000,000) in folders four deep, ten files each; half of them in
// groups of two, a tenth of the folders whole copies of others. Prints the median seconds of
// RUNS runs (default 5) of tally_folders (over every walked file), find_folder_copies (over the
// groups) and, beside them, mark_copy_locations (a step every scan already runs over the same
// groups), with the ratio of the first two to it.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "actions/copy_location.hpp"
#include "duplicates/folder_copies.hpp"

namespace {

double seconds_since(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

std::string folder_path(std::size_t n) {
    return "/data/root/" + std::to_string(n % 10) + "/" + std::to_string(n / 10 % 10) + "/" + std::to_string(n / 100 % 10) +
           "/" + std::to_string(n);
}

}  // namespace

int main(int argc, char** argv) {
    using pairwick::DuplicateGroup;
    using pairwick::FileInfo;
    const std::size_t files = argc > 1 ? std::strtoull(argv[1], nullptr, 10) : 1'000'000;
    const int runs = argc > 2 ? std::atoi(argv[2]) : 5;
    const std::size_t folders = files / 10;

    // Folder f's file k: a copy of folder f-1's file k when f % 10 == 1 (a whole-folder copy),
    // else grouped with another folder's file when k is even, else unique.
    std::vector<FileInfo> walked;
    walked.reserve(files);
    std::vector<DuplicateGroup> groups;
    for (std::size_t f = 0; f < folders; ++f) {
        for (std::size_t k = 0; k < 10; ++k) {
            FileInfo file;
            file.path = folder_path(f) + "/file" + std::to_string(k);
            file.size = 1000 + k;
            walked.push_back(file);
        }
    }
    for (std::size_t f = 0; f + 1 < folders; f += 10) {
        for (std::size_t k = 0; k < 10; ++k) {
            groups.push_back(DuplicateGroup{"copy" + std::to_string(f) + "-" + std::to_string(k), 1000 + k,
                                            {walked[f * 10 + k], walked[(f + 1) * 10 + k]}});
        }
        for (std::size_t g = f + 2; g + 1 < std::min(f + 10, folders); g += 2) {
            for (std::size_t k = 0; k < 10; k += 2) {
                groups.push_back(DuplicateGroup{"pair" + std::to_string(g) + "-" + std::to_string(k), 1000 + k,
                                                {walked[g * 10 + k], walked[(g + 1) * 10 + k]}});
            }
        }
    }
    std::size_t grouped = 0;
    for (const auto& group : groups) grouped += group.files.size();

    std::vector<double> tally_s;
    std::vector<double> find_s;
    std::vector<double> mark_s;
    std::size_t found = 0;
    for (int run = 0; run < runs; ++run) {
        auto start = std::chrono::steady_clock::now();
        const auto tally = pairwick::tally_folders(walked, {"/data/root"});
        tally_s.push_back(seconds_since(start));
        start = std::chrono::steady_clock::now();
        found = pairwick::find_folder_copies(groups, tally).size();
        find_s.push_back(seconds_since(start));
        auto marked = groups;
        start = std::chrono::steady_clock::now();
        pairwick::actions::mark_copy_locations(marked);
        mark_s.push_back(seconds_since(start));
    }
    const double mark = median(mark_s);
    std::printf("%zu files walked in %zu folders, %zu in %zu groups, %zu folder copies found; medians of %d runs\n", files,
                folders, grouped, groups.size(), found, runs);
    std::printf("tally_folders        %.3f s  (%.2f x mark_copy_locations)\n", median(tally_s), median(tally_s) / mark);
    std::printf("find_folder_copies   %.3f s  (%.2f x mark_copy_locations)\n", median(find_s), median(find_s) / mark);
    std::printf("mark_copy_locations  %.3f s\n", mark);
    return 0;
}
