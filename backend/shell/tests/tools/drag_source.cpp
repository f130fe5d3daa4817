// Test tool: a small window whose one button drags the URIs given on the command line, as a file
// manager's icons do (text/uri-list, copy or move). The end-to-end tests drag from it onto the
// application with xdotool. Prints "ready" once shown; quits when the drag ends.
//   pairwick_drag_source X Y URI...
#include <cstdio>
#include <cstdlib>
#include <vector>

#include <gtk/gtk.h>

namespace {

std::vector<gchar*> uris;

void give_uris(GtkWidget*, GdkDragContext*, GtkSelectionData* data, guint, guint, gpointer) {
    gtk_selection_data_set_uris(data, uris.data());
}

}  // namespace

int main(int argc, char** argv) {
    gtk_init(&argc, &argv);
    if (argc < 4) {
        std::fprintf(stderr, "usage: pairwick_drag_source X Y URI...\n");
        return 2;
    }
    for (int i = 3; i < argc; ++i) uris.push_back(argv[i]);
    uris.push_back(nullptr);

    GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_title(GTK_WINDOW(window), "drag source");
    gtk_window_set_default_size(GTK_WINDOW(window), 160, 100);
    gtk_window_move(GTK_WINDOW(window), std::atoi(argv[1]), std::atoi(argv[2]));
    GtkWidget* button = gtk_button_new_with_label("drag me");
    gtk_container_add(GTK_CONTAINER(window), button);

    static GtkTargetEntry uri_list{const_cast<gchar*>("text/uri-list"), 0, 0};
    gtk_drag_source_set(button, GDK_BUTTON1_MASK, &uri_list, 1, static_cast<GdkDragAction>(GDK_ACTION_COPY | GDK_ACTION_MOVE));
    g_signal_connect(button, "drag-data-get", G_CALLBACK(give_uris), nullptr);
    g_signal_connect(button, "drag-end", G_CALLBACK(gtk_main_quit), nullptr);
    g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);
    g_signal_connect(window, "map-event", G_CALLBACK(+[](GtkWidget*, GdkEvent*, gpointer) -> gboolean {
                         std::printf("ready\n");
                         std::fflush(stdout);
                         return FALSE;
                     }),
                     nullptr);
    gtk_widget_show_all(window);
    gtk_main();
    return 0;
}
