// pairwick-cli: the scan command for terminals and scripts. A thin host: it reads the command
// line, runs start_scan with an emitter of its own and prints what the command settled with.
// Ctrl-C is taken by a signal thread (SIGINT is blocked everywhere else) that calls cancel_scan,
// so a cancelled scan ends the documented way.
#include <csignal>
#include <cstdio>
#include <mutex>
#include <string>
#include <thread>
#include <variant>
#include <vector>

#include <fmt/format.h>
#include <unistd.h>

#include "allocator.hpp"
#include "cli/cli_options.hpp"
#include "cli/terminal_output.hpp"
#include "commands/scan_command.hpp"
#include "log.hpp"
#include "records.hpp"
#include "state.hpp"

namespace {

using namespace pairwick;

constexpr int EXIT_FINISHED = 0;
constexpr int EXIT_FAILED = 1;
constexpr int EXIT_USAGE = 2;
constexpr int EXIT_CANCELLED = 130;

// Must run before any other thread exists, so that every thread inherits the blocked mask.
sigset_t block_interrupt() {
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGINT);
    pthread_sigmask(SIG_BLOCK, &set, nullptr);
    return set;
}

void watch_interrupts(sigset_t set, AppState& state) {
    std::thread([set, &state] {
        bool asked = false;
        for (;;) {
            int signal = 0;
            if (sigwait(&set, &signal) != 0) continue;
            if (asked) _exit(EXIT_CANCELLED);  // a second Ctrl-C does not wait for the scan
            asked = true;
            (void)cancel_scan(state);
        }
    }).detach();
}

int run_scan(const cli::CliRequest& request, AppState& state) {
    const bool progress_bar = isatty(STDERR_FILENO) == 1;
    cli::TerminalEmitter emitter(request.output == cli::Output::Events, progress_bar);
    // Log lines then pass through the emitter so they never land in the middle of the bar (the
    // logger's automatic colour choice sees a sink, not a terminal, and leaves colour off).
    if (progress_bar) log::set_sink([&emitter](std::string_view line) { emitter.write_log_line(line); });
    auto outcome = start_scan(request.options, emitter, state);
    emitter.clear_progress();
    if (progress_bar) log::set_sink(nullptr);

    if (outcome) {
        const auto& result = outcome.value();
        switch (request.output) {
        case cli::Output::Events: emitter.print_line(fmt::format(R"({{"result":{}}})", to_json_text(result))); break;
        case cli::Output::Json: emitter.print_line(to_json_text(result)); break;
        case cli::Output::Groups: emitter.print_line(cli::format_groups(result)); break;
        }
        return EXIT_FINISHED;
    }

    const AppError& error = outcome.error();
    if (request.output == cli::Output::Events) {
        emitter.print_line(fmt::format(R"({{"error":{}}})", dump_compact(Json(to_error_json(error)))));
    }
    if (error.kind() == ErrorKind::Cancelled) return EXIT_CANCELLED;
    fmt::print(stderr, "pairwick-cli: {}\n", error.user_message());
    return EXIT_FAILED;
}

}  // namespace

int main(int argc, char** argv) {
    const sigset_t interrupt = block_interrupt();
    give_large_blocks_back();
    log::init_from_env();

    const std::vector<std::string_view> args(argv + 1, argv + argc);
    const auto parsed = cli::parse_command_line(args);
    if (const auto* problem = std::get_if<cli::UsageError>(&parsed)) {
        if (problem->rejected_options) {
            fmt::print(stderr, "{}\n", problem->message);
        } else {
            fmt::print(stderr, "pairwick-cli: {}\nTry 'pairwick-cli --help' for more information.\n", problem->message);
        }
        return EXIT_USAGE;
    }

    const auto& request = std::get<cli::CliRequest>(parsed);
    switch (request.action) {
    case cli::Action::Help: fmt::print("{}", cli::usage_text()); return EXIT_FINISHED;
    case cli::Action::Version: fmt::print("pairwick-cli {}\n", PAIRWICK_VERSION); return EXIT_FINISHED;
    case cli::Action::Scan: break;
    }

    // Lives to the very end: the signal thread may still hold it while the process exits.
    static AppState state;
    watch_interrupts(interrupt, state);
    const int status = run_scan(request, state);
    std::fflush(stdout);
    return status;
}
