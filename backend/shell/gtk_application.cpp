// The GTK 3 + WebKitGTK 4.1 application: one window holding one web view that shows the embedded
// page from our own scheme, with the bridge, the plug-ins and (for tests) WebDriver automation.
#include <stdexcept>
#include <string>

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include "bridge_script.hpp"
#include "gio_file_opener.hpp"
#include "compositing.hpp"
#include "gtk_dialogs.hpp"
#include "gtk_folder_drop.hpp"
#include "gtk_folder_picker.hpp"
#include "gtk_window_size.hpp"
#include "handles.hpp"
#include "log.hpp"
#include "origin.hpp"
#include "shell.hpp"
#include "webkit_automation.hpp"
#include "webkit_bridge.hpp"
#include "webkit_browser_chrome.hpp"
#include "webkit_navigation.hpp"
#include "webkit_scheme.hpp"

namespace pairwick::shell {

AssetSet window_icon_assets();  // generated from icons/32x32.png

// Must succeed before any widget is made. gtk_init_check takes GTK's own options out of argc and
// argv, and returns false where gtk_init would end the program.
bool open_display(int& argc, char**& argv) {
    if (!gtk_init_check(&argc, &argv)) return false;
    // Both parts of WM_CLASS name the application identifier, as the desktop file does.
    if (const char* name = g_get_prgname()) gdk_set_program_class(name);
    return true;
}

// Plug-ins are noted as values and set up in build(), because the dialog one needs the window and
// the view, which do not exist at registration.
enum class Plugin { Opener, OpenerInterceptingLinks, Dialog };

// Holds what the window's signal handlers point to. They keep plain addresses, such as that of the
// bridge, so this object must stay in place and outlive the window.
struct Application::Impl {
    // A reference, so the caller's context must live as long as the application.
    const app::AppContext& context;
    LaunchOptions options;
    std::string page_origin;
    Bridge bridge;
    GtkFolderPicker picker;
    GioFileOpener opener;
    // Stays null unless serve_pictures_of() is called; the asset scheme gets the bare pointer.
    std::unique_ptr<Thumbnailer> thumbnails;
    std::vector<Plugin> plugins;
    // Both are null until build(). The view belongs to the window once it is added to it.
    GtkWidget* window = nullptr;
    WebKitWebView* view = nullptr;
    g_object_ptr<WebKitWebContext> web_context;

    // Members are initialised in the order of their declaration, so options and page_origin must
    // stay declared above bridge, which reads both. A development URL from which no origin can be
    // taken is used whole.
    Impl(const app::AppContext& ctx, LaunchOptions opts)
        : context(ctx),
          options(std::move(opts)),
          page_origin(ctx.dev_url ? origin_of(*ctx.dev_url).value_or(*ctx.dev_url) : std::string(app::page_origin)),
          bridge(ctx, page_origin, options.initial_folders) {}

    void add_opener(bool intercept_links) {
        if (intercept_links) bridge.add_page_script(link_script);
        // A missing url and one that is not a string both end up empty and get the same error.
        // Errors go through nlohmann::json so that quotes in the URL are escaped and the answer
        // remains valid JSON.
        bridge.add_shell_command("plugin:opener|open_url", [](const nlohmann::json& args, Completion done) {
            const auto url = args.is_object() && args.contains("url") && args["url"].is_string()
                                 ? args["url"].get<std::string>()
                                 : std::string();
            if (url.empty()) {
                done({.ok = false, .json = nlohmann::json("command open_url missing required key url").dump()});
            } else if (!is_external_scheme(url)) {
                done({.ok = false, .json = nlohmann::json("Not allowed to open url " + url).dump()});
            } else {
                open_with_default_handler(url);
                done({.ok = true, .json = "null"});
            }
        });
    }

    // Needs the window and the view, so it runs from build() after both are made.
    void add_dialog() {
        use_native_script_dialogs(view, GTK_WINDOW(window));
        bridge.add_shell_command("plugin:dialog|message", [this](const nlohmann::json& args, Completion done) {
            if (!args.is_object() || !args.contains("message") || !args["message"].is_string()) {
                done({.ok = false, .json = nlohmann::json("command message missing required key message").dump()});
                return;
            }
            // A title that is missing or not a string falls back to the window's own.
            const auto title = args.contains("title") && args["title"].is_string() ? args["title"].get<std::string>()
                                                                                     : std::string(context.window.title);
            const auto kind = args.contains("kind") && args["kind"].is_string() ? args["kind"].get<std::string>() : "";
            // "error" and "warning" pick their icons; any other kind, or none, is shown as
            // information.
            const auto type = kind == "error" ? GTK_MESSAGE_ERROR : kind == "warning" ? GTK_MESSAGE_WARNING : GTK_MESSAGE_INFO;
            // The command is answered when the box is closed, so the page's call stays pending
            // until then while the main loop keeps running.
            show_message(GTK_WINDOW(window), title, args["message"].get<std::string>(), type,
                         [done = std::move(done)] { done({.ok = true, .json = "true"}); });
        });
    }

    // The icon is optional: a missing asset, failed decompression or a bad PNG leaves the window
    // without one and does not stop the start.
    void set_icon() {
        const auto icons = window_icon_assets();
        const auto* png = icons.find("/32x32.png");
        const auto bytes = png != nullptr ? decompress(*png) : std::nullopt;
        if (!bytes) return;
        g_object_ptr<GdkPixbufLoader> loader(gdk_pixbuf_loader_new_with_type("png", nullptr));
        if (!loader) return;
        const bool loaded =
            gdk_pixbuf_loader_write(loader.get(), reinterpret_cast<const guchar*>(bytes->data()), bytes->size(), nullptr) &&
            gdk_pixbuf_loader_close(loader.get(), nullptr);
        // The pixbuf is borrowed from the loader; the window takes its own reference before the
        // loader is released.
        if (GdkPixbuf* icon = loaded ? gdk_pixbuf_loader_get_pixbuf(loader.get()) : nullptr) {
            gtk_window_set_icon(GTK_WINDOW(window), icon);
        }
    }

    // Call once, after open_display() and the registrations. Everything that the page relies on is
    // connected before it starts loading, and the window is shown last.
    void build() {
        const auto& config = context.window;
        // Automation gets a throw-away context so tests leave no website data behind.
        web_context = g_object_ptr<WebKitWebContext>(options.automation ? webkit_web_context_new_ephemeral()
                                                                        : webkit_web_context_new());
        if (!web_context) throw std::runtime_error("could not create the web context");
        const std::string scheme(app::page_scheme);
        // Registered before the load below, which asks for the embedded page through this scheme.
        register_asset_scheme(web_context.get(), scheme.c_str(), context.assets, thumbnails.get());

        g_object_ptr<WebKitSettings> settings(webkit_settings_new());
#ifndef NDEBUG
        webkit_settings_set_enable_developer_extras(settings.get(), TRUE);
#endif
        webkit_settings_set_javascript_can_open_windows_automatically(settings.get(), FALSE);
        if (turn_compositing_off()) {
            log::debug(log::target::lib, "No GPU render node: the page is painted without compositing");
            webkit_settings_set_hardware_acceleration_policy(settings.get(), WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
        }

        // Built with g_object_new because the context and the automation flag can be set only at
        // construction. The view takes its own reference to the settings, so the local one may go.
        view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW,                                        //
                                            "web-context", web_context.get(),                             //
                                            "settings", settings.get(),                                   //
                                            "is-controlled-by-automation", options.automation ? TRUE : FALSE,
                                            nullptr));
        if (view == nullptr) throw std::runtime_error("could not create the web view");

        const std::string title(config.title);
        window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
        gtk_window_set_title(GTK_WINDOW(window), title.c_str());
        // Has to come before the window is shown, as the size is first cut to the work area and
        // then again once framed.
        open_within_work_area(GTK_WINDOW(window), config.width, config.height);
        gtk_window_set_resizable(GTK_WINDOW(window), config.resizable);
        gtk_window_set_decorated(GTK_WINDOW(window), config.decorations);
        gtk_window_set_deletable(GTK_WINDOW(window), config.closable);
        gtk_window_set_keep_above(GTK_WINDOW(window), config.always_on_top);
        gtk_window_set_skip_taskbar_hint(GTK_WINDOW(window), config.skip_taskbar);
        gtk_window_set_role(GTK_WINDOW(window), std::string(config.label).c_str());
        set_icon();
        gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(view));
        // Destroying the window ends gtk_main, and with it run(). The view's "close" signal below
        // takes the same way by destroying the window.
        g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);
        // window.close() in the page, or a driver closing its browsing context.
        g_signal_connect_swapped(view, "close", G_CALLBACK(gtk_widget_destroy), window);

        drop_browser_chrome(window, view, context.dev_url.has_value());
        // In place before the first load, so that load is covered too.
        keep_on_origin(view, page_origin);
        // The bridge is passed as the event emitter, and the drop handlers keep its address.
        if (config.file_drop) take_folder_drops(window, view, bridge);
        // In order of registration; a plug-in registered twice is set up twice.
        for (auto plugin : plugins) {
            switch (plugin) {
                case Plugin::Opener: add_opener(false); break;
                case Plugin::OpenerInterceptingLinks: add_opener(true); break;
                case Plugin::Dialog: add_dialog(); break;
            }
        }
        // After the loop, so the bridge already has the plug-ins' scripts and commands when it
        // meets the view.
        bridge.attach(view);
        if (options.automation) allow_automation(web_context.get(), view, context.package);

        // A development URL is loaded exactly as given, path included; otherwise the page name is
        // joined to the embedded origin with a slash.
        const std::string page = context.dev_url ? *context.dev_url
                                                 : std::string(app::page_origin) + "/" + std::string(config.page);
        if (context.dev_url) log::info(log::target::lib, "Loading the page from the development server {}", page);
        webkit_web_view_load_uri(view, page.c_str());

        gtk_widget_show_all(window);
        if (config.focused) gtk_window_present(GTK_WINDOW(window));
    }
};

Application::Application(const app::AppContext& context, LaunchOptions options)
    : impl_(std::make_unique<Impl>(context, std::move(options))) {}

// Defined here, where Impl is complete, as its unique_ptr needs the full type to delete it.
Application::~Application() = default;

// Only queued: build() reads the list once, so a later registration has no effect. The same holds
// for the dialog.
void Application::register_opener(bool intercept_links) {
    impl_->plugins.push_back(intercept_links ? Plugin::OpenerInterceptingLinks : Plugin::Opener);
}
void Application::register_dialog() { impl_->plugins.push_back(Plugin::Dialog); }
void Application::set_command_handler(CommandHandler handler) { impl_->bridge.set_command_handler(std::move(handler)); }
// This reference and the two below point into Impl and are valid as long as the application is.
EventEmitter& Application::emitter() { return impl_->bridge; }
FolderPicker& Application::folder_picker() { return impl_->picker; }
FileOpener& Application::file_opener() { return impl_->opener; }
// Call before build(), which passes the thumbnailer's address to the asset scheme. A later call
// would destroy the object that the scheme was given.
void Application::serve_pictures_of(const CurrentResult& current) {
    impl_->thumbnails = std::make_unique<Thumbnailer>(current, g_get_user_cache_dir());
}
void Application::build() { impl_->build(); }
// Blocks until the window is destroyed.
void Application::run() { gtk_main(); }

}  // namespace pairwick::shell
