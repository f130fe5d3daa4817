/*
 * Sizes a window in two passes, because the frame is not known until the window manager has drawn
 * it. The first pass fits the wanted size to the work area with an empty frame and stores that
 * size on the window. The first map event then starts a one-shot timer, whose callback measures
 * the real frame, shrinks the window if needed and moves it back inside.
 */
#include "gtk_window_size.hpp"

#include <algorithm>

#include "log.hpp"
#include "window_fit.hpp"

namespace pairwick::shell {

namespace {

// The window manager frames a new window a moment after mapping it.
constexpr guint framed_after_ms = 250;

// Empty (0 × 0) when no monitor is known.
GdkRectangle work_area(GtkWindow* window) {
    GdkDisplay* display = gtk_widget_get_display(GTK_WIDGET(window));
    GdkMonitor* monitor = nullptr;
    if (GdkWindow* shown = gtk_widget_get_window(GTK_WIDGET(window))) monitor = gdk_display_get_monitor_at_window(display, shown);
    if (monitor == nullptr) monitor = gdk_display_get_primary_monitor(display);
    if (monitor == nullptr && gdk_display_get_n_monitors(display) > 0) monitor = gdk_display_get_monitor(display, 0);
    GdkRectangle area{0, 0, 0, 0};
    if (monitor != nullptr) gdk_monitor_get_workarea(monitor, &area);
    return area;
}

// An unknown work area leaves the wanted size uncut.
Extent fit(Extent wanted, const GdkRectangle& area, Extent frame) {
    if (area.width <= 0 || area.height <= 0) return wanted;
    return fit_inner_size(wanted, {area.width, area.height}, frame);
}

constexpr const char* wanted_key = "pairwick-wanted-size";

gboolean refit_framed(gpointer data) {
    auto* window = GTK_WINDOW(data);
    const auto* wanted = static_cast<const Extent*>(g_object_get_data(G_OBJECT(window), wanted_key));
    GdkWindow* shown = gtk_widget_get_window(GTK_WIDGET(window));
    // A window destroyed during the delay is still referenced but has no GdkWindow left to
    // measure.
    if (wanted == nullptr || shown == nullptr) return G_SOURCE_REMOVE;
    GdkRectangle outer;
    gdk_window_get_frame_extents(shown, &outer);
    int width = 0;
    int height = 0;
    gtk_window_get_size(window, &width, &height);
    // An outer 1210 × 840 around an inner 1200 × 800 gives a frame of 10 × 40; a negative
    // difference counts as no frame.
    const Extent frame{std::max(0, outer.width - width), std::max(0, outer.height - height)};
    const auto area = work_area(window);
    const auto fitted = fit(*wanted, area, frame);
    // This pass only shrinks: a side already smaller than the fitted one keeps its length.
    if (fitted.width < width || fitted.height < height) {
        width = std::min(width, fitted.width);
        height = std::min(height, fitted.height);
        log::debug(log::target::lib, "Window cut to {}x{} to fit the work area", width, height);
        gtk_window_resize(window, width, height);
    }
    if (area.width > 0 && area.height > 0) {
        // Keep the frame's top-left corner inside, and as much of the rest as fits.
        const int x = std::max(area.x, std::min(outer.x, area.x + area.width - (width + frame.width)));
        // With a work area from 30, 1000 high, and a framed height of 900, an outer y of 200
        // becomes 130.
        const int y = std::max(area.y, std::min(outer.y, area.y + area.height - (height + frame.height)));
        if (x != outer.x || y != outer.y) gtk_window_move(window, x, y);
    }
    return G_SOURCE_REMOVE;
}

gboolean on_first_map(GtkWidget* widget, GdkEvent*, gpointer) {
    // Later maps must not resize or move the window again.
    g_signal_handlers_disconnect_by_func(widget, reinterpret_cast<gpointer>(on_first_map), nullptr);
    // The timer holds its own reference, so the pointer stays valid if the window closes first.
    g_timeout_add_full(G_PRIORITY_DEFAULT, framed_after_ms, refit_framed, g_object_ref(widget), g_object_unref);
    return FALSE;
}

}  // namespace

void open_within_work_area(GtkWindow* window, int width, int height) {
    const Extent wanted{width, height};
    const auto first = fit(wanted, work_area(window), {});
    gtk_window_set_default_size(window, first.width, first.height);
    g_object_set_data_full(G_OBJECT(window), wanted_key, new Extent(wanted),
                           [](gpointer extent) { delete static_cast<Extent*>(extent); });
    g_signal_connect(window, "map-event", G_CALLBACK(on_first_map), nullptr);
}

}  // namespace pairwick::shell
