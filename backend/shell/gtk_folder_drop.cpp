#include "gtk_folder_drop.hpp"

#include <string>
#include <vector>

#include "commands/events.hpp"
#include "dropped_folders.hpp"
#include "log.hpp"

namespace pairwick::shell {

namespace {

constexpr const char* folders_dropped_event = "folders_dropped";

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
}

}  // namespace pairwick::shell
