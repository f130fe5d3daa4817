// Times the engine's two heavy steps on real folders, for bench/engine/run.sh.
//   engine_bench walk ROOT...   scan_files only
//   engine_bench hash ROOT...   scan_files untimed, then hash_files_parallel over every file found
//   engine_bench feed ROOT...   the same files through one lane feeder on this thread, pages kept
//   engine_bench feed-drop ROOT...   the same, advising the read pages away (POSIX_FADV_DONTNEED)
// Prints one line: "files=N bytes=B errors=E seconds=S cpu=C", C being the CPU seconds of all
// threads during the timed step.
#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <string_view>

#include "hasher/hasher.hpp"
#include "hasher/lanes/feeder.hpp"
#include "scanner/scanner.hpp"

namespace {

class NoProgress : public pairwick::ProgressHook {
public:
    void report(std::uint64_t) override {}
};

double cpu_seconds() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    const auto seconds = [](const timeval& t) { return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) / 1e6; };
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

double seconds_since(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

}  // namespace

int main(int argc, char** argv) {
    const std::string_view mode = argc > 1 ? argv[1] : "";
    if (argc < 3 || (mode != "walk" && mode != "hash" && mode != "feed" && mode != "feed-drop")) {
        std::fprintf(stderr, "usage: engine_bench walk|hash|feed|feed-drop ROOT...\n");
        return 2;
    }
    pairwick::ScanOptions options;
    for (int i = 2; i < argc; ++i) options.root_paths.emplace_back(argv[i]);

    double cpu_start = cpu_seconds();
    auto start = std::chrono::steady_clock::now();
    auto scanned = pairwick::scan_files(options);
    double elapsed = seconds_since(start);
    double cpu = cpu_seconds() - cpu_start;
    if (!scanned.ok()) {
        std::fprintf(stderr, "%s\n", scanned.error().display_text().c_str());
        return 1;
    }
    auto& [files, errors] = scanned.value();
    std::uint64_t bytes = 0;
    for (const auto& f : files) bytes += f.size;
    const std::size_t count = files.size();

    if (std::string_view(argv[1]) == "hash") {
        NoProgress progress;
        const std::atomic<bool> cancel{false};
        cpu_start = cpu_seconds();
        start = std::chrono::steady_clock::now();
        const auto outcomes = pairwick::hash_files_parallel(std::move(files), progress, cancel);
        elapsed = seconds_since(start);
        cpu = cpu_seconds() - cpu_start;
        for (const auto& outcome : outcomes) {
            if (!outcome.ok()) std::fprintf(stderr, "%s\n", outcome.error.c_str());
        }
    }
    if (mode == "feed" || mode == "feed-drop") {
        pairwick::lanes::FeedOptions feed;
        feed.drop_read_pages = mode == "feed-drop";
        std::size_t failed = 0;
        cpu_start = cpu_seconds();
        start = std::chrono::steady_clock::now();
        pairwick::lanes::hash_batch(
            files, pairwick::lanes::best_isa(), [] { return false; },
            [&](std::size_t, const pairwick::Result<std::string>& hash) { failed += hash.ok() ? 0 : 1; }, feed);
        elapsed = seconds_since(start);
        cpu = cpu_seconds() - cpu_start;
        if (failed > 0) std::fprintf(stderr, "%zu files failed\n", failed);
    }
    std::printf("files=%zu bytes=%llu errors=%zu seconds=%.6f cpu=%.6f\n", count, static_cast<unsigned long long>(bytes),
                errors.size(), elapsed, cpu);
    return 0;
}
