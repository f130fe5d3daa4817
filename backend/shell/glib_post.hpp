// Runs work on the GLib main loop (the thread that owns the window) from any thread.
#pragma once

#include <functional>
#include <utility>

#include <glib.h>

namespace pairwick::shell {

// Queued in order; a closure that never runs (the loop ended first) is still freed.
inline void post_to_main(std::function<void()> work) {
    g_idle_add_full(
        G_PRIORITY_DEFAULT,
        [](gpointer data) -> gboolean {
            (*static_cast<std::function<void()>*>(data))();
            return G_SOURCE_REMOVE;
        },
        new std::function<void()>(std::move(work)),
        [](gpointer data) { delete static_cast<std::function<void()>*>(data); });
}

}  // namespace pairwick::shell
