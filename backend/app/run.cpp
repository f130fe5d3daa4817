// Start-up: logging, the start line, the plug-ins (opener, then dialog), one AppState, the
// dispatcher, the context (assembled on a thread with an 8 MiB stack), the window, the loop.
// After the loop the process ends at once: a scan still running is not waited for.
#include "app/run.hpp"

#include <pthread.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <optional>
#include <string_view>
#include <vector>

#include <fmt/format.h>
#include <glib.h>

#include "allocator.hpp"
#include "app/app_config.hpp"
#include "app/command_line.hpp"
#include "commands/dispatcher.hpp"
#include "log.hpp"
#include "shell/shell.hpp"
#include "state.hpp"

namespace pairwick::app {

namespace {

[[noreturn]] void end_process(int status) {
    std::fflush(stdout);
    std::fflush(stderr);
    // No destructors and no atexit handlers: nothing may join a running scan.
    _exit(status);
}

[[noreturn]] void fatal(std::string_view message) {
    fmt::print(stderr, "pairwick: {}\n", message);
    end_process(1);
}

// The context is assembled on a thread of its own with a stack of 8 MiB.
AppContext assemble_context() {
    struct Job {
        std::optional<AppContext> context;
        std::exception_ptr failure;
    } job;
    pthread_attr_t attributes;
    pthread_attr_init(&attributes);
    pthread_t thread{};
    const bool started = pthread_attr_setstacksize(&attributes, 8U << 20U) == 0 &&
                         pthread_create(
                             &thread, &attributes,
                             [](void* data) -> void* {
                                 auto& j = *static_cast<Job*>(data);
                                 try {
                                     j.context.emplace(make_context());
                                 } catch (...) {
                                     j.failure = std::current_exception();
                                 }
                                 return nullptr;
                             },
                             &job) == 0;
    pthread_attr_destroy(&attributes);
    if (!started) fatal("unable to create thread with 8MiB stack");
    pthread_join(thread, nullptr);
    if (job.failure) std::rethrow_exception(job.failure);
    return std::move(*job.context);
}

}  // namespace

void run(int argc, char** argv) {
    give_large_blocks_back();
    const std::vector<std::string_view> words(argv + 1, argv + argc);
    std::error_code ignored;
    const auto line = parse_command_line(words, std::filesystem::current_path(ignored));
    switch (line.action) {
        case CommandLine::Action::Help:
            fmt::print("{}", usage_text());
            end_process(0);
        case CommandLine::Action::Version:
            fmt::print("{} {}\n", package_info.product_name, package_info.version);
            end_process(0);
        case CommandLine::Action::Error:
            fmt::print(stderr, "pairwick: {}\nTry 'pairwick --help' for more information.\n", line.error);
            end_process(2);
        case CommandLine::Action::Run:
            break;
    }

    log::init_from_env();
    log::info(log::target::lib, "Starting Pairwick");

    // Names the window's class, the desktop file and WebKit's data folder.
    g_set_prgname(std::string(package_info.identifier).c_str());
    g_set_application_name(std::string(package_info.product_name).c_str());
    int gtk_argc = 1;
    char** gtk_argv = argv;
    if (!shell::open_display(gtk_argc, gtk_argv)) {
        fatal(
            "no display found (DISPLAY and WAYLAND_DISPLAY are unset or unusable); "
            "pairwick-cli scans without one");
    }

    try {
        const AppContext context = assemble_context();
        shell::Application application(context, {.initial_folders = line.folders, .automation = line.automation});
        application.register_opener(true);
        application.register_dialog();
        AppState state;
        Dispatcher dispatcher(state, application.emitter(), application.folder_picker());
        dispatcher.set_file_opener(application.file_opener());
        application.serve_pictures_of(dispatcher.current_result());
        application.set_command_handler([&dispatcher](std::string_view command, const nlohmann::json& args,
                                                      Completion done) {
            return dispatcher.dispatch(command, args, std::move(done));
        });
        application.build();
        application.run();
        // Ends here, before any destructor could wait for a scan still running.
        end_process(0);
    } catch (const std::exception& error) {
        fatal(fmt::format("error while running the application: {}", error.what()));
    }
}

}  // namespace pairwick::app
