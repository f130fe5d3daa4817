#include "webkit_scheme.hpp"

#include <string>

#include <libsoup/soup.h>

#include "handles.hpp"
#include "log.hpp"

namespace pairwick::shell {

namespace {

void fail(WebKitURISchemeRequest* request, const char* message) {
    g_autoptr(GError) error = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, message);
    webkit_uri_scheme_request_finish_error(request, error);
}

void serve(WebKitURISchemeRequest* request, gpointer data) {
    const auto& assets = *static_cast<const AssetSet*>(data);
    const char* uri = webkit_uri_scheme_request_get_uri(request);
    GUri* parsed = g_uri_parse(uri, G_URI_FLAGS_NONE, nullptr);
    const bool ours = parsed != nullptr && g_uri_get_host(parsed) != nullptr &&
                      g_ascii_strcasecmp(g_uri_get_host(parsed), "localhost") == 0;
    // The path arrives percent-encoded; assets are keyed by their plain names.
    g_chars path(ours ? g_uri_unescape_string(g_uri_get_path(parsed), nullptr) : nullptr);
    if (parsed != nullptr) g_uri_unref(parsed);
    if (!ours || !path) {
        fail(request, "Not found");
        return;
    }

    const EmbeddedAsset* asset = assets.resolve(path.get());
    auto bytes = asset != nullptr ? decompress(*asset) : std::nullopt;
    if (!bytes) {
        log::error(log::target::lib, "The page asset for {} is missing or damaged", path.get());
        fail(request, "Not found");
        return;
    }

    const auto size = static_cast<gint64>(bytes->size());
    auto* held = new std::string(std::move(*bytes));
    g_autoptr(GBytes) body = g_bytes_new_with_free_func(held->data(), held->size(),
                                                        [](gpointer p) { delete static_cast<std::string*>(p); }, held);
    g_autoptr(GInputStream) stream = g_memory_input_stream_new_from_bytes(body);
    g_autoptr(WebKitURISchemeResponse) response = webkit_uri_scheme_response_new(stream, size);
    const std::string mime(mime_type_for(asset->path));
    webkit_uri_scheme_response_set_content_type(response, mime.c_str());
    webkit_uri_scheme_response_set_status(response, 200, "OK");
    SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
    soup_message_headers_append(headers, "Content-Type", mime.c_str());
    soup_message_headers_append(headers, "Cache-Control", "no-cache");
    soup_message_headers_append(headers, "Content-Security-Policy", PAGE_CONTENT_SECURITY_POLICY);
    webkit_uri_scheme_response_set_http_headers(response, headers);  // takes the headers
    webkit_uri_scheme_request_finish_with_response(request, response);
}

}  // namespace

void register_asset_scheme(WebKitWebContext* context, const char* scheme, const AssetSet& assets) {
    webkit_web_context_register_uri_scheme(context, scheme, serve, const_cast<AssetSet*>(&assets), nullptr);
    auto* security = webkit_web_context_get_security_manager(context);
    webkit_security_manager_register_uri_scheme_as_secure(security, scheme);
    webkit_security_manager_register_uri_scheme_as_cors_enabled(security, scheme);
}

}  // namespace pairwick::shell
