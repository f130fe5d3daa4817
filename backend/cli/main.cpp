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
#include "cli/inputs.hpp"
#include "cli/group_prompt.hpp"
#include "cli/plan_output.hpp"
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
// True while the cleanup's question waits for an answer: Ctrl-C then means no, at once, and
// `unanswered` says what that leaves.
std::atomic<bool> asking{false};
std::atomic<const char*> unanswered{"Nothing was changed."};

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
                fmt::print(stderr, "\n{}\n", unanswered.load());
                _exit(EXIT_CANCELLED);
            }
            if (asked) _exit(EXIT_CANCELLED);  // a second Ctrl-C does not wait for the scan
            asked = true;
            interrupted = true;
            // Said before anything else, so the key press is answered at once.
            if (auto* line = progress_line.load()) {
                line->show_stopping();
            } else if (isatty(STDERR_FILENO) == 1) {
                fmt::print(stderr, "\nStopping\u2026\n");
            }
            (void)cancel_scan(state);
        }
    }).detach();
}

std::string_view action_option(const cli::CliRequest& request) {
    if (request.ask_per_group) return "-d";
    switch (request.cleanup) {
    case cli::Cleanup::Link: return "--link";
    case cli::Cleanup::Clone: return "--clone";
    case cli::Cleanup::Delete:
    case cli::Cleanup::None: break;
    }
    return "--delete";
}

// The summary line, broken at its separators when a terminal would wrap it mid-number.
std::string summary_for_stdout(const std::string& line) {
    winsize size{};
    if (isatty(STDOUT_FILENO) != 1 || ::ioctl(STDOUT_FILENO, TIOCGWINSZ, &size) != 0 || size.ws_col == 0) return line;
    return cli::wrap_at_separators(line, size.ws_col);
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
                       cli::plain_os_text(errno));
            return false;
        }
        ::close(fd);
    }
    return true;
}

// -d: the files of each group and the question, on standard error, until the answer is valid;
// none when it says q or the input ends.
std::optional<std::vector<bool>> ask_which_stay(const DuplicateGroup& group, std::size_t index, std::size_t count) {
    for (;;) {
        fmt::print(stderr, "{}", cli::group_question(group, index + 1, count));
        std::fflush(stderr);
        asking = true;
        const std::optional<std::string> answer = read_line(stdin);
        asking = false;
        if (!answer) {
            fmt::print(stderr, "\n");
            return std::nullopt;
        }
        auto parsed = cli::parse_preserve_answer(*answer, group);
        if (auto* kept = std::get_if<std::vector<bool>>(&parsed)) {
            fmt::print(stderr, "\n");
            return std::move(*kept);
        }
        if (std::holds_alternative<cli::StopAsking>(parsed)) return std::nullopt;
        fmt::print(stderr, "{}\n\n", std::get<cli::InvalidAnswer>(parsed).message);
    }
}

int run_cleanup(const cli::CliRequest& request, const ScanResult& result, cli::TerminalEmitter& emitter,
                const std::atomic<bool>& interrupted) {
    cli::ChooseKept choose;
    if (request.ask_per_group && !request.dry_run) {
        unanswered = "The remaining groups were left as they were.";
        choose = [count = cli::groups_to_ask(request, result), asked = std::size_t{0}](const DuplicateGroup& group) mutable {
            return ask_which_stay(group, asked++, count);
        };
    }
    // Counted before anything changes: a file acted on can no longer be found protected.
    const std::string summary = summary_for_stdout(cli::listing_summary(request, result));
    const auto tally = cli::clean_up(
        request, result, [&emitter](std::string_view report) { emitter.print_line(report); }, interrupted, choose);
    emitter.print_line(summary);
    emitter.print_line(cli::cleanup_summary(request, tally));
    if (tally.quit) {
        fmt::print(stderr, "The remaining groups were left as they were.\n");
        return tally.failed == 0 ? EXIT_FINISHED : EXIT_FAILED;
    }
    if (tally.stopped) {
        fmt::print(stderr, "pairwick-cli: cleanup stopped; the remaining groups were left as they were\n");
        return EXIT_CANCELLED;
    }
    return tally.failed == 0 ? EXIT_FINISHED : EXIT_FAILED;
}

// Everything the run prints about a finished scan; returns the exit status.
int print_result(const cli::CliRequest& request, const ScanResult& result, cli::TerminalEmitter& emitter,
                 const std::atomic<bool>& interrupted) {
    const bool records = request.cleanup != cli::Cleanup::None && request.dry_run &&
                         (request.output != cli::Output::Groups || request.print0);
    if (records) {
        const auto planned = cli::planned_files(request, result);
        if (request.output == cli::Output::Json) {
            emitter.print_line(cli::plan_json(cli::verb_of(request), planned));
        } else if (request.output == cli::Output::Csv) {
            auto csv = cli::plan_csv(planned);
            csv.pop_back();  // print_line ends the last line
            emitter.print_line(csv);
        } else {
            const auto paths = cli::plan_print0(planned);
            emitter.print_bytes(paths);
        }
        return EXIT_FINISHED;
    }
    switch (request.output) {
    // Streamed: the text of a million files is some 80 MB, and the result is already held.
    case cli::Output::Events:
        emitter.print_line_with([&result](std::FILE* out) {
            std::fputs(R"({"result":)", out);
            write_json_text(out, result);
            std::fputc('}', out);
        });
        return EXIT_FINISHED;
    case cli::Output::Json:
        emitter.print_line_with([&result](std::FILE* out) { write_json_text(out, result); });
        return EXIT_FINISHED;
    case cli::Output::Csv: {
        auto csv = cli::format_csv(result);
        csv.pop_back();  // print_line ends the last line
        emitter.print_line(csv);
        return EXIT_FINISHED;
    }
    case cli::Output::Groups: break;
    }
    if (request.cleanup != cli::Cleanup::None) {
        if (must_ask(request) && !request.ask_per_group && !confirmed(request, result)) {
            fmt::print(stderr, "Nothing was changed.\n");
            return EXIT_FINISHED;
        }
        return run_cleanup(request, result, emitter, interrupted);
    }
    if (request.print0) {
        emitter.print_bytes(cli::format_groups_print0(result, request.omit_first));
        return EXIT_FINISHED;
    }
    const bool to_terminal = isatty(STDOUT_FILENO) == 1;
    cli::ListingStyle style;
    style.omit_first = request.omit_first;
    style.show_size = request.show_size;
    style.show_time = request.show_time;
    style.real_names = !to_terminal && request.listing != cli::Listing::Default;
    const std::string summary = summary_for_stdout(cli::listing_summary(request, result));
    switch (request.listing) {
    case cli::Listing::Summary: emitter.print_line(summary); return EXIT_FINISHED;
    case cli::Listing::Default: emitter.print_line(cli::format_groups(result, style) + summary); return EXIT_FINISHED;
    case cli::Listing::Fdupes:
    case cli::Listing::SameLine: break;
    }
    // Only the sets on standard output, as fdupes prints them; the summary beside them for a
    // person, on standard error for a pipe.
    auto sets = request.listing == cli::Listing::Fdupes ? cli::format_fdupes(result, style)
                                                        : cli::format_same_line(result, style);
    if (to_terminal) {
        emitter.print_line(sets + summary);
        return EXIT_FINISHED;
    }
    emitter.print_bytes(sets);
    fmt::print(stderr, "{}\n", summary);
    return EXIT_FINISHED;
}

bool clear_cache() {
    const auto failure = clear_fingerprint_cache();
    if (failure) fmt::print(stderr, "pairwick-cli: {}\n", *failure);
    return !failure;
}

// Scans, or with a saved report takes that instead, then prints or acts on the result.
int run_scan(const cli::CliRequest& request, AppState& state, const std::atomic<bool>& interrupted,
             std::optional<ScanResult> report) {
    // The machine outputs stay clean everywhere, standard error included.
    const bool progress_bar = isatty(STDERR_FILENO) == 1 && !request.quiet && request.output == cli::Output::Groups;
    cli::TerminalEmitter emitter(request.output == cli::Output::Events, progress_bar, terminal_width());
    // Log lines then pass through the emitter so they never land in the middle of the bar (the
    // logger's automatic colour choice sees a sink, not a terminal, and leaves colour off).
    if (progress_bar) {
        log::set_sink([&emitter](std::string_view line) { emitter.write_log_line(line); });
        progress_line = &emitter;
    }
    auto outcome = report ? Result<ScanResult>(std::move(*report)) : start_scan(request.options, emitter, state);
    emitter.clear_progress();
    if (progress_bar) {
        progress_line = nullptr;
        log::set_sink(nullptr);
    }

    if (outcome) {
        auto& result = outcome.value();
        cli::order_files(result, request.order);
        emitter.name_remaining_problems(result.errors);
        const int status = print_result(request, result, emitter, interrupted);
        // A report cut short (a full disk, a closed pipe's EIO) is no success.
        if (const int failure = emitter.write_error(); failure != 0) {
            fmt::print(stderr, "pairwick-cli: cannot write the output: {}\n", cli::plain_os_text(failure));
            return EXIT_FAILED;
        }
        return status;
    }

    const AppError& error = outcome.error();
    if (request.output == cli::Output::Events) {
        emitter.print_line(fmt::format(R"({{"error":{}}})", dump_compact(Json(to_error_json(error)))));
    }
    if (error.kind() == ErrorKind::Cancelled) return EXIT_CANCELLED;
    fmt::print(stderr, "pairwick-cli: {}\n", cli::without_error_number(error.user_message()));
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
        fmt::print(stderr, "pairwick-cli: {}\nTry 'pairwick-cli --help' for more information.\n", problem->message);
        return EXIT_USAGE;
    }

    auto request = std::get<cli::CliRequest>(parsed);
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

    std::optional<ScanResult> report;
    if (request.report) {
        auto loaded = cli::load_report(*request.report);
        if (const auto* problem = std::get_if<std::string>(&loaded)) {
            fmt::print(stderr, "pairwick-cli: cannot read the report '{}': {}\n", cli::escape_for_terminal(*request.report), *problem);
            return EXIT_FAILED;
        }
        report = std::move(std::get<ScanResult>(loaded));
    }
    if (request.file_list) {
        const auto listed = cli::read_file_list(*request.file_list, request.file_list_nul);
        if (const auto* problem = std::get_if<std::string>(&listed)) {
            fmt::print(stderr, "pairwick-cli: cannot read the list '{}': {}\n", cli::escape_for_terminal(*request.file_list), *problem);
            return EXIT_FAILED;
        }
        request.options.root_paths =
            cli::files_to_scan(std::get<std::vector<std::string>>(listed), [](const std::string& path, std::string_view why) {
                fmt::print(stderr, "pairwick-cli: skipping '{}': {}\n", cli::escape_for_terminal(path), why);
            });
    }

    // Live to the very end: the signal thread may still hold them while the process exits.
    static AppState state;
    static std::atomic<bool> interrupted{false};
    watch_signals(signals, state, interrupted);
    const int status = run_scan(request, state, interrupted, std::move(report));
    std::fflush(stdout);
    return status;
}
