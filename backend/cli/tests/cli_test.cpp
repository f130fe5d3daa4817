// pairwick-cli: its option parsing, and the binary run on small trees (output formats, exit codes).
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <fcntl.h>
#include <nlohmann/json.hpp>
#include <sys/wait.h>
#include <unistd.h>

#include "cli/cli_options.hpp"

namespace pairwick::cli {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

TEST(ParseSize, BytesWithPowerOf1024Suffixes) {
    const std::pair<const char*, std::optional<std::uint64_t>> cases[] = {
        {"0", 0}, {"1024", 1024}, {"4K", 4096}, {"10m", 10ULL << 20}, {"2G", 2ULL << 30},
        {"17179869183G", 17179869183ULL << 30}, {"17179869184G", std::nullopt}, {"18446744073709551616", std::nullopt},
        {"", std::nullopt}, {"K", std::nullopt}, {"-1", std::nullopt}, {"1.5K", std::nullopt}, {"1KB", std::nullopt},
        {" 1", std::nullopt},
    };
    for (const auto& [text, expected] : cases) EXPECT_EQ(parse_size(text), expected) << text;
}

TEST(ParseCommandLine, ReadsFiltersAndRefusesMisuse) {
    const auto ok = parse_command_line({"--min-size", "1K", "--include=jpg,,png", "--follow-symlinks", "--json", "/a", "--", "--b"});
    ASSERT_TRUE(std::holds_alternative<CliRequest>(ok));
    const auto& request = std::get<CliRequest>(ok);
    EXPECT_EQ(request.output, Output::Json);
    EXPECT_EQ(request.options.root_paths, (std::vector<std::string>{"/a", "--b"}));
    EXPECT_EQ(request.options.min_file_size, 1024U);
    EXPECT_EQ(request.options.include_extensions, (std::vector<std::string>{"jpg", "png"}));
    EXPECT_TRUE(request.options.follow_symlinks);

    const std::vector<std::vector<std::string_view>> misuse = {
        {}, {"--json"}, {"--min-size"}, {"--min-size", "ten", "/a"}, {"--bogus", "/a"}, {"--json", "--events", "/a"},
        {"--json=yes", "/a"}, {"--options", R"({"rootPaths":[]})", "/a"}, {"--options", R"({"rootPaths":[]})", "--exclude", "x"},
        {"--options", "{not json"},
    };
    for (const auto& args : misuse) {
        const auto parsed = parse_command_line(args);
        ASSERT_TRUE(std::holds_alternative<UsageError>(parsed)) << (args.empty() ? "(none)" : args[0]);
        EXPECT_FALSE(std::get<UsageError>(parsed).rejected_options);
    }
}

struct CliOutput {
    int status = -1;
    std::string out;
    std::string err;
};

std::string slurp(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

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

    CliOutput run(const std::vector<std::string>& args, const char* log_filter = "off") const {
        const auto out_file = dir_ / "stdout";
        const auto err_file = dir_ / "stderr";
        const pid_t child = fork();
        if (child == 0) {
            const int out = ::open(out_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            const int err = ::open(err_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            ::dup2(out, STDOUT_FILENO);
            ::dup2(err, STDERR_FILENO);
            ::setenv("PAIRWICK_LOG", log_filter, 1);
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

    static std::vector<json> json_lines(const std::string& text) {
        std::vector<json> lines;
        std::istringstream in(text);
        for (std::string line; std::getline(in, line);) lines.push_back(json::parse(line));
        return lines;
    }

    fs::path dir_;
    fs::path tree_;
};

TEST_F(CliRun, JsonPrintsOnlyTheResult) {
    const auto run_result = run({"--json", tree_.string()});
    EXPECT_EQ(run_result.status, 0);
    EXPECT_EQ(run_result.err, "");  // logging off, and no progress bar when stderr is no terminal
    const auto lines = json_lines(run_result.out);
    ASSERT_EQ(lines.size(), 1U);
    const auto& result = lines[0];
    EXPECT_EQ(result["totalFilesScanned"], 3);
    ASSERT_EQ(result["duplicateGroups"].size(), 1U);
    EXPECT_EQ(result["duplicateGroups"][0]["hash"], "b6ae947a4194e42b0ae1a345faf510b8");  // md5 of "duplicate body"
    EXPECT_EQ(result["totalWastedSpace"], 14);
}

TEST_F(CliRun, EventsPrintsEveryEventThenTheSettlement) {
    const auto finished = json_lines(run({"--events", tree_.string()}).out);
    ASSERT_GE(finished.size(), 6U);
    EXPECT_EQ(finished.front(), json::parse(R"({"event":"scan_progress","payload":{"filesScanned":0,"filesTotal":null,
                                                 "currentPhase":"counting","message":null}})"));
    const auto& closing = finished[finished.size() - 2];
    EXPECT_EQ(closing["event"], "scan_finished");
    EXPECT_EQ(finished.back(), json({{"result", closing["payload"]}}));

    const auto missing = (tree_ / "gone").string();
    const auto failed_run = run({"--events", missing});
    EXPECT_EQ(failed_run.status, 1);
    EXPECT_EQ(failed_run.err, "pairwick-cli: Path not found: " + missing + "\n");
    const auto failed = json_lines(failed_run.out);
    ASSERT_EQ(failed.size(), 3U);
    EXPECT_EQ(failed[1], json({{"event", "scan_error"}, {"payload", "Path not found: " + missing}}));
    ASSERT_TRUE(failed[2]["error"].is_string());
    EXPECT_EQ(json::parse(failed[2]["error"].get<std::string>()),
              json({{"code", "PATH_NOT_FOUND"}, {"message", "Path not found: " + missing}, {"path", missing}}));
}

TEST_F(CliRun, DefaultOutputListsGroupsThenASummary) {
    const auto result = run({tree_.string()}, "info");
    EXPECT_EQ(result.status, 0);
    const auto first = (tree_ / "a" / "one.bin").string();
    const auto second = (tree_ / "b" / "two.bin").string();
    const auto header_end = result.out.find(":\n");
    ASSERT_NE(header_end, std::string::npos);
    EXPECT_EQ(result.out.substr(0, header_end), "14 bytes each, md5 b6ae947a4194e42b0ae1a345faf510b8");
    // The group's files in walk order, which the directory listing decides.
    const auto listed = result.out.substr(header_end + 2, first.size() + second.size() + 3);
    EXPECT_TRUE(listed == first + "\n" + second + "\n\n" || listed == second + "\n" + first + "\n\n") << result.out;
    EXPECT_NE(result.out.find("\n3 files scanned: 1 group (2 duplicates), 14 B recoverable (14 bytes), "), std::string::npos)
        << result.out;
    EXPECT_NE(result.err.find(" pairwick_lib::commands] Starting scan with 1 root paths\n"), std::string::npos) << result.err;
}

// A name can hold a newline, a terminal escape or bytes that are not UTF-8: the text listing
// escapes them, one line per file, and --json carries the real bytes as rawPath.
TEST_F(CliRun, AwkwardNamesCannotForgeLines) {
    const fs::path root = dir_ / "awkward";
    fs::create_directories(root);
    const std::string names[] = {"x\nforged.txt", "esc\x1b[2Jc\xc2\x9b", "bad\xff\\"};
    for (const auto& name : names) std::ofstream(root / name) << "same";
    const auto text = run({root.string()});
    EXPECT_EQ(text.status, 0);
    const std::string escaped[] = {"x\\nforged.txt", "esc\\x1b[2Jc\\xc2\\x9b", "bad\\xff\\\\"};
    for (const auto& name : escaped) {
        EXPECT_NE(text.out.find("\n" + root.string() + "/" + name + "\n"), std::string::npos) << name << "\n" << text.out;
    }
    EXPECT_EQ(text.out.find('\x1b'), std::string::npos);

    const auto as_json = run({"--json", root.string()});
    const json parsed = json::parse(as_json.out);
    std::vector<std::string> raw;
    for (const auto& file : parsed["duplicateGroups"][0]["files"]) {
        if (file.contains("rawPath")) raw.push_back(file["rawPath"].get<std::string>());
    }
    EXPECT_EQ(raw, std::vector<std::string>{std::string(1, '\0') + root.string() + "/bad%FF\\"});
}

TEST_F(CliRun, UsageAndOptionErrorsExitWith2) {
    const auto rejected = run({"--options", R"({"rootPaths":[],"followSymlinks":null})"});
    EXPECT_EQ(rejected.status, 2);
    EXPECT_EQ(rejected.err, "invalid args `options` for command `start_scan`: invalid type: null, expected a boolean\n");
    EXPECT_EQ(rejected.out, "");

    for (const auto& args : std::vector<std::vector<std::string>>{{}, {"--bogus", tree_.string()}, {"--min-size", "1X", "."}}) {
        const auto misuse = run(args);
        EXPECT_EQ(misuse.status, 2);
        EXPECT_TRUE(misuse.err.starts_with("pairwick-cli: ")) << misuse.err;
    }

    const auto array_form = run({"--json", "--options", json::array({json::array({tree_.string()}), 100}).dump()});
    EXPECT_EQ(array_form.status, 0);
    EXPECT_EQ(json::parse(array_form.out)["totalFilesScanned"], 0);  // every file is under 100 bytes

    const auto version = run({"--version"});
    EXPECT_EQ(version.status, 0);
    EXPECT_EQ(version.out, "pairwick-cli 0.1.7\n");
}

}  // namespace
}  // namespace pairwick::cli
