// Calls arrive as script messages with a reply. A call is taken only when the web view shows our
// own origin and the message carries the token that only our injected script knows (other
// frames cannot read it); anything else is refused and logged. Replies and events are posted to
// the main loop, so any thread may settle a call or emit.
//
// A value longer than one part (a scan's result) is cut into parts on the thread that emits or
// settles it and handed to the page one call per part, so the page parses it a piece at a time
// and stays responsive. A call's reply that repeats the large event just sent (start_scan
// resolves with the result it sent as scan_finished) names that value instead of sending it
// again.
#include "webkit_bridge.hpp"

#include <chrono>
#include <initializer_list>
#include <random>
#include <utility>

#include <fmt/format.h>

#include "bridge_script.hpp"
#include "glib_post.hpp"
#include "handles.hpp"
#include "json_parts.hpp"
#include "log.hpp"
#include "origin.hpp"
#include "script_text.hpp"
#include "wire_path.hpp"

namespace pairwick::shell {

namespace {

// A few milliseconds of parsing for the page; a value longer than one part is sent in parts.
constexpr std::size_t json_part_size = 256 * 1024;

long long milliseconds_since(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count();
}

}  // namespace

struct Bridge::LargeValue {
    LargeValue(std::uint64_t value_id, std::string json)
        : id(value_id), text(std::move(json)), parts(split_json(text, json_part_size)) {}

    const std::uint64_t id;
    const std::string text;  // compared with replies on any thread; never changed
    // Main thread only from here on.
    std::vector<JsonPart> parts;
    bool delivered = false;
};

// One call's way back to the page. Released on the main thread: the completion hands it over.
class Bridge::PendingReply {
public:
    PendingReply(WebKitScriptMessageReply* reply, JSCContext* context)
        : reply_(webkit_script_message_reply_ref(reply)), context_(g_object_ptr<JSCContext>::ref(context)) {}
    PendingReply(const PendingReply&) = delete;
    PendingReply& operator=(const PendingReply&) = delete;
    ~PendingReply() { webkit_script_message_reply_unref(reply_); }

    void send(const Settlement& settlement) { send_text((settlement.ok ? "1" : "0") + settlement.json); }
    // The value is one the page has received in parts.
    void send_large(bool ok, std::uint64_t id) { send_text(fmt::format("{}#{}", ok ? '1' : '0', id)); }

private:
    void send_text(const std::string& text) {
        g_chars valid(g_utf8_make_valid(text.data(), static_cast<gssize>(text.size())));
        g_object_ptr<JSCValue> value(jsc_value_new_string(context_.get(), valid.get()));
        webkit_script_message_reply_return_value(reply_, value.get());
    }

    WebKitScriptMessageReply* reply_;
    g_object_ptr<JSCContext> context_;
};

namespace {

std::string random_token() {
    std::random_device device;
    return fmt::format("{:08x}{:08x}{:08x}{:08x}", device(), device(), device(), device());
}

Settlement rejected(std::string_view text) { return {.ok = false, .json = nlohmann::json(text).dump()}; }
Settlement resolved(const nlohmann::json& value) { return {.ok = true, .json = value.dump()}; }

// A string argument for the page; GVariant strings must be valid UTF-8.
GVariant* string_variant(std::string_view text) {
    if (g_utf8_validate_len(text.data(), text.size(), nullptr)) {
        return g_variant_new_take_string(g_strndup(text.data(), text.size()));
    }
    g_chars valid(g_utf8_make_valid(text.data(), static_cast<gssize>(text.size())));
    return g_variant_new_string(valid.get());
}

// Calls a function body in the page with `id` and the named strings as its arguments. Each call is
// a task of its own in the page; the arguments travel as values, never as script text, so nothing
// in them needs escaping. `done`, when given, runs once the page has run the call.
void call_page(WebKitWebView* view, const char* body, std::uint64_t id,
               std::initializer_list<std::pair<const char*, std::string_view>> strings,
               GAsyncReadyCallback done = nullptr, gpointer data = nullptr) {
    GVariantBuilder arguments;
    g_variant_builder_init(&arguments, G_VARIANT_TYPE_VARDICT);
    g_variant_builder_add(&arguments, "{sv}", "id", g_variant_new_double(static_cast<double>(id)));
    for (const auto& [name, text] : strings) g_variant_builder_add(&arguments, "{sv}", name, string_variant(text));
    webkit_web_view_call_async_javascript_function(view, body, -1, g_variant_builder_end(&arguments), nullptr, nullptr,
                                                   nullptr, done, data);
}

}  // namespace

Completion Bridge::completion_for(std::shared_ptr<PendingReply> pending) {
    return [this, pending = std::move(pending)](Settlement settlement) mutable {
        if (settlement.json.size() <= json_part_size) {
            post_to_main(
                [pending = std::move(pending), settlement = std::move(settlement)] { pending->send(settlement); });
            return;
        }
        std::shared_ptr<LargeValue> value;
        {
            const std::lock_guard lock(large_mutex_);
            if (last_large_ && last_large_->text == settlement.json) value = std::exchange(last_large_, nullptr);
        }
        if (!value) value = std::make_shared<LargeValue>(++next_large_id_, std::move(settlement.json));
        post_to_main([this, pending = std::move(pending), ok = settlement.ok, value = std::move(value)] {
            // Not delivered as an event (nobody listened, or it is no event's): send it now.
            if (!value->delivered) send_parts(value, nullptr);
            pending->send_large(ok, value->id);
        });
    };
}

Bridge::Bridge(const app::AppContext& context, std::string page_origin, std::vector<std::string> initial_folders)
    : context_(context),
      page_origin_(std::move(page_origin)),
      initial_folders_(std::move(initial_folders)),
      token_(random_token()) {
    add_event_commands();
    add_app_commands();
}

void Bridge::add_shell_command(std::string name, ShellCommand command) {
    shell_commands_.insert_or_assign(std::move(name), std::move(command));
}

void Bridge::add_page_script(std::string_view script) {
    page_scripts_ += script;
    page_scripts_ += '\n';
}

void Bridge::attach(WebKitWebView* view) {
    view_ = view;
    auto* manager = webkit_web_view_get_user_content_manager(view);

    // Folders travel as wire paths, so a name that is not UTF-8 reaches the scan intact.
    nlohmann::json folders = nlohmann::json::array();
    for (const auto& folder : initial_folders_) folders.push_back(to_wire_path(folder));
    const nlohmann::json boot{{"token", token_}, {"initialFolders", std::move(folders)}};
    // The boot object is JSON; pass it as a string literal and parse it in the page, so no byte of
    // a folder name can end the script early.
    const std::string source = fmt::format("{}(JSON.parse({}));\n{}", bridge_script,
                                           js_string_literal(boot.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace)),
                                           page_scripts_);
    g_autoptr(WebKitUserScript) script =
        webkit_user_script_new(source.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                               WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
    webkit_user_content_manager_add_script(manager, script);

    const std::string name(message_handler_name);
    webkit_user_content_manager_register_script_message_handler_with_reply(manager, name.c_str(), nullptr);
    const std::string signal = "script-message-with-reply-received::" + name;
    g_signal_connect(manager, signal.c_str(), G_CALLBACK(on_message), this);

    g_signal_connect(view, "load-changed",
                     G_CALLBACK(+[](WebKitWebView*, WebKitLoadEvent event, gpointer self) {
                         if (event != WEBKIT_LOAD_COMMITTED) return;
                         auto* bridge = static_cast<Bridge*>(self);
                         bridge->listeners_.clear();
                         // The new document has none of the values sent to the old one.
                         const std::lock_guard lock(bridge->large_mutex_);
                         bridge->last_large_ = nullptr;
                     }),
                     this);
}

bool Bridge::showing_our_page() const {
    const char* uri = view_ != nullptr ? webkit_web_view_get_uri(view_) : nullptr;
    return uri != nullptr && origin_of(uri) == page_origin_;
}

gboolean Bridge::on_message(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply,
                            gpointer self) {
    static_cast<Bridge*>(self)->take_call(value, reply);
    return TRUE;
}

void Bridge::take_call(JSCValue* value, WebKitScriptMessageReply* reply) {
    auto pending = std::make_shared<PendingReply>(reply, jsc_value_get_context(value));

    if (!showing_our_page()) {
        const char* uri = view_ != nullptr ? webkit_web_view_get_uri(view_) : nullptr;
        log::warn(log::target::lib, "Refused a command call from {}", uri != nullptr ? uri : "an unknown page");
        pending->send(rejected("Command calls are accepted only from the application's page"));
        return;
    }

    nlohmann::json message;
    if (jsc_value_is_string(value)) {
        g_chars text(jsc_value_to_string(value));
        message = nlohmann::json::parse(text.get(), nullptr, false);
    }
    if (!message.is_object() || !message.contains("token") || message["token"] != token_ ||
        !message.contains("command") || !message["command"].is_string()) {
        log::warn(log::target::lib, "Refused a command call that did not come from the page bridge");
        pending->send(rejected("Command calls are accepted only from the application's page"));
        return;
    }

    const std::string command = message["command"].get<std::string>();
    const nlohmann::json args = message.contains("args") && !message["args"].is_null() ? message["args"]
                                                                                         : nlohmann::json::object();
    switch (app::route_call(context_.permissions, context_.window.label, command)) {
        case app::Route::DeniedByAcl:
            pending->send(rejected(app::command_not_allowed(command)));
            return;
        case app::Route::Shell: {
            auto it = shell_commands_.find(command);
            if (it == shell_commands_.end()) {
                pending->send(rejected(app::command_not_found(command)));
                return;
            }
            it->second(args, completion_for(std::move(pending)));
            return;
        }
        case app::Route::Program:
            if (!handler_ || !handler_(command, args, completion_for(pending))) {
                pending->send(rejected(app::command_not_found(command)));
            }
            return;
    }
}

void Bridge::emit(std::string_view event, std::string payload_json) {
    if (payload_json.size() <= json_part_size) {
        post_to_main(
            [this, event = std::string(event), payload = std::move(payload_json)] { deliver(event, payload); });
        return;
    }
    const auto cutting = std::chrono::steady_clock::now();
    auto value = std::make_shared<LargeValue>(++next_large_id_, std::move(payload_json));
    log::debug(log::target::lib, "{} of {} bytes cut into {} parts in {} ms", event, value->text.size(),
               value->parts.size(), milliseconds_since(cutting));
    std::shared_ptr<LargeValue> previous;
    {
        const std::lock_guard lock(large_mutex_);
        previous = std::exchange(last_large_, value);
    }
    // No reply can name the previous one any more: the page may let it go.
    if (previous) {
        post_to_main([this, id = previous->id] { call_page(view_, "window.__pairwickLarge.release(id)", id, {}); });
    }
    post_to_main([this, event = std::string(event), value = std::move(value)] { deliver_large(event, value); });
}

void Bridge::deliver(const std::string& event, const std::string& payload_json) {
    auto it = listeners_.find(event);
    if (it == listeners_.end() || it->second.empty() || !showing_our_page()) return;
    const auto script = js_call(event_entry, {event, payload_json});
    webkit_web_view_evaluate_javascript(view_, script.c_str(), static_cast<gssize>(script.size()), nullptr, nullptr,
                                        nullptr, nullptr, nullptr);
}

void Bridge::deliver_large(const std::string& event, const std::shared_ptr<LargeValue>& value) {
    auto it = listeners_.find(event);
    if (it == listeners_.end() || it->second.empty() || !showing_our_page()) return;
    send_parts(value, event.c_str());
}

// The parts go a couple at a time, the next when the page has run one: queued all at once, they
// would run back to back and keep the page from drawing until the last.
struct Bridge::PartsDelivery {
    static constexpr int ahead = 3;

    std::shared_ptr<LargeValue> value;
    std::string event;  // "" when the value is no event's
    std::chrono::steady_clock::time_point started = std::chrono::steady_clock::now();
    std::size_t next = 0;
    int in_flight = 0;
    bool ended = false;
    bool failed = false;

    void send_more(WebKitWebView* view) {
        while (!ended && !failed && in_flight < ahead) {
            const auto& parts = value->parts;
            if (next == 0) {
                call_page(view, "window.__pairwickLarge.begin(id, text)", value->id, {{"text", parts[0].text}}, taken,
                          this);
            } else if (next < parts.size()) {
                call_page(view, "window.__pairwickLarge.append(id, path, text)", value->id,
                          {{"path", parts[next].path}, {"text", parts[next].text}}, taken, this);
            } else {
                call_page(view, "window.__pairwickLarge.end(id, event)", value->id, {{"event", event}}, taken, this);
                ended = true;
            }
            ++next;
            ++in_flight;
        }
    }

    static void taken(GObject* source, GAsyncResult* result, gpointer data) {
        auto* delivery = static_cast<PartsDelivery*>(data);
        g_error_holder error;
        g_object_ptr<JSCValue> answer(
            webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(source), result, error.out()));
        --delivery->in_flight;
        // The page went away (or the view with it): the rest has nowhere to go.
        if (error) delivery->failed = true;
        delivery->send_more(WEBKIT_WEB_VIEW(source));
        if (delivery->in_flight == 0 && (delivery->ended || delivery->failed)) {
            log::debug(log::target::lib, "{} parts of value {} taken by the page in {} ms", delivery->value->parts.size(),
                       delivery->value->id, milliseconds_since(delivery->started));
            std::vector<JsonPart>().swap(delivery->value->parts);
            delete delivery;
        }
    }
};

void Bridge::send_parts(const std::shared_ptr<LargeValue>& value, const char* event) {
    value->delivered = true;
    (new PartsDelivery{value, event != nullptr ? event : ""})->send_more(view_);
}

namespace {

// Reads a required key the way the program's commands do, with the same texts.
template <class T>
std::optional<T> read_arg(const nlohmann::json& args, std::string_view command, const char* key, Completion& done,
                          const char* expected) {
    if (!args.is_object() || !args.contains(key)) {
        done(rejected(fmt::format("command {} missing required key {}", command, key)));
        return std::nullopt;
    }
    try {
        return args.at(key).get<T>();
    } catch (const nlohmann::json::exception&) {
        done(rejected(fmt::format("invalid args `{}` for command `{}`: {}", key, command, expected)));
        return std::nullopt;
    }
}

}  // namespace

void Bridge::add_event_commands() {
    add_shell_command("plugin:event|listen", [this](const nlohmann::json& args, Completion done) {
        const auto event = read_arg<std::string>(args, "listen", "event", done, "expected a string");
        if (!event) return;
        const auto id = ++next_listener_;
        listeners_[*event].insert(id);
        done(resolved(id));
    });
    add_shell_command("plugin:event|unlisten", [this](const nlohmann::json& args, Completion done) {
        const auto event = read_arg<std::string>(args, "unlisten", "event", done, "expected a string");
        if (!event) return;
        const auto id = read_arg<std::uint64_t>(args, "unlisten", "eventId", done, "expected an integer");
        if (!id) return;
        if (auto it = listeners_.find(*event); it != listeners_.end()) it->second.erase(*id);
        done(resolved(nullptr));
    });
}

void Bridge::add_app_commands() {
    add_shell_command("plugin:app|name", [this](const nlohmann::json&, Completion done) {
        done(resolved(context_.package.product_name));
    });
    add_shell_command("plugin:app|version", [this](const nlohmann::json&, Completion done) {
        done(resolved(context_.package.version));
    });
    add_shell_command("plugin:app|identifier", [this](const nlohmann::json&, Completion done) {
        done(resolved(context_.package.identifier));
    });
}

}  // namespace pairwick::shell
