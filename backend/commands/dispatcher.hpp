// Routes a command call (name + JSON arguments) to its handler and settles it through a callback.
// cancel_scan runs on the calling thread; the others run on a small pool of runtime threads.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace pairwick {

class AppState;
class CurrentResult;
class EventEmitter;
class FileOpener;
class FolderPicker;

// How a call settled: ok with the success value, or rejected; `json` is the value as JSON text
// (a rejection is always a JSON string). When `repeats` is set, `json` is empty: the value is the
// one the emitter kept under that number (EventEmitter::emit_result), which the host sends from
// what it has already written.
struct Settlement {
    bool ok = false;
    std::string json;
    std::uint64_t repeats = 0;
};
using Completion = std::function<void(Settlement)>;

class Dispatcher {
public:
    Dispatcher(AppState& state, EventEmitter& emitter, FolderPicker& picker, std::size_t runtime_threads = 4);
    // Never waits: queued tasks are dropped and the runtime threads are detached, so a running
    // scan does not hold up the exit. Such a task still uses state, emitter and picker until it
    // ends, so the host keeps them alive to the end of the process.
    ~Dispatcher();
    Dispatcher(const Dispatcher&) = delete;
    Dispatcher& operator=(const Dispatcher&) = delete;

    // False when the name is none of the commands: the caller rejects the call with
    // "Command {} not found". Otherwise `done` is called exactly once, from any thread:
    // cancel_scan and every argument rejection settle on the calling thread before this returns.
    bool dispatch(std::string_view command, const nlohmann::json& args, Completion done);

    // The result the window shows, set by every finished scan; announce() a result opened in
    // another way. Only its files can be opened or looked at.
    [[nodiscard]] CurrentResult& current_result();
    // Where open_file and show_in_folder go; without one they are refused. Set before the first
    // call; the opener lives as long as the process.
    void set_file_opener(FileOpener& opener);

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace pairwick
