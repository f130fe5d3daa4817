// The dispatcher reads a command's arguments on the calling thread (a bad argument is refused
// at once), then runs cancel_scan right there and every other command as a task on a small
// pool of runtime threads. Settlement goes through the caller's completion, from any thread.
//
// Destruction never waits for a running task: the workers are detached and leave once their
// current task returns, and queued tasks that have not started are dropped. A task that is
// still running keeps using the state, emitter and picker it was given, so the host keeps those
// alive until the process ends (the desktop app exits without waiting for a running scan).
#include "commands/dispatcher.hpp"

#include <condition_variable>
#include <deque>
#include <exception>
#include <map>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

#include "actions/compare_meter.hpp"
#include "app_error.hpp"
#include "commands/action_progress.hpp"
#include "commands/cache_command.hpp"
#include "commands/contract.hpp"
#include "commands/current_result.hpp"
#include "commands/delete_command.hpp"
#include "commands/emptied_folders.hpp"
#include "commands/events.hpp"
#include "commands/export_command.hpp"
#include "commands/folder_command.hpp"
#include "commands/folder_picker.hpp"
#include "commands/open_results_command.hpp"
#include "commands/look_command.hpp"
#include "commands/replace_command.hpp"
#include "commands/restore_command.hpp"
#include "commands/scan_command.hpp"
#include "records.hpp"
#include "state.hpp"
#include "wire_path.hpp"

namespace pairwick {

namespace {

using nlohmann::json;
using Task = std::function<void()>;

Settlement resolved(const Json& value) { return Settlement{true, dump_compact(value)}; }
Settlement rejected(std::string_view text) { return Settlement{false, dump_compact(Json(text))}; }

// Computes a settlement; a handler that throws (a programming error) still settles its call.
template <class Compute>
Settlement settle_safely(Compute compute) {
    try {
        return compute();
    } catch (const std::exception& fault) {
        return rejected(fault.what());
    } catch (...) {
        return rejected("unknown failure");
    }
}

// The runtime's queue, shared with the workers so that it outlives a dispatcher they survive.
struct Runtime {
    std::mutex mutex;
    std::condition_variable wake;
    std::deque<Task> tasks;
    bool stopping = false;
};

void post(const std::shared_ptr<Runtime>& runtime, Task task) {
    {
        std::lock_guard guard(runtime->mutex);
        runtime->tasks.push_back(std::move(task));
    }
    runtime->wake.notify_one();
}

void work(const std::shared_ptr<Runtime>& runtime) {
    for (;;) {
        Task task;
        {
            std::unique_lock guard(runtime->mutex);
            runtime->wake.wait(guard, [&] { return runtime->stopping || !runtime->tasks.empty(); });
            if (runtime->stopping) return;
            task = std::move(runtime->tasks.front());
            runtime->tasks.pop_front();
        }
        try {
            task();
        } catch (...) {
            // Only a throwing completion gets here; the worker must survive it.
        }
    }
}

// What the checks of a batch will compare byte for byte: the files shown with a copy that stays.
std::uint64_t bytes_to_compare(const std::vector<std::string>& paths, const std::map<std::string, ShownFile>& verify) {
    std::uint64_t bytes = 0;
    for (const auto& path : paths) {
        const auto shown = verify.find(path);
        if (shown != verify.end() && shown->second.keep) bytes += shown->second.size;
    }
    return bytes;
}

// Passes a scan's events on, and keeps the number under which the emitter took its result, so the
// reply can name that value instead of writing it again. The result becomes the current one before
// the page hears of it, so a file it shows can be opened at once.
class ScanEvents final : public EventEmitter {
public:
    ScanEvents(EventEmitter& target, CurrentResult& current, std::vector<std::string> os_roots)
        : target_(target), current_(current), os_roots_(std::move(os_roots)) {}

    void emit(std::string_view event, std::string payload_json) override { target_.emit(event, std::move(payload_json)); }
    std::uint64_t emit_result(std::string_view event, const ScanResult& result) override {
        current_.announce(result, os_roots_);
        result_id = target_.emit_result(event, result);
        return result_id;
    }

    std::uint64_t result_id = 0;

private:
    EventEmitter& target_;
    CurrentResult& current_;
    std::vector<std::string> os_roots_;
};

std::vector<std::string> os_paths(const std::vector<std::string>& wire_paths) {
    std::vector<std::string> out;
    for (const auto& path : wire_paths) {
        if (auto bytes = from_wire_path(path)) out.push_back(std::move(*bytes));
    }
    return out;
}

}  // namespace

struct Dispatcher::Impl {
    AppState& state;
    EventEmitter& emitter;
    FolderPicker& picker;
    std::shared_ptr<Runtime> runtime = std::make_shared<Runtime>();
    std::vector<std::thread> workers;
    // Shared with tasks that may outlive the dispatcher, as the runtime is.
    std::shared_ptr<CurrentResult> current = std::make_shared<CurrentResult>();
    std::shared_ptr<EmptiedFolders> emptied = std::make_shared<EmptiedFolders>();
    FileOpener* opener = nullptr;

    void spawn(Task task) { post(runtime, std::move(task)); }
};

Dispatcher::Dispatcher(AppState& state, EventEmitter& emitter, FolderPicker& picker, std::size_t runtime_threads)
    : impl_(std::make_unique<Impl>(Impl{state, emitter, picker, std::make_shared<Runtime>(), {},
                                        std::make_shared<CurrentResult>(), std::make_shared<EmptiedFolders>(),
                                        nullptr})) {
    const std::size_t count = runtime_threads == 0 ? 1 : runtime_threads;
    impl_->workers.reserve(count);
    for (std::size_t i = 0; i < count; ++i) impl_->workers.emplace_back(work, impl_->runtime);
}

Dispatcher::~Dispatcher() {
    {
        std::lock_guard guard(impl_->runtime->mutex);
        impl_->runtime->stopping = true;
        impl_->runtime->tasks.clear();
    }
    impl_->runtime->wake.notify_all();
    for (auto& worker : impl_->workers) worker.detach();
}

bool Dispatcher::dispatch(std::string_view name, const json& args, Completion done) {
    if (name == command::cancel_scan) {
        done(settle_safely([&] {
            auto outcome = cancel_scan(impl_->state);
            return outcome ? resolved(nullptr) : rejected(to_error_json(outcome.error()));
        }));
        return true;
    }

    if (name == command::start_scan) {
        auto options = decode_start_scan_args(args);
        if (!options.ok()) {
            done(rejected(options.error()));
            return true;
        }
        impl_->spawn([&state = impl_->state, &emitter = impl_->emitter, current = impl_->current,
                      options = std::move(options.value()), done = std::move(done)] {
            done(settle_safely([&] {
                ScanEvents events(emitter, *current, os_paths(options.root_paths));
                auto outcome = start_scan(options, events, state);
                if (!outcome) return rejected(to_error_json(outcome.error()));
                if (events.result_id != 0) return Settlement{.ok = true, .json = {}, .repeats = events.result_id};
                return Settlement{true, to_json_text(outcome.value())};
            }));
        });
        return true;
    }

    if (name == command::delete_files) {
        auto request = decode_delete_files_args(args);
        if (!request.ok()) {
            done(rejected(request.error()));
            return true;
        }
        impl_->spawn([&emitter = impl_->emitter, current = impl_->current, emptied = impl_->emptied,
                      request = std::move(request.value()), done = std::move(done)]() mutable {
            ActionProgress progress(emitter, request.use_trash ? "trash" : "delete", request.file_paths.size(),
                                    request.verify ? bytes_to_compare(request.file_paths, *request.verify) : 0);
            const actions::CompareMeter meter([&progress](std::uint64_t bytes) { progress.compared(bytes); });
            done(settle_safely([&] {
                const auto result = delete_files(std::move(request), progress.files());
                Json out = to_json(result);
                // What this cleanup left empty, for the page to offer (additive, only when any).
                const auto left_empty = folders_left_empty(os_paths(result.deleted), current->roots());
                if (!left_empty.empty()) {
                    emptied->remember(left_empty);
                    Json folders = Json::array();
                    for (const auto& folder : left_empty) folders.push_back(to_wire_path(folder.os_path));
                    out["emptiedFolders"] = std::move(folders);
                }
                return resolved(out);
            }));
        });
        return true;
    }

    if (name == command::restore_files) {
        auto request = decode_restore_files_args(args);
        if (!request.ok()) {
            done(rejected(request.error()));
            return true;
        }
        impl_->spawn([&emitter = impl_->emitter, request = std::move(request.value()), done = std::move(done)]() mutable {
            ActionProgress progress(emitter, "restore", request.file_paths.size(), 0);
            done(settle_safely([&] { return resolved(to_json(restore_files(std::move(request), progress.files()))); }));
        });
        return true;
    }

    if (name == command::replace_files) {
        auto request = decode_replace_files_args(args);
        if (!request.ok()) {
            done(rejected(request.error()));
            return true;
        }
        impl_->spawn([&emitter = impl_->emitter, request = std::move(request.value()), done = std::move(done)]() mutable {
            ActionProgress progress(emitter, "replace", request.file_paths.size(),
                                    bytes_to_compare(request.file_paths, request.verify));
            const actions::CompareMeter meter([&progress](std::uint64_t bytes) { progress.compared(bytes); });
            done(settle_safely([&] { return resolved(to_json(replace_files(std::move(request), progress.files()))); }));
        });
        return true;
    }

    if (name == command::remove_empty_folders) {
        auto folders = decode_remove_empty_folders_args(args);
        if (!folders.ok()) {
            done(rejected(folders.error()));
            return true;
        }
        impl_->spawn([&emitter = impl_->emitter, emptied = impl_->emptied, folders = std::move(folders.value()),
                      done = std::move(done)]() mutable {
            ActionProgress progress(emitter, "removeFolders", folders.size(), 0);
            done(settle_safely(
                [&] { return resolved(to_json(remove_empty_folders(std::move(folders), *emptied, progress.files()))); }));
        });
        return true;
    }

    if (name == command::select_folders) {
        impl_->spawn([&picker = impl_->picker, done = std::move(done)] {
            // The picker answers later, on its own thread; this worker does not wait for it.
            select_folders(picker, [done](std::optional<std::vector<std::string>> folders) {
                done(folders ? resolved(Json(*folders)) : rejected(DIALOG_CHANNEL_CLOSED));
            });
        });
        return true;
    }

    if (name == command::save_export) {
        auto request = decode_save_export_args(args);
        if (!request.ok()) {
            done(rejected(request.error()));
            return true;
        }
        impl_->spawn([&picker = impl_->picker, runtime = impl_->runtime, request = std::move(request.value()),
                      done = std::move(done)]() mutable {
            // The dialog answers on its own thread; the file is written back on a runtime thread.
            save_export(
                picker, std::move(request), [runtime](Task task) { post(runtime, std::move(task)); },
                [done](ExportOutcome outcome) {
                    if (outcome.failure) done(rejected(*outcome.failure));
                    else done(resolved(outcome.path ? Json(*outcome.path) : Json(nullptr)));
                });
        });
        return true;
    }

    if (name == command::open_results) {
        impl_->spawn([&picker = impl_->picker, &current = *impl_->current, runtime = impl_->runtime, done = std::move(done)]() mutable {
            open_results(
                picker, [runtime](Task task) { post(runtime, std::move(task)); },
                [done, &current](OpenOutcome outcome) {
                    if (outcome.failure) {
                        done(rejected(*outcome.failure));
                        return;
                    }
                    // A loaded result becomes the page's current one, as a scan's does when it
                    // finishes: its files may then be opened, shown and looked at.
                    if (outcome.result) current.announce(*outcome.result);
                    done(Settlement{true, open_outcome_json(outcome)});
                });
        });
        return true;
    }

    if (name == command::clear_fingerprint_cache) {
        impl_->spawn([done = std::move(done)] {
            done(settle_safely([] {
                const auto failure = clear_fingerprint_cache();
                return failure ? rejected(*failure) : resolved(nullptr);
            }));
        });
        return true;
    }

    return dispatch_look_command(name, args, *impl_->current, impl_->opener,
                                 [runtime = impl_->runtime](Task task) { post(runtime, std::move(task)); }, done);
}

CurrentResult& Dispatcher::current_result() { return *impl_->current; }

void Dispatcher::set_file_opener(FileOpener& opener) { impl_->opener = &opener; }

}  // namespace pairwick
