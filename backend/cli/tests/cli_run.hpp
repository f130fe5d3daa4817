// Runs the pairwick-cli binary on small trees: with files for its output, or on a pseudo-terminal.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include <fcntl.h>
#include <functional>
#include <nlohmann/json.hpp>
#include <poll.h>
#include <pty.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "actions/replace.hpp"

namespace pairwick::cli {

namespace fs = std::filesystem;
using nlohmann::json;

inline std::string slurp(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

inline std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

// Everything a cleanup could change: names, kinds, inodes, link counts, sizes, times, bytes.
inline std::string tree_digest(const fs::path& root) {
    std::vector<std::string> entries;
    for (const auto& entry : fs::recursive_directory_iterator(root)) {
        struct stat st {};
        ::lstat(entry.path().c_str(), &st);
        std::ostringstream line;
        line << entry.path().string() << ' ' << st.st_mode << ' ' << st.st_ino << ' ' << st.st_nlink << ' ' << st.st_size
             << ' ' << st.st_mtim.tv_sec << '.' << st.st_mtim.tv_nsec;
        if (S_ISREG(st.st_mode)) line << ' ' << slurp(entry.path());
        entries.push_back(line.str());
    }
    std::sort(entries.begin(), entries.end());
    std::string out;
    for (const auto& entry : entries) out += entry + '\n';
    return out;
}

struct CliOutput {
    int status = -1;
    std::string out;
    std::string err;
};

class CliRun : public ::testing::Test {
protected:
    void SetUp() override {
        std::string pattern = (fs::temp_directory_path() / "pairwick-cli-XXXXXX").string();
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        dir_ = pattern;
        tree_ = dir_ / "tree";
        write("a/one.bin", "duplicate body");
        write("b/two.bin", "duplicate body");
        write("c/other.bin", "x");
    }
    void TearDown() override { fs::remove_all(dir_); }

    void write(const std::string& relative, const std::string& content) const {
        fs::create_directories((tree_ / relative).parent_path());
        std::ofstream(tree_ / relative, std::ios::binary) << content;
    }

    // Standard input is `input`, or empty (never the terminal the tests may run on).
    CliOutput run(const std::vector<std::string>& args, const char* log_filter = "off",
                  const std::vector<std::pair<std::string, std::string>>& environment = {},
                  const std::string& input = {}) const {
        const auto out_file = dir_ / "stdout";
        const auto err_file = dir_ / "stderr";
        const auto in_file = dir_ / "stdin";
        std::ofstream(in_file, std::ios::binary) << input;
        const pid_t child = fork();
        if (child == 0) {
            const int out = ::open(out_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            const int err = ::open(err_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            const int in = ::open(in_file.c_str(), O_RDONLY);
            ::dup2(in, STDIN_FILENO);
            ::dup2(out, STDOUT_FILENO);
            ::dup2(err, STDERR_FILENO);
            ::setenv("PAIRWICK_LOG", log_filter, 1);
            if (run_as_ != 0 && (::setgid(run_as_) != 0 || ::setuid(run_as_) != 0)) _exit(126);
            for (const auto& [name, value] : environment) ::setenv(name.c_str(), value.c_str(), 1);
            std::vector<char*> argv{const_cast<char*>(PAIRWICK_CLI_PATH)};
            for (const auto& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
            argv.push_back(nullptr);
            ::execv(PAIRWICK_CLI_PATH, argv.data());
            _exit(127);
        }
        int wait_status = 0;
        ::waitpid(child, &wait_status, 0);
        CliOutput result;
        result.status = WIFEXITED(wait_status) ? WEXITSTATUS(wait_status) : -1;
        result.out = slurp(out_file);
        result.err = slurp(err_file);
        return result;
    }

    struct TerminalOutput {
        int status = -1;
        std::string terminal;  // what the terminal showed: standard error and the echo of the answer
        std::string out;       // standard output, which a file takes
    };

    // pairwick-cli on a pseudo-terminal of `columns` columns as standard input and error, as on a
    // desktop terminal; `answer` is typed once the question shows. PAIRWICK_LOG is unset unless
    // `log_filter` is given.
    // With `narrow_to`, the terminal is narrowed to that many columns once the walk's count shows.
    TerminalOutput run_in_terminal(const std::vector<std::string>& args, const std::string& answer = {},
                                   const char* log_filter = nullptr, unsigned short columns = 80,
                                   unsigned short narrow_to = 0) const {
        std::vector<std::pair<std::string, std::string>> steps;
        if (!answer.empty()) steps.emplace_back("[y/N] ", answer);
        return run_in_terminal_steps(args, steps, log_filter, columns, narrow_to);
    }

    // As run_in_terminal, typing each step's text once its cue shows after the previous cue.
    TerminalOutput run_in_terminal_steps(const std::vector<std::string>& args,
                                         const std::vector<std::pair<std::string, std::string>>& steps,
                                         const char* log_filter = nullptr, unsigned short columns = 80,
                                         unsigned short narrow_to = 0) const {
        const auto out_file = dir_ / "stdout";
        winsize size{};
        size.ws_col = columns;
        size.ws_row = 24;
        int terminal = -1;
        const pid_t child = ::forkpty(&terminal, nullptr, nullptr, &size);
        if (child == 0) {
            const int out = ::open(out_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            ::dup2(out, STDOUT_FILENO);
            if (log_filter != nullptr) {
                ::setenv("PAIRWICK_LOG", log_filter, 1);
            } else {
                ::unsetenv("PAIRWICK_LOG");
            }
            ::setenv("HOME", (dir_ / "home").c_str(), 1);
            ::setenv("XDG_DATA_HOME", (dir_ / "home" / ".local" / "share").c_str(), 1);
            std::vector<char*> argv{const_cast<char*>(PAIRWICK_CLI_PATH)};
            for (const auto& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
            argv.push_back(nullptr);
            ::execv(PAIRWICK_CLI_PATH, argv.data());
            _exit(127);
        }
        TerminalOutput result;
        std::size_t step = 0;
        std::size_t cue_from = 0;
        for (;;) {
            pollfd ready{terminal, POLLIN, 0};
            if (::poll(&ready, 1, 60'000) <= 0) break;
            char buffer[4096];
            const auto got = ::read(terminal, buffer, sizeof buffer);
            if (got <= 0) break;  // EIO once the program has closed the terminal
            result.terminal.append(buffer, static_cast<std::size_t>(got));
            if (narrow_to != 0 && result.terminal.find(narrow_cue_) != std::string::npos) {
                size.ws_col = narrow_to;
                ::ioctl(terminal, TIOCSWINSZ, &size);  // the program gets SIGWINCH
                result.terminal += "<narrowed>";
                narrow_to = 0;
            }
            while (step < steps.size()) {
                const auto cue = result.terminal.find(steps[step].first, cue_from);
                if (cue == std::string::npos) break;
                cue_from = cue + steps[step].first.size();
                const auto& text = steps[step].second;
                EXPECT_EQ(::write(terminal, text.data(), text.size()), static_cast<ssize_t>(text.size()));
                ++step;
            }
        }
        int wait_status = 0;
        ::waitpid(child, &wait_status, 0);
        ::close(terminal);
        result.status = WIFEXITED(wait_status) ? WEXITSTATUS(wait_status) : -1;
        result.out = slurp(out_file);
        return result;
    }

    static std::vector<json> json_lines(const std::string& text) {
        std::vector<json> lines;
        std::istringstream in(text);
        for (std::string line; std::getline(in, line);) lines.push_back(json::parse(line));
        return lines;
    }

    fs::path dir_;
    fs::path tree_;
    uid_t run_as_ = 0;
    std::string narrow_cue_ = "Scanning: ";  // what shows before the terminal is narrowed  // run() as this user (and group of the same number) when not 0
};

// Three copies, in the order the roots are given: a/one.bin, b/two.bin, d/three.bin.
class CliCleanup : public CliRun {
protected:
    void reset() {
        fs::remove_all(tree_);
        fs::remove_all(dir_ / "home");
        write("a/one.bin", "duplicate body");
        write("b/two.bin", "duplicate body");
        write("c/other.bin", "x");
        write("d/three.bin", "duplicate body");
        fs::create_directories(dir_ / "home" / ".local" / "share");
    }

    // Acting without a terminal to ask on takes --yes.
    CliOutput clean(std::vector<std::string> flags) const {
        flags.emplace_back("--yes");
        for (const char* root : {"a", "b", "c", "d"}) flags.push_back((tree_ / root).string());
        return run(flags, "off",
                   {{"HOME", (dir_ / "home").string()},
                    {"XDG_DATA_HOME", (dir_ / "home" / ".local" / "share").string()},
                    {"GIO_USE_VFS", "local"}});
    }

    // Whether the tree's file system shares blocks between files.
    bool clones_work() const {
        const auto a = tree_ / "probe-a";
        const auto b = tree_ / "probe-b";
        std::ofstream(a, std::ios::binary) << std::string(8192, 'p');
        std::ofstream(b, std::ios::binary) << std::string(8192, 'p');
        const int source = ::open(a.c_str(), O_RDONLY);
        const int target = ::open(b.c_str(), O_RDONLY);
        const bool works = !actions::share_blocks(source, target, 8192);
        ::close(source);
        ::close(target);
        fs::remove(a);
        fs::remove(b);
        return works;
    }

    [[nodiscard]] std::string path(const char* relative) const { return (tree_ / relative).string(); }
    // The tree and the home with its trash: all a cleanup may change.
    [[nodiscard]] std::string digest() const { return tree_digest(tree_) + tree_digest(dir_ / "home"); }
};

}  // namespace pairwick::cli
