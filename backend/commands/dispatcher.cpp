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
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

#include "app_error.hpp"
#include "commands/cache_command.hpp"
#include "commands/contract.hpp"
#include "commands/delete_command.hpp"
#include "commands/events.hpp"
#include "commands/export_command.hpp"
#include "commands/folder_command.hpp"
#include "commands/folder_picker.hpp"
#include "commands/open_results_command.hpp"
#include "commands/replace_command.hpp"
#include "commands/restore_command.hpp"
#include "commands/scan_command.hpp"
#include "records.hpp"
#include "state.hpp"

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

// Sends a batch's progress as action_progress events.
BatchProgress action_progress_to(EventEmitter& emitter, std::string_view action) {
    return [&emitter, action](std::size_t done, std::size_t total) {
        Json payload = Json::object();
        payload["action"] = action;
        payload["done"] = done;
        payload["total"] = total;
        emitter.emit(event::action_progress, dump_compact(payload));
    };
}

// Passes a scan's events on, and keeps the number under which the emitter took its result, so the
// reply can name that value instead of writing it again.
class ScanEvents final : public EventEmitter {
public:
    explicit ScanEvents(EventEmitter& target) : target_(target) {}

    void emit(std::string_view event, std::string payload_json) override { target_.emit(event, std::move(payload_json)); }
    std::uint64_t emit_result(std::string_view event, const ScanResult& result) override {
        result_id = target_.emit_result(event, result);
        return result_id;
    }

    std::uint64_t result_id = 0;

private:
    EventEmitter& target_;
};

}  // namespace

struct Dispatcher::Impl {
    AppState& state;
    EventEmitter& emitter;
    FolderPicker& picker;
    std::shared_ptr<Runtime> runtime = std::make_shared<Runtime>();
    std::vector<std::thread> workers;

    void spawn(Task task) { post(runtime, std::move(task)); }
};

Dispatcher::Dispatcher(AppState& state, EventEmitter& emitter, FolderPicker& picker, std::size_t runtime_threads)
    : impl_(std::make_unique<Impl>(Impl{state, emitter, picker, std::make_shared<Runtime>(), {}})) {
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
        impl_->spawn([&state = impl_->state, &emitter = impl_->emitter, options = std::move(options.value()),
                      done = std::move(done)] {
            done(settle_safely([&] {
                ScanEvents events(emitter);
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
        impl_->spawn([&emitter = impl_->emitter, request = std::move(request.value()), done = std::move(done)]() mutable {
            const auto progress = action_progress_to(emitter, request.use_trash ? "trash" : "delete");
            done(settle_safely([&] { return resolved(to_json(delete_files(std::move(request), progress))); }));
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
            const auto progress = action_progress_to(emitter, "restore");
            done(settle_safely([&] { return resolved(to_json(restore_files(std::move(request), progress))); }));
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
            const auto progress = action_progress_to(emitter, "replace");
            done(settle_safely([&] { return resolved(to_json(replace_files(std::move(request), progress))); }));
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
        impl_->spawn([&picker = impl_->picker, runtime = impl_->runtime, done = std::move(done)]() mutable {
            open_results(
                picker, [runtime](Task task) { post(runtime, std::move(task)); },
                [done](OpenOutcome outcome) {
                    if (outcome.failure) {
                        done(rejected(*outcome.failure));
                        return;
                    }
                    // The one place a loaded result becomes the page's current one, as a scan's
                    // result does when it finishes.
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

    return false;
}

}  // namespace pairwick
