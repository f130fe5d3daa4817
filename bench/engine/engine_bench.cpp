// Times the engine's two heavy steps on real folders, for bench/engine/run.sh.
//   engine_bench walk ROOT...   scan_files only
//   engine_bench hash ROOT...   scan_files untimed, then compare_ends and hash_files_parallel over
//                               every file found (PAIRWICK_ENDS_BLOCK=0: hashing alone)
//   engine_bench read ROOT...   scan_files untimed, then every candidate (a size shared with another
//                               file) read once in the hasher's order with the hasher's reads,
//                               nothing hashed: with the walk, the floor a scan cannot go below.
//                               One thread per core.
//   engine_bench feed ROOT...   the same files through one lane feeder on this thread, pages kept
//   engine_bench feed-drop ROOT...   the same, advising the read pages away (POSIX_FADV_DONTNEED)
// Prints one line: "files=N bytes=B errors=E seconds=S cpu=C", C being the CPU seconds of all
// threads during the timed step.
#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "hasher/ends.hpp"
#include "hasher/hasher.hpp"
#include "hasher/lanes/feeder.hpp"
#include "scanner/scanner.hpp"

#include "hasher/lanes/read_ahead.hpp"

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

// Reads whole files with the hasher's own reads, nothing hashed: files that fit one read a batch
// at a time through io_uring where it is available, larger ones in 64 KiB read(2)s. Returns the
// bytes read.
std::uint64_t read_files(const pairwick::lanes::FileAt& file_at, const pairwick::lanes::NextFile& next) {
    constexpr std::size_t chunk = pairwick::HASH_BUFFER_SIZE;
    const auto buffer = std::make_unique<std::byte[]>(chunk);
    std::uint64_t total = 0;
    pairwick::lanes::ReadAhead reads(file_at, next, 64, true);
    pairwick::lanes::ReadAhead::Claim claim;
    while (reads.take(claim, true) == pairwick::lanes::ReadAhead::Taken::File) {
        if (claim.data != nullptr) {
            total += file_at(claim.index).size;
            reads.release(claim);
            continue;
        }
        const int fd = ::open(file_at(claim.index).os_path().c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
        if (fd < 0) continue;
        for (ssize_t n; (n = ::read(fd, buffer.get(), chunk)) > 0;) total += static_cast<std::uint64_t>(n);
        ::close(fd);
    }
    return total;
}

}  // namespace

int main(int argc, char** argv) {
    const std::string_view mode = argc > 1 ? argv[1] : "";
    if (argc < 3 || (mode != "walk" && mode != "hash" && mode != "read" && mode != "feed" && mode != "feed-drop")) {
        std::fprintf(stderr, "usage: engine_bench walk|hash|read|feed|feed-drop ROOT...\n");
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
    auto& files = scanned.value().files;
    auto& errors = scanned.value().errors;
    std::uint64_t bytes = 0;
    for (const auto& f : files) bytes += f.size;
    const std::size_t count = files.size();

    if (std::string_view(argv[1]) == "hash") {
        NoProgress progress;
        const std::atomic<bool> cancel{false};
        cpu_start = cpu_seconds();
        start = std::chrono::steady_clock::now();
        // As a scan does: the ends first, then the rest whole. PAIRWICK_ENDS_BLOCK sets the
        // block in bytes, 0 reads every candidate whole.
        const char* block_text = std::getenv("PAIRWICK_ENDS_BLOCK");
        const std::size_t block = block_text != nullptr ? std::stoul(block_text) : pairwick::ENDS_BLOCK;
        std::vector<pairwick::HeadStart> heads;
        if (block > 0) {
            auto ends = pairwick::compare_ends(std::move(files), progress, cancel, pairwick::hashing_workers(), block);
            files = std::move(ends.files);
            heads = std::move(ends.heads);
            for (const auto& failed : ends.failed) std::fprintf(stderr, "%s\n", failed.error.c_str());
        }
        const auto outcomes =
            pairwick::hash_files_parallel(std::move(files), progress, cancel, {}, pairwick::hashing_workers(), std::move(heads));
        elapsed = seconds_since(start);
        cpu = cpu_seconds() - cpu_start;
        for (const auto& outcome : outcomes) {
            if (!outcome.ok()) std::fprintf(stderr, "%s\n", outcome.error.c_str());
        }
    }
    if (mode == "read") {
        const auto candidates = pairwick::sized_candidates(std::move(files)).files;
        // The hasher's order: larger than one read by size, largest first, then the rest by path.
        std::vector<std::size_t> order(candidates.size());
        for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
        std::stable_sort(order.begin(), order.end(), [&](std::size_t x, std::size_t y) {
            const auto& a = candidates[x];
            const auto& b = candidates[y];
            const bool a_small = a.size <= pairwick::HASH_BUFFER_SIZE;
            const bool b_small = b.size <= pairwick::HASH_BUFFER_SIZE;
            if (a_small != b_small) return b_small;
            return a_small ? a.path < b.path : a.size > b.size;
        });
        std::atomic<std::size_t> cursor{0};
        std::atomic<std::uint64_t> read{0};
        const pairwick::lanes::FileAt file_at = [&](std::size_t i) -> const pairwick::FileInfo& { return candidates[i]; };
        const pairwick::lanes::NextFile next = [&]() -> std::optional<std::size_t> {
            const std::size_t at = cursor.fetch_add(1);
            return at < order.size() ? std::optional(order[at]) : std::nullopt;
        };
        cpu_start = cpu_seconds();
        start = std::chrono::steady_clock::now();
        std::vector<std::thread> threads;
        for (unsigned t = 0; t < std::max(1U, std::thread::hardware_concurrency()); ++t) {
            threads.emplace_back([&] { read += read_files(file_at, next); });
        }
        for (auto& thread : threads) thread.join();
        elapsed = seconds_since(start);
        cpu = cpu_seconds() - cpu_start;
        bytes = read.load();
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
