// Test tool: stands in for a file manager on the session bus. It owns
// org.freedesktop.FileManager1 and writes each ShowItems call to LOG as "ShowItems URI..." lines;
// prints "ready" once the name is owned, and runs until killed.
//   pairwick_file_manager_standin LOG
#include <cstdio>
#include <string>

#include <gio/gio.h>

namespace {

// Answers file manager calls on the session bus and records them for a test to read. Once the bus
// is reached, the parsed interface is registered on its object path; calls then arrive at on_call
// from the main loop, which appends a line to the log and replies. log_path is shared between main
// and on_call, so it is set before the loop starts.
constexpr const char* interface_xml = R"(<node>
  <interface name="org.freedesktop.FileManager1">
    <method name="ShowItems"><arg type="as" direction="in"/><arg type="s" direction="in"/></method>
    <method name="ShowFolders"><arg type="as" direction="in"/><arg type="s" direction="in"/></method>
  </interface>
</node>)";

const char* log_path = nullptr;

void on_call(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* method, GVariant* parameters,
             GDBusMethodInvocation* invocation, gpointer) {
    g_autofree const gchar** uris = nullptr;
    const gchar* startup = nullptr;
    // The strings stay owned by the parameters; only the array holding them is allocated here, so
    // g_autofree releases just that.
    g_variant_get(parameters, "(^a&s&s)", &uris, &startup);
    std::string line = method;
    for (auto** uri = uris; uri != nullptr && *uri != nullptr; ++uri) line += std::string(" ") + *uri;
    // Opened and closed for each call, so the line is written out before the reply lets the caller
    // go on.
    if (FILE* log = std::fopen(log_path, "a")) {
        std::fprintf(log, "%s\n", line.c_str());
        std::fclose(log);
    }
    g_dbus_method_invocation_return_value(invocation, nullptr);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: pairwick_file_manager_standin LOG\n");
        return 2;
    }
    log_path = argv[1];
    g_autoptr(GDBusNodeInfo) node = g_dbus_node_info_new_for_xml(interface_xml, nullptr);
    // Static, so the bus callback can use it without a capture; a capturing lambda would not
    // convert to a C function pointer.
    static const GDBusInterfaceVTable vtable{on_call, nullptr, nullptr, {}};
    g_bus_own_name(
        G_BUS_TYPE_SESSION, "org.freedesktop.FileManager1", G_BUS_NAME_OWNER_FLAGS_NONE,
        [](GDBusConnection* bus, const gchar*, gpointer data) {
            auto* info = static_cast<GDBusNodeInfo*>(data);
            g_dbus_connection_register_object(bus, "/org/freedesktop/FileManager1", info->interfaces[0], &vtable,
                                              nullptr, nullptr, nullptr);
        },
        [](GDBusConnection*, const gchar*, gpointer) {
            std::printf("ready\n");
            // Output to a pipe is buffered, so without the flush a waiting test would not see the
            // line.
            std::fflush(stdout);
        },
        [](GDBusConnection*, const gchar*, gpointer) {
            std::fprintf(stderr, "pairwick_file_manager_standin: could not own the name\n");
            std::exit(1);
        },
        node, nullptr);
    g_autoptr(GMainLoop) loop = g_main_loop_new(nullptr, FALSE);
    g_main_loop_run(loop);
}
