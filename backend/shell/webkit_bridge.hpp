// The page bridge: window.pairwickHost in the page, command calls routed through the window's
// permissions to the program's dispatcher or to shell commands, and events back to the page.
#pragma once

#include <atomic>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include <webkit2/webkit2.h>

#include "commands/events.hpp"
#include "result_parts.hpp"
#include "shell.hpp"

namespace pairwick::shell {

class Bridge final : public EventEmitter {
public:
    // Runs on the main thread; settles through `done` (at once or later, from any thread).
    using ShellCommand = std::function<void(const nlohmann::json& args, Completion done)>;

    Bridge(const app::AppContext& context, std::string page_origin, std::vector<std::string> initial_folders);
    ~Bridge() override;
    Bridge(const Bridge&) = delete;
    Bridge& operator=(const Bridge&) = delete;

    void set_command_handler(CommandHandler handler) { handler_ = std::move(handler); }
    void add_shell_command(std::string name, ShellCommand command);
    // Plug-in scripts, injected after the bridge's own in the order added.
    void add_page_script(std::string_view script);

    // Injects the scripts and takes calls from `view`; before its first load.
    void attach(WebKitWebView* view);

    // Any thread.
    void emit(std::string_view event, std::string payload_json) override;

    // Any thread. Large results go to the page in parts while they are written; the reply of
    // start_scan then names the value instead of sending it again.
    std::uint64_t emit_result(std::string_view event, const ScanResult& result) override;

    // The page's address belongs to our origin.
    [[nodiscard]] bool showing_our_page() const;

private:
    struct PartsDelivery;
    class PendingReply;

    static gboolean on_message(WebKitUserContentManager* manager, JSCValue* value, WebKitScriptMessageReply* reply,
                               gpointer self);
    void take_call(JSCValue* value, WebKitScriptMessageReply* reply);
    void add_event_commands();
    void add_app_commands();
    // Main thread: the page has a listener of `event`.
    [[nodiscard]] bool listened(std::string_view event) const;
    void deliver(const std::string& event, const std::string& payload_json);
    Completion completion_for(std::shared_ptr<PendingReply> pending);

    // Main thread. A large value goes to the page as parts added to its delivery, in order; once
    // every part is added the page is told to deliver it as `event` ("" for no event: a reply
    // takes it).
    void start_delivery(std::uint64_t id, std::string event);
    void add_part(std::uint64_t id, JsonPart part);
    void finish_delivery(std::uint64_t id);
    void send_parts(std::uint64_t id, std::vector<JsonPart> parts, std::string event);
    void send_more(PartsDelivery& delivery);
    static void part_taken(GObject* source, GAsyncResult* result, gpointer data);

    const app::AppContext& context_;
    std::string page_origin_;
    std::vector<std::string> initial_folders_;
    std::string token_;
    std::string page_scripts_;
    CommandHandler handler_;
    std::map<std::string, ShellCommand, std::less<>> shell_commands_;
    WebKitWebView* view_ = nullptr;
    // Subscribed listener ids per event name; emptied when a new document is committed.
    std::map<std::string, std::set<std::uint64_t>, std::less<>> listeners_;
    std::uint64_t next_listener_ = 0;
    std::atomic<std::uint64_t> next_large_id_ = 0;
    // Main thread: deliveries under way, by value number; the latest large event value, which the
    // page keeps until a reply takes it or the next one comes (0: none).
    std::map<std::uint64_t, std::unique_ptr<PartsDelivery>> deliveries_;
    std::uint64_t last_event_value_ = 0;
};

}  // namespace pairwick::shell
