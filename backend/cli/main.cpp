// pairwick-cli: the scan command for terminals and scripts. A thin host: it reads the command
// line, runs start_scan with an emitter of its own and prints what the command settled with,
// then, when asked, cleans up the groups through the deletion and replacement commands.
// Ctrl-C is taken by a signal thread (SIGINT is blocked everywhere else) that calls cancel_scan,
// so a cancelled scan ends the documented way, and stops a cleanup between two groups. The same
// thread hears SIGWINCH and hands the terminal's new width to the progress line.
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <variant>
#include <vector>

#include <fcntl.h>
#include <sys/ioctl.h>
#include <fmt/format.h>
#include <unistd.h>

#include "allocator.hpp"
#include "app_error.hpp"
#include "cli/cleanup.hpp"
#include "cli/cli_options.hpp"
#include "cli/terminal_output.hpp"
#include "commands/cache_command.hpp"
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
sigset_t block_signals() {
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGINT);
    sigaddset(&set, SIGWINCH);
    pthread_sigmask(SIG_BLOCK, &set, nullptr);
    return set;
}

// The progress line being drawn, for SIGWINCH; null while there is none.
std::atomic<cli::TerminalEmitter*> progress_line{nullptr};
// True while the cleanup's question waits for an answer: Ctrl-C then means no, at once.
std::atomic<bool> asking{false};

std::size_t terminal_width() {
    winsize size{};
    if (::ioctl(STDERR_FILENO, TIOCGWINSZ, &size) != 0 || size.ws_col == 0) return 80;
    return size.ws_col;
}

void watch_signals(sigset_t set, AppState& state, std::atomic<bool>& interrupted) {
    std::thread([set, &state, &interrupted] {
        bool asked = false;
        for (;;) {
            int signal = 0;
            if (sigwait(&set, &signal) != 0) continue;
            if (signal == SIGWINCH) {
                if (auto* line = progress_line.load()) line->set_width(terminal_width());
                continue;
            }
            if (asking.load()) {
                fmt::print(stderr, "\nNothing was changed.\n");
                _exit(EXIT_CANCELLED);
            }
            if (asked) _exit(EXIT_CANCELLED);  // a second Ctrl-C does not wait for the scan
            asked = true;
            interrupted = true;
            (void)cancel_scan(state);
        }
    }).detach();
}

std::string_view action_option(const cli::CliRequest& request) {
    switch (request.cleanup) {
    case cli::Cleanup::Link: return "--link";
    case cli::Cleanup::Clone: return "--clone";
    case cli::Cleanup::Delete:
    case cli::Cleanup::None: break;
    }
    return "--delete";
}

// A cleanup that acts asks first, on the terminal; a script says --yes instead.
bool must_ask(const cli::CliRequest& request) {
    return request.cleanup != cli::Cleanup::None && !request.dry_run && !request.assume_yes;
}

// A line of `in` without its newline; none at the end of the input. Through stdio rather than
// std::cin: <iostream> would set up the C++ streams and their locale in every run (resident
// memory, docs/benchmarks.md).
std::optional<std::string> read_line(std::FILE* in) {
    char* line = nullptr;
    std::size_t room = 0;
    const ssize_t n = ::getline(&line, &room, in);
    std::optional<std::string> text;
    if (n >= 0) text.emplace(line, static_cast<std::size_t>(n) - (n > 0 && line[n - 1] == '\n' ? 1 : 0));
    std::free(line);
    return text;
}

// Shows what the cleanup will do and reads the answer from standard input.
bool confirmed(const cli::CliRequest& request, const ScanResult& result) {
    const auto preview = cli::preview_cleanup(request, result);
    if (preview.files == 0) return true;  // nothing to change, nothing to ask
    fmt::print(stderr, "{}", cli::confirmation_text(request, preview));
    std::fflush(stderr);
    asking = true;
    const std::optional<std::string> answer = read_line(stdin);
    asking = false;
    if (!answer) fmt::print(stderr, "\n");
    return answer && cli::is_yes(*answer);
}

// A folder to protect or prefer that cannot be opened would do nothing: better not to start.
bool folders_exist(const std::vector<std::string>& folders, std::string_view verb) {
    for (const auto& folder : folders) {
        const int fd = ::open(folder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
        if (fd < 0) {
            fmt::print(stderr, "pairwick-cli: cannot {} '{}': {}\n", verb, cli::escape_for_terminal(folder),
                       os_error_text(errno));
            return false;
        }
        ::close(fd);
    }
    return true;
}

int run_cleanup(const cli::CliRequest& request, const ScanResult& result, cli::TerminalEmitter& emitter,
                const std::atomic<bool>& interrupted) {
    const auto tally = cli::clean_up(
        request, result, [&emitter](std::string_view report) { emitter.print_line(report); }, interrupted);
    emitter.print_line(cli::scan_summary(result));
    emitter.print_line(cli::cleanup_summary(request, tally));
    if (tally.stopped) {
        fmt::print(stderr, "pairwick-cli: cleanup stopped; the remaining groups were left as they were\n");
        return EXIT_CANCELLED;
    }
    return tally.failed == 0 ? EXIT_FINISHED : EXIT_FAILED;
}

bool clear_cache() {
    const auto failure = clear_fingerprint_cache();
    if (failure) fmt::print(stderr, "pairwick-cli: {}\n", *failure);
    return !failure;
}

int run_scan(const cli::CliRequest& request, AppState& state, const std::atomic<bool>& interrupted) {
    // The machine outputs stay clean everywhere, standard error included.
    const bool progress_bar = isatty(STDERR_FILENO) == 1 && !request.quiet && request.output == cli::Output::Groups;
    cli::TerminalEmitter emitter(request.output == cli::Output::Events, progress_bar, terminal_width());
    // Log lines then pass through the emitter so they never land in the middle of the bar (the
    // logger's automatic colour choice sees a sink, not a terminal, and leaves colour off).
    if (progress_bar) {
        log::set_sink([&emitter](std::string_view line) { emitter.write_log_line(line); });
        progress_line = &emitter;
    }
    auto outcome = start_scan(request.options, emitter, state);
    emitter.clear_progress();
    if (progress_bar) {
        progress_line = nullptr;
        log::set_sink(nullptr);
    }

    if (outcome) {
        const auto& result = outcome.value();
        switch (request.output) {
        // Streamed: the text of a million files is some 80 MB, and the result is already held.
        case cli::Output::Events:
            emitter.print_line_with([&result](std::FILE* out) {
                std::fputs(R"({"result":)", out);
                write_json_text(out, result);
                std::fputc('}', out);
            });
            break;
        case cli::Output::Json: emitter.print_line_with([&result](std::FILE* out) { write_json_text(out, result); }); break;
        case cli::Output::Groups:
            if (request.cleanup != cli::Cleanup::None) {
                if (must_ask(request) && !confirmed(request, result)) {
                    fmt::print(stderr, "Nothing was changed.\n");
                    return EXIT_FINISHED;
                }
                return run_cleanup(request, result, emitter, interrupted);
            }
            if (request.print0) {
                const auto listing = cli::format_groups_print0(result, request.omit_first);
                std::fwrite(listing.data(), 1, listing.size(), stdout);
                break;
            }
            emitter.print_line(cli::format_groups(result, request.omit_first));
            break;
        case cli::Output::Csv: {
            auto csv = cli::format_csv(result);
            csv.pop_back();  // print_line ends the last line
            emitter.print_line(csv);
            break;
        }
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
    const sigset_t signals = block_signals();
    give_large_blocks_back();

    const std::vector<std::string_view> args(argv + 1, argv + argc);
    const auto parsed = cli::parse_command_line(args);
    const auto* wanted = std::get_if<cli::CliRequest>(&parsed);
    log::init_from_env(cli::log_filter_for(wanted != nullptr ? wanted->verbosity : 0));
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
    case cli::Action::ClearCache: return clear_cache() ? EXIT_FINISHED : EXIT_FAILED;
    case cli::Action::Scan: break;
    }
    if (request.clear_cache && !clear_cache()) return EXIT_FAILED;

    if (must_ask(request) && isatty(STDIN_FILENO) != 1) {
        fmt::print(stderr,
                   "pairwick-cli: {} changes files and there is no terminal to ask on; nothing was changed. "
                   "Add --yes to go ahead without asking, or --dry-run to see what it would do.\n",
                   action_option(request));
        return EXIT_USAGE;
    }
    if (!folders_exist(request.protected_folders, "protect") || !folders_exist(request.preferred_folders, "prefer")) {
        return EXIT_USAGE;
    }

    // Live to the very end: the signal thread may still hold them while the process exits.
    static AppState state;
    static std::atomic<bool> interrupted{false};
    watch_signals(signals, state, interrupted);
    const int status = run_scan(request, state, interrupted);
    std::fflush(stdout);
    return status;
}
