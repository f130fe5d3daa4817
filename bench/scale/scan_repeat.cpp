// Runs start_scan several times in one process over one tree, as the desktop application does
// over a session, and prints after each scan the open descriptors and the resident memory, both
// as the allocator left it and after handing free pages back (malloc_trim). Flat columns after
// the first scan mean nothing leaks from one scan to the next.
//   scan_repeat ROOT [SCANS]
#include <malloc.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include <fmt/format.h>

#include "commands/events.hpp"
#include "commands/scan_command.hpp"
#include "log.hpp"
#include "state.hpp"

namespace {

class NullEmitter final : public pairwick::EventEmitter {
public:
    void emit(std::string_view, std::string) override {}
};

std::size_t open_descriptors() {
    std::size_t count = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) ++count;
    return count - 1;  // the iterator's own
}

std::uint64_t resident_kib() {
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);) {
        if (line.starts_with("VmRSS:")) return std::stoull(line.substr(6));
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fputs("usage: scan_repeat ROOT [SCANS]\n", stderr);
        return 2;
    }
    const int scans = argc > 2 ? std::atoi(argv[2]) : 10;
    pairwick::log::init("warn", pairwick::log::ColorChoice::Never);
    pairwick::ScanOptions options;
    options.root_paths = {argv[1]};
    pairwick::AppState state;
    NullEmitter emitter;

    fmt::print("{:>4} {:>9} {:>7} {:>9} {:>5} {:>10} {:>14}\n", "scan", "files", "groups", "ms", "fds", "rss_kib",
               "trimmed_kib");
    fmt::print("{:>4} {:>9} {:>7} {:>9} {:>5} {:>10} {:>14}\n", "-", "-", "-", "-", open_descriptors(), resident_kib(),
               "-");
    for (int i = 1; i <= scans; ++i) {
        const auto outcome = pairwick::start_scan(options, emitter, state);
        if (!outcome.ok()) {
            fmt::print(stderr, "scan {} failed: {}\n", i, outcome.error().display_text());
            return 1;
        }
        const std::size_t fds = open_descriptors();
        const std::uint64_t rss = resident_kib();
        malloc_trim(0);
        fmt::print("{:>4} {:>9} {:>7} {:>9} {:>5} {:>10} {:>14}\n", i, outcome.value().total_files_scanned,
                   outcome.value().duplicate_groups.size(), outcome.value().duration_ms, fds, rss, resident_kib());
        std::fflush(stdout);
    }
    return 0;
}
