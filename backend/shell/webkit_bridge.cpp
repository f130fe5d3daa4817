// Calls arrive as script messages with a reply. A call is taken only when the web view shows our
// own origin and the message carries the token that only our injected script knows (other
// frames cannot read it); anything else is refused and logged. Replies and events are posted to
// the main loop, so any thread may settle a call or emit.
//
// A value longer than one part is handed to the page one call per part, so the page parses it a
// piece at a time and stays responsive. A scan's result is written as parts on the scan's thread
// and each part is sent as soon as it is written, so the page parses the first parts while the
// rest is written; the reply of start_scan, which resolves with that same result, names it
// instead of sending it again. Other large values (a large reply) are cut into parts on the
// thread that settles them.
#include "webkit_bridge.hpp"

#include <chrono>
#include <deque>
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

// A string argument for the page; GVariant strings must be valid UTF-8 and never null (an empty
// view may hold no pointer at all, and g_strndup makes null of that).
GVariant* string_variant(std::string_view text) {
    if (text.empty()) return g_variant_new_string("");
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
        if (settlement.repeats != 0) {
            post_to_main([pending = std::move(pending), ok = settlement.ok, id = settlement.repeats] {
                pending->send_large(ok, id);
            });
            return;
        }
        if (settlement.json.size() <= json_part_size) {
            post_to_main(
                [pending = std::move(pending), settlement = std::move(settlement)] { pending->send(settlement); });
            return;
        }
        const auto id = ++next_large_id_;
        auto parts = split_json(settlement.json, json_part_size);
        post_to_main([this, pending = std::move(pending), ok = settlement.ok, id, parts = std::move(parts)]() mutable {
            send_parts(id, std::move(parts), "");
            pending->send_large(ok, id);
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
                         // The rest of a value sent to the old document has nowhere to go.
                         bridge->last_event_value_ = 0;
                         std::erase_if(bridge->deliveries_, [](auto& entry) {
                             entry.second->failed = true;
                             return entry.second->in_flight == 0;
                         });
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
    const auto id = ++next_large_id_;
    auto parts = split_json(payload_json, json_part_size);
    post_to_main([this, id, event = std::string(event), parts = std::move(parts)]() mutable {
        if (!listened(event) || !showing_our_page()) return;
        send_parts(id, std::move(parts), std::move(event));
    });
}

std::uint64_t Bridge::emit_result(std::string_view event, const ScanResult& result) {
    if (approximate_json_size(result) <= json_part_size) {
        emit(event, to_json_text(result));
        return 0;
    }
    // Sent whether or not the page listens: the reply takes it from the page.
    const auto id = ++next_large_id_;
    const auto started = std::chrono::steady_clock::now();
    post_to_main([this, id, event = std::string(event)]() mutable { start_delivery(id, std::move(event)); });
    std::size_t parts = 0;
    std::size_t bytes = 0;
    write_result_parts(result, json_part_size, [&](JsonPart part) {
        ++parts;
        bytes += part.text.size();
        post_to_main([this, id, part = std::move(part)]() mutable { add_part(id, std::move(part)); });
    });
    post_to_main([this, id] { finish_delivery(id); });
    log::debug(log::target::lib, "Result of {} bytes written in {} ms, in {} parts sent as they were written", bytes,
               milliseconds_since(started), parts);
    return id;
}

bool Bridge::listened(std::string_view event) const {
    auto it = listeners_.find(event);
    return it != listeners_.end() && !it->second.empty();
}

void Bridge::deliver(const std::string& event, const std::string& payload_json) {
    if (!listened(event) || !showing_our_page()) return;
    const auto script = js_call(event_entry, {event, payload_json});
    webkit_web_view_evaluate_javascript(view_, script.c_str(), static_cast<gssize>(script.size()), nullptr, nullptr,
                                        nullptr, nullptr, nullptr);
}

// The parts go a few at a time, the next when the page has run one: queued all at once, they
// would run back to back and keep the page from drawing until the last.
struct Bridge::PartsDelivery {
    // Six rather than three: at 200,000 groups the page then waits about 100 ms less for parts,
    // and each part is still a task of its own.
    static constexpr int ahead = 6;

    Bridge& bridge;
    std::uint64_t id;
    std::string event;
    std::deque<JsonPart> waiting;
    std::chrono::steady_clock::time_point started = std::chrono::steady_clock::now();
    std::size_t sent = 0;
    int in_flight = 0;
    bool complete = false;  // every part is in `waiting` or sent
    bool ended = false;
    bool failed = false;
};

Bridge::~Bridge() = default;

void Bridge::start_delivery(std::uint64_t id, std::string event) {
    // No reply can name the previous event value any more: the page may let it go.
    if (last_event_value_ != 0 && !event.empty()) {
        call_page(view_, "window.__pairwickLarge.release(id)", last_event_value_, {});
    }
    if (!event.empty()) last_event_value_ = id;
    auto delivery = std::make_unique<PartsDelivery>(PartsDelivery{*this, id, std::move(event), {}});
    // Values are only for our page.
    delivery->failed = !showing_our_page();
    deliveries_.emplace(id, std::move(delivery));
}

void Bridge::add_part(std::uint64_t id, JsonPart part) {
    auto it = deliveries_.find(id);
    if (it == deliveries_.end() || it->second->failed) return;
    it->second->waiting.push_back(std::move(part));
    send_more(*it->second);
}

void Bridge::finish_delivery(std::uint64_t id) {
    auto it = deliveries_.find(id);
    if (it == deliveries_.end()) return;
    it->second->complete = true;
    send_more(*it->second);
    if (it->second->in_flight == 0) deliveries_.erase(it);  // failed before anything was sent
}

void Bridge::send_parts(std::uint64_t id, std::vector<JsonPart> parts, std::string event) {
    start_delivery(id, std::move(event));
    for (auto& part : parts) add_part(id, std::move(part));
    finish_delivery(id);
}

void Bridge::send_more(PartsDelivery& delivery) {
    while (!delivery.ended && !delivery.failed && delivery.in_flight < PartsDelivery::ahead) {
        if (!delivery.waiting.empty()) {
            const JsonPart part = std::move(delivery.waiting.front());
            delivery.waiting.pop_front();
            if (delivery.sent == 0) {
                call_page(view_, "window.__pairwickLarge.begin(id, text)", delivery.id, {{"text", part.text}},
                          part_taken, &delivery);
            } else {
                call_page(view_, "window.__pairwickLarge.append(id, path, text)", delivery.id,
                          {{"path", part.path}, {"text", part.text}}, part_taken, &delivery);
            }
            ++delivery.sent;
        } else if (delivery.complete) {
            // Delivered as the event only when the page listens for it by now.
            call_page(view_, "window.__pairwickLarge.end(id, event)", delivery.id,
                      {{"event", listened(delivery.event) ? std::string_view(delivery.event) : std::string_view()}},
                      part_taken, &delivery);
            delivery.ended = true;
        } else {
            return;  // the next part is still being written
        }
        ++delivery.in_flight;
    }
}

void Bridge::part_taken(GObject* source, GAsyncResult* result, gpointer data) {
    auto& delivery = *static_cast<PartsDelivery*>(data);
    g_error_holder error;
    g_object_ptr<JSCValue> answer(
        webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(source), result, error.out()));
    --delivery.in_flight;
    // The page went away (or the view with it): the rest has nowhere to go.
    if (error) delivery.failed = true;
    Bridge& bridge = delivery.bridge;
    bridge.send_more(delivery);
    if (delivery.in_flight == 0 && (delivery.ended || delivery.failed)) {
        log::debug(log::target::lib, "{} parts of value {} taken by the page in {} ms", delivery.sent, delivery.id,
                   milliseconds_since(delivery.started));
        bridge.deliveries_.erase(delivery.id);
    }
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
