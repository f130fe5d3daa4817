/*
 * Answers the page's requests on a custom URI scheme, from embedded assets or from the
 * thumbnailer. Registration hands WebKit a small record of where both are found, and every request
 * comes to one function with it. That function checks the host and splits off the picture path;
 * assets are unpacked and answered at once, while pictures are answered later on the main thread,
 * by the outcome or by a timeout. Successful answers of both kinds share one set of headers, the
 * content security policy among them.
 */
#include "webkit_scheme.hpp"

#include <memory>
#include <string>

#include <libsoup/soup.h>

#include "glib_post.hpp"
#include "handles.hpp"
#include "log.hpp"

namespace pairwick::shell {

namespace {

// A picture not ready by then is given up: the page shows the file without it.
constexpr guint thumbnail_timeout_ms = 10000;

// Borrowed pointers: the record owns neither object, and a null `thumbnails` means that picture
// requests fail.
struct SchemeData {
    const AssetSet* assets;
    Thumbnailer* thumbnails;
};

void fail(WebKitURISchemeRequest* request, const char* message) {
    g_autoptr(GError) error = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, message);
    webkit_uri_scheme_request_finish_error(request, error);
}

void respond(WebKitURISchemeRequest* request, std::string body, const std::string& mime) {
    // Read before the move below, which leaves `body` without a dependable size.
    const auto size = static_cast<gint64>(body.size());
    auto* held = new std::string(std::move(body));
    // GBytes does not copy the text but refers to the string on the heap. The stream keeps its own
    // reference, so the string is deleted once the last reader lets go, which can be well after
    // this function returns.
    g_autoptr(GBytes) bytes = g_bytes_new_with_free_func(held->data(), held->size(),
                                                         [](gpointer p) { delete static_cast<std::string*>(p); }, held);
    g_autoptr(GInputStream) stream = g_memory_input_stream_new_from_bytes(bytes);
    g_autoptr(WebKitURISchemeResponse) response = webkit_uri_scheme_response_new(stream, size);
    webkit_uri_scheme_response_set_content_type(response, mime.c_str());
    webkit_uri_scheme_response_set_status(response, 200, "OK");
    SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
    soup_message_headers_append(headers, "Content-Type", mime.c_str());
    soup_message_headers_append(headers, "Cache-Control", "no-cache");
    soup_message_headers_append(headers, "Content-Security-Policy", PAGE_CONTENT_SECURITY_POLICY);
    webkit_uri_scheme_response_set_http_headers(response, headers);  // takes the headers
    webkit_uri_scheme_request_finish_with_response(request, response);
}

// Main thread only: whichever comes first, the picture or the timeout, answers.
struct PendingPicture {
    // An owned reference, because the answer comes after the scheme callback has returned.
    g_object_ptr<WebKitURISchemeRequest> request;
    bool answered = false;
    // The id of the GLib source, or 0 once the timeout has run and there is nothing left to
    // remove.
    guint timeout = 0;
};

// The request is answered once, though two events race for it. The timeout and the thumbnailer's
// callback each hold a shared pointer to the same record; the first to run sets `answered`, and
// the later one sees it and does nothing. The record and its request go when both holders are
// gone.
void serve_thumbnail(WebKitURISchemeRequest* request, Thumbnailer& thumbnails, const char* query) {
    auto parsed = parse_thumbnail_query(query != nullptr ? query : "");
    if (!parsed) {
        fail(request, "Not found");
        return;
    }
    auto pending = std::make_shared<PendingPicture>();
    pending->request = g_object_ptr<WebKitURISchemeRequest>::ref(request);
    pending->timeout = g_timeout_add_full(
        G_PRIORITY_DEFAULT, thumbnail_timeout_ms,
        [](gpointer data) -> gboolean {
            auto& waiting = **static_cast<std::shared_ptr<PendingPicture>*>(data);
            // Returning G_SOURCE_REMOVE ends this source, so its id is cleared first; otherwise
            // the picture's side could try to remove a source that no longer exists.
            waiting.timeout = 0;
            if (!waiting.answered) {
                waiting.answered = true;
                fail(waiting.request.get(), "The picture took too long");
            }
            return G_SOURCE_REMOVE;
        },
        new std::shared_ptr<PendingPicture>(pending),
        [](gpointer data) { delete static_cast<std::shared_ptr<PendingPicture>*>(data); });
    thumbnails.request(std::move(*parsed), [pending](Thumbnailer::Outcome outcome) {
        // Posting brings the outcome to the main thread, where the record may be touched without a
        // lock, whichever thread delivers it. The inner lambda is mutable so that the picture's
        // bytes can be moved out instead of copied.
        post_to_main([pending, outcome = std::move(outcome)]() mutable {
            if (pending->answered) return;
            pending->answered = true;
            // Removing the source also runs its destroy function, which deletes the timeout's
            // shared pointer; the one captured here keeps the record alive for the answer below.
            if (pending->timeout != 0) g_source_remove(pending->timeout);
            if (outcome.answer == Thumbnailer::Answer::Png) respond(pending->request.get(), std::move(outcome.png), "image/png");
            else fail(pending->request.get(), outcome.answer == Thumbnailer::Answer::Refused ? "Refused" : "No picture");
        });
    });
}

void serve(WebKitURISchemeRequest* request, gpointer data) {
    const auto& scheme = *static_cast<const SchemeData*>(data);
    const auto& assets = *scheme.assets;
    const char* uri = webkit_uri_scheme_request_get_uri(request);
    GUri* parsed = g_uri_parse(uri, G_URI_FLAGS_ENCODED_QUERY, nullptr);
    const bool ours = parsed != nullptr && g_uri_get_host(parsed) != nullptr &&
                      g_ascii_strcasecmp(g_uri_get_host(parsed), "localhost") == 0;
    // The path arrives percent-encoded; assets are keyed by their plain names.
    g_chars path(ours ? g_uri_unescape_string(g_uri_get_path(parsed), nullptr) : nullptr);
    // Copied, because the query belongs to `parsed`, which is released on the next line.
    g_chars query(ours && g_uri_get_query(parsed) != nullptr ? g_strdup(g_uri_get_query(parsed)) : nullptr);
    if (parsed != nullptr) g_uri_unref(parsed);
    // An address that does not parse, one with no host or a foreign host, and a path that cannot
    // be unescaped all end here.
    if (!ours || !path) {
        fail(request, "Not found");
        return;
    }
    if (path.get() == thumbnail_path) {
        if (scheme.thumbnails == nullptr) fail(request, "Not found");
        else serve_thumbnail(request, *scheme.thumbnails, query.get());
        return;
    }

    const EmbeddedAsset* asset = assets.resolve(path.get());
    // Empty both for an unknown path and for an asset that does not unpack, so the two share one
    // log line and one answer.
    auto bytes = asset != nullptr ? decompress(*asset) : std::nullopt;
    if (!bytes) {
        log::error(log::target::lib, "The page asset for {} is missing or damaged", path.get());
        fail(request, "Not found");
        return;
    }

    // The type follows the asset's own path, so it fits the bytes sent even where the requested
    // path differs.
    respond(request, std::move(*bytes), std::string(mime_type_for(asset->path)));
}

}  // namespace

void register_asset_scheme(WebKitWebContext* context, const char* scheme, const AssetSet& assets,
                           Thumbnailer* thumbnails) {
    // WebKit owns the record from here and deletes it through the function given last. It holds
    // the address of `assets`, not a copy, so the set must outlive the registration.
    webkit_web_context_register_uri_scheme(context, scheme, serve, new SchemeData{&assets, thumbnails},
                                           [](gpointer data) { delete static_cast<SchemeData*>(data); });
    auto* security = webkit_web_context_get_security_manager(context);
    webkit_security_manager_register_uri_scheme_as_secure(security, scheme);
    webkit_security_manager_register_uri_scheme_as_cors_enabled(security, scheme);
}

}  // namespace pairwick::shell
