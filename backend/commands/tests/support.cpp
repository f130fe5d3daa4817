/*
 * Builds what the command tests stand on: throwaway folders, recorded events, captured log lines,
 * small mounted drives and a blocking way to call the dispatcher. Resources are tied to object
 * lifetime, so a test declares the tree first and the mount after it; reverse destruction then
 * unmounts before the tree is removed. Events are kept per emitter, while captured log lines sit
 * in one process-wide list.
 */
#include "support.hpp"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <future>

#include <gtest/gtest.h>

#include "log.hpp"

namespace pairwick::testing {

namespace {

// Shared by every LogCapture: constructing one clears the lines and destroying one removes the
// sink, so captures must not overlap.
std::mutex log_mutex;
std::vector<std::string> log_lines;

}  // namespace

fs::path trash_dir() { return test_root() / "home" / ".local" / "share" / "Trash"; }

TempTree::TempTree() {
    // Atomic, so trees made on several threads still get distinct names: tree0, tree1 and so on.
    static std::atomic<int> counter{0};
    root_ = test_root() / ("tree" + std::to_string(counter++));
    fs::create_directories(root_);
}

TempTree::~TempTree() {
    // The error_code overload keeps a failed removal from throwing out of the destructor.
    std::error_code ignored;
    fs::remove_all(root_, ignored);
}

fs::path TempTree::write(const std::string& relative, std::string_view content) const {
    const auto file = root_ / relative;
    fs::create_directories(file.parent_path());
    // The temporary stream closes at the end of this statement, so the content is flushed before
    // the path is returned.
    std::ofstream(file, std::ios::binary) << content;
    return file;
}

fs::path TempTree::dir(const std::string& relative) const {
    const auto folder = root_ / relative;
    fs::create_directories(folder);
    return folder;
}

void RecordingEmitter::emit(std::string_view name, std::string payload_json) {
    // The scanning flag is sampled first, before the callback can change anything. A payload that
    // is not valid JSON throws here and is not recorded.
    RecordedEvent recorded{std::string(name), nlohmann::json::parse(payload_json), state_.is_scanning.load()};
    {
        std::lock_guard guard(mutex_);
        events_.push_back(recorded);
    }
    // Called with the mutex released, so the callback may itself call events() or names() without
    // deadlock.
    if (on_event) on_event(recorded);
}

void RecordingEmitter::scan_problem(const ScanErrorEntry& problem) { emit("scan_problem", dump_compact(to_json(problem))); }

std::vector<RecordedEvent> RecordingEmitter::events() const {
    std::lock_guard guard(mutex_);
    return events_;
}

std::vector<std::string> RecordingEmitter::names() const {
    std::vector<std::string> out;
    for (const auto& recorded : events()) {
        out.push_back(recorded.name == event::scan_progress
                          ? recorded.name + ":" + recorded.payload["currentPhase"].get<std::string>()
                          : recorded.name);
    }
    return out;
}

LogCapture::LogCapture() {
    {
        // Not held across set_sink: the logger calls the sink under its own lock.
        std::lock_guard guard(log_mutex);
        log_lines.clear();
    }
    log::init("debug", log::ColorChoice::Never);
    log::set_sink([](std::string_view line) {
        std::lock_guard inner(log_mutex);
        log_lines.emplace_back(line);
    });
}

LogCapture::~LogCapture() { log::set_sink(nullptr); }

std::vector<std::string> LogCapture::command_lines() const {
    constexpr std::string_view marker = " pairwick_lib::commands] ";
    std::vector<std::string> out;
    std::lock_guard guard(log_mutex);
    for (const auto& line : log_lines) {
        const auto at = line.find(marker);
        if (at == std::string::npos) continue;
        // "[<timestamp> LEVEL pairwick_lib::commands] message": the level is the word before the target.
        const auto level_end = line.find_last_not_of(' ', at);
        const auto level_start = line.rfind(' ', level_end) + 1;
        auto message = line.substr(at + marker.size());
        while (!message.empty() && (message.back() == '\n' || message.back() == '\r')) message.pop_back();
        out.push_back(line.substr(level_start, level_end - level_start + 1) + " " + message);
    }
    return out;
}

bool LogCapture::has(std::string_view level_and_message) const {
    const auto lines = command_lines();
    return std::find(lines.begin(), lines.end(), level_and_message) != lines.end();
}

nlohmann::json error_object(const std::string& error_json) { return nlohmann::json::parse(error_json); }

std::string read_file(const fs::path& path) {
    std::string out;
    if (FILE* file = std::fopen(path.c_str(), "rb")) {
        char buffer[4096];
        for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, file)) > 0;) out.append(buffer, n);
        std::fclose(file);
    }
    return out;
}

Mount::Mount(const std::string& source_and_options, const fs::path& where) : where_(where) {
    if (!fs::exists(where)) fs::create_directories(where);  // a file is a mount point too
    // The options go in unquoted so that they split into separate arguments; the path is
    // single-quoted and must hold no single quote itself.
    mounted_ = std::system(("mount " + source_and_options + " '" + where.string() + "' 2>/dev/null").c_str()) == 0;
}

Mount::~Mount() {
    if (mounted_ && std::system(("umount '" + where_.string() + "'").c_str()) != 0) {
        // Reported as a test failure, since a destructor should not throw.
        ADD_FAILURE() << "could not unmount " << where_;
    }
}

bool make_ext4_image(const fs::path& image) {
    return std::system(("truncate -s 8M '" + image.string() + "' && mkfs.ext4 -q -F '" + image.string() +
                        "' >/dev/null 2>&1").c_str()) == 0;
}

LoopImage::LoopImage(const TempTree& tree, const std::string& type, const std::string& size) {
    const auto image = tree.path() / (type + ".img");
    where_ = tree.path() / type;
    // Forcing is spelled -F for ext4 and -f for the other types. If either command fails, no mount
    // is tried and ready() stays false.
    made_ = std::system(("truncate -s " + size + " '" + image.string() + "' && mkfs." + type + " -q " +
                         (type == "ext4" ? "-F " : "-f ") + "'" + image.string() + "' >/dev/null 2>&1").c_str()) == 0;
    if (made_) mount_.emplace("-o loop '" + image.string() + "'", where_);
}

Settlement settle(Dispatcher& dispatcher, std::string_view name, const nlohmann::json& args) {
    // Shared with the callback, so an answer that arrives after the timeout still finds a live
    // promise.
    auto promise = std::make_shared<std::promise<Settlement>>();
    auto answer = promise->get_future();
    EXPECT_TRUE(dispatcher.dispatch(name, args, [promise](Settlement s) { promise->set_value(std::move(s)); })) << name;
    if (answer.wait_for(std::chrono::seconds(60)) != std::future_status::ready) {
        ADD_FAILURE() << name << " never settled";
        // The text is a quoted JSON string, so error_object can still parse it.
        return Settlement{false, "\"never settled\""};
    }
    return answer.get();
}

}  // namespace pairwick::testing
