/*
 * Starts applications and asks the file manager to show files through asynchronous GIO calls, so
 * the main loop is never blocked by a wait. The path and the callback of a request travel together
 * in a heap-allocated Launch, handed to GIO as user data and taken back by the finishing callback.
 * Showing a file takes two such steps, the session bus and then the D-Bus call, and a failure in
 * either falls back to launching the parent folder. Whichever way a request finishes, its callback
 * runs once: with nullopt on success, otherwise with the error text.
 */
#include "gio_file_opener.hpp"

#include <memory>
#include <utility>

#include <gio/gio.h>

#include <fmt/format.h>

#include "gio_file_uri.hpp"
#include "glib_post.hpp"
#include "handles.hpp"
#include "log.hpp"

namespace pairwick::shell {

namespace {

// Five seconds without an answer count as a failure, which opens the folder instead.
constexpr int show_items_timeout_ms = 5000;

// "/home/a/b.txt" gives "/home/a". The root has no parent, so the null path becomes "/".
std::string parent_of(const std::string& os_path) {
    g_object_ptr<GFile> file(g_file_new_for_path(os_path.c_str()));
    g_object_ptr<GFile> parent(g_file_get_parent(file.get()));
    g_chars path(parent ? g_file_get_path(parent.get()) : nullptr);
    return path ? path.get() : "/";
}

// Lets a GIO callback take over a heap copy of what it needs.
template <class T>
gpointer hand_over(T value) {
    return new T(std::move(value));
}
// T must be the type given to hand_over, since a gpointer carries none, and each pointer may be
// taken back once: the unique_ptr deletes it.
template <class T>
std::unique_ptr<T> take_back(gpointer data) {
    return std::unique_ptr<T>(static_cast<T*>(data));
}

struct Launch {
    std::string os_path;
    FileOpener::Done done;
};

// Main thread: the default application for the file's type, as a file manager would choose it.
void launch_default(std::string os_path, FileOpener::Done done) {
    // Made before the last argument below moves os_path away.
    const auto uri = file_uri(os_path);
    g_app_info_launch_default_for_uri_async(
        uri.c_str(), nullptr, nullptr,
        [](GObject*, GAsyncResult* result, gpointer data) {
            auto launch = take_back<Launch>(data);
            g_error_holder error;
            if (g_app_info_launch_default_for_uri_finish(result, error.out())) {
                log::info(log::target::lib, "Opened {}", launch->os_path);
                launch->done(std::nullopt);
                return;
            }
            log::warn(log::target::lib, "Could not open {}: {}", launch->os_path, error.message());
            launch->done(fmt::format("Could not open {}: {}", launch->os_path, error.message()));
        },
        hand_over(Launch{std::move(os_path), std::move(done)}));
}

void show_items(std::string os_path, FileOpener::Done done) {
    g_bus_get(G_BUS_TYPE_SESSION, nullptr,
              [](GObject*, GAsyncResult* result, gpointer data) {
                  auto launch = take_back<Launch>(data);
                  g_error_holder error;
                  g_object_ptr<GDBusConnection> bus(g_bus_get_finish(result, error.out()));
                  if (!bus) {
                      log::info(log::target::lib, "No session bus ({}): opening the folder of {}", error.message(),
                                launch->os_path);
                      launch_default(parent_of(launch->os_path), std::move(launch->done));
                      return;
                  }
                  const auto uri = file_uri(launch->os_path);
                  // The "^as" format reads a null-terminated array and copies its strings, so
                  // these locals need not outlive the call.
                  const gchar* uris[] = {uri.c_str(), nullptr};
                  g_dbus_connection_call(
                      bus.get(), "org.freedesktop.FileManager1", "/org/freedesktop/FileManager1",
                      "org.freedesktop.FileManager1", "ShowItems", g_variant_new("(^ass)", uris, ""), nullptr,
                      G_DBUS_CALL_FLAGS_NONE, show_items_timeout_ms, nullptr,
                      [](GObject* source, GAsyncResult* answer, gpointer shown) {
                          // A second Launch, moved from the first, because the outer callback
                          // frees its own on return.
                          auto show = take_back<Launch>(shown);
                          g_error_holder failure;
                          g_autoptr(GVariant) reply =
                              g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), answer, failure.out());
                          if (reply != nullptr) {
                              log::info(log::target::lib, "Asked the file manager to show {}", show->os_path);
                              show->done(std::nullopt);
                              return;
                          }
                          log::info(log::target::lib, "No file manager showed {} ({}): opening its folder",
                                    show->os_path, failure.message());
                          // The callback goes along with the fallback, so the caller hears how
                          // that launch ended.
                          launch_default(parent_of(show->os_path), std::move(show->done));
                      },
                      hand_over(std::move(*launch)));
              },
              hand_over(Launch{std::move(os_path), std::move(done)}));
}

}  // namespace

// Callable from any thread. The lambda is mutable so that its captures can be moved on; if the
// loop ends before it runs, done is destroyed without being called.
void GioFileOpener::open(std::string os_path, Done done) {
    post_to_main([os_path = std::move(os_path), done = std::move(done)]() mutable {
        launch_default(std::move(os_path), std::move(done));
    });
}

void GioFileOpener::show_in_folder(std::string os_path, Done done) {
    post_to_main([os_path = std::move(os_path), done = std::move(done)]() mutable {
        show_items(std::move(os_path), std::move(done));
    });
}

}  // namespace pairwick::shell
