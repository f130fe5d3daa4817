// The page bridge: window.pairwickHost in the page, command calls routed through the window's
// permissions to the program's dispatcher or to shell commands, and events back to the page.
#pragma once

#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include <webkit2/webkit2.h>

#include "commands/events.hpp"
#include "shell.hpp"

namespace pairwick::shell {

class Bridge final : public EventEmitter {
public:
    // Runs on the main thread; settles through `done` (at once or later, from any thread).
    using ShellCommand = std::function<void(const nlohmann::json& args, Completion done)>;

    Bridge(const app::AppContext& context, std::string page_origin, std::vector<std::string> initial_folders);

    void set_command_handler(CommandHandler handler) { handler_ = std::move(handler); }
    void add_shell_command(std::string name, ShellCommand command);
    // Plug-in scripts, injected after the bridge's own in the order added.
    void add_page_script(std::string_view script);

    // Injects the scripts and takes calls from `view`; before its first load.
    void attach(WebKitWebView* view);

    // Any thread.
    void emit(std::string_view event, std::string payload_json) override;

    // The page's address belongs to our origin.
    [[nodiscard]] bool showing_our_page() const;

private:
    struct LargeValue;
    struct PartsDelivery;
    class PendingReply;

    static gboolean on_message(WebKitUserContentManager* manager, JSCValue* value, WebKitScriptMessageReply* reply,
                               gpointer self);
    void take_call(JSCValue* value, WebKitScriptMessageReply* reply);
    void add_event_commands();
    void add_app_commands();
    void deliver(const std::string& event, const std::string& payload_json);
    void deliver_large(const std::string& event, const std::shared_ptr<LargeValue>& value);
    // Hands `value` to the page; `event` names the listeners to call with it, if any.
    void send_parts(const std::shared_ptr<LargeValue>& value, const char* event);
    Completion completion_for(std::shared_ptr<PendingReply> pending);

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
    // The latest large event payload, which the reply of the call that emitted it usually repeats:
    // the reply then names it instead of sending it again.
    std::mutex large_mutex_;
    std::shared_ptr<LargeValue> last_large_;
    std::atomic<std::uint64_t> next_large_id_ = 0;
};

}  // namespace pairwick::shell
