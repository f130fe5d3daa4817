#include "gtk_folder_drop.hpp"

#include <string>
#include <vector>

#include "commands/events.hpp"
#include "dropped_folders.hpp"
#include "log.hpp"

namespace pairwick::shell {

namespace {

constexpr const char* folders_dropped_event = "folders_dropped";
constexpr const char* folder_drag_event = "folder_drag";
constexpr const char* over_key = "pairwick-drag-over";

// The page shows where a drop would go while something is held over the window: the first
// motion says so once, and leaving (which GTK also sends right before a drop) says it ended.
void tell_over(GtkWidget* window, EventEmitter& emitter, bool over) {
    const bool was = g_object_get_data(G_OBJECT(window), over_key) != nullptr;
    if (was == over) return;
    g_object_set_data(G_OBJECT(window), over_key, over ? GINT_TO_POINTER(1) : nullptr);
    emitter.emit(folder_drag_event, over ? R"({"over":true})" : R"({"over":false})");
}

gboolean on_motion(GtkWidget* window, GdkDragContext*, gint, gint, guint, gpointer emitter) {
    tell_over(window, *static_cast<EventEmitter*>(emitter), true);
    return FALSE;  // GTK_DEST_DEFAULT_MOTION has answered the source already
}

void on_leave(GtkWidget* window, GdkDragContext*, guint, gpointer emitter) {
    tell_over(window, *static_cast<EventEmitter*>(emitter), false);
}

void on_data_received(GtkWidget*, GdkDragContext*, gint, gint, GtkSelectionData* data, guint, guint, gpointer emitter) {
    // GTK finishes the drop after this handler (GTK_DEST_DEFAULT_DROP).
    std::vector<std::string> uris;
    if (gchar** list = gtk_selection_data_get_uris(data)) {
        for (gchar** uri = list; *uri != nullptr; ++uri) uris.emplace_back(*uri);
        g_strfreev(list);
    }
    const auto drop = sort_dropped_uris(uris);
    log::info(log::target::lib, "Dropped: {} folders, {} other items", drop.folders.size(), drop.ignored);
    static_cast<EventEmitter*>(emitter)->emit(folders_dropped_event, folders_dropped_json(drop));
}

}  // namespace

void take_folder_drops(GtkWidget* window, WebKitWebView* view, EventEmitter& emitter) {
    gtk_drag_dest_unset(GTK_WIDGET(view));
    // OTHER_APP: a link or text dragged inside the page is no drop of folders.
    static GtkTargetEntry uri_list{const_cast<gchar*>("text/uri-list"), GTK_TARGET_OTHER_APP, 0};
    gtk_drag_dest_set(window, GTK_DEST_DEFAULT_ALL, &uri_list, 1, GDK_ACTION_COPY);
    g_signal_connect(window, "drag-data-received", G_CALLBACK(on_data_received), &emitter);
    g_signal_connect(window, "drag-motion", G_CALLBACK(on_motion), &emitter);
    g_signal_connect(window, "drag-leave", G_CALLBACK(on_leave), &emitter);
}

}  // namespace pairwick::shell
