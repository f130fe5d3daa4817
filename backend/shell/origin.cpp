/*
 * Reduces an address to its lower-case origin, and tells by scheme which addresses go to another
 * program.
 */
#include "origin.hpp"

#include <fmt/format.h>
#include <glib.h>

#include "handles.hpp"

namespace pairwick::shell {

std::optional<std::string> origin_of(std::string_view uri) {
    const std::string text(uri);
    GUri* parsed = g_uri_parse(text.c_str(), G_URI_FLAGS_NONE, nullptr);
    if (parsed == nullptr) return std::nullopt;
    std::optional<std::string> origin;
    const char* host = g_uri_get_host(parsed);
    if (host != nullptr && *host != '\0') {
        g_chars scheme(g_ascii_strdown(g_uri_get_scheme(parsed), -1));
        g_chars lower_host(g_ascii_strdown(host, -1));
        const int port = g_uri_get_port(parsed);
        // GLib reports a missing port as -1. An explicit port is kept even when it is the scheme's
        // default, so an https address with :443 and one without give different origins.
        origin = port > 0 ? fmt::format("{}://{}:{}", scheme.get(), lower_host.get(), port)
                          : fmt::format("{}://{}", scheme.get(), lower_host.get());
    }
    g_uri_unref(parsed);
    return origin;
}

bool is_external_scheme(std::string_view uri) {
    const auto colon = uri.find(':');
    if (colon == std::string_view::npos) return false;
    // The length is passed because the view need not end in a null byte.
    g_chars scheme(g_ascii_strdown(uri.data(), static_cast<gssize>(colon)));
    const std::string_view s(scheme.get());
    return s == "http" || s == "https" || s == "mailto" || s == "tel";
}

}  // namespace pairwick::shell
