/*
 * Finds the embedded file that answers a request path, unpacks it and names its MIME type. Lookup
 * is a binary search over the sorted set, and resolving a request tries several spellings of the
 * path through that same search before it falls back to the entry document. Unpacking and typing
 * work on the result and keep no state.
 */
#include "assets.hpp"

#include <algorithm>
#include <array>
#include <cctype>
#include <utility>

#include <brotli/decode.h>

namespace pairwick::shell {

// Relies on the set being sorted by path; unsorted entries could be missed. The pointer refers to
// the array behind the span, so it is valid only as long as that array.
const EmbeddedAsset* AssetSet::find(std::string_view path) const {
    auto it = std::lower_bound(assets_.begin(), assets_.end(), path,
                               [](const EmbeddedAsset& a, std::string_view p) { return a.path < p; });
    return it != assets_.end() && it->path == path ? &*it : nullptr;
}

const EmbeddedAsset* AssetSet::resolve(std::string_view request_path) const {
    std::string path(request_path.empty() ? "/" : request_path);
    // Stored paths are absolute, so "docs" is looked up as "/docs". The path is never empty here,
    // which front() and back() need.
    if (path.front() != '/') path.insert(path.begin(), '/');
    if (const auto* hit = find(path)) return hit;
    if (const auto* hit = find(path + ".html")) return hit;
    // "/docs/" and "/docs" both mean "/docs/index.html".
    if (path.back() == '/') path.pop_back();
    // For "/" the slash has just been removed, so this looks up "/index.html".
    if (const auto* hit = find(path + "/index.html")) return hit;
    return find(entry_document);
}

std::optional<std::string> decompress(const EmbeddedAsset& asset) {
    std::string out(asset.original_size, '\0');
    // Goes in as the room available and comes back as the bytes produced; a stream that yields
    // fewer than recorded is rejected as well.
    std::size_t written = out.size();
    const auto result = BrotliDecoderDecompress(asset.size, asset.data, &written,
                                                reinterpret_cast<std::uint8_t*>(out.data()));
    if (result != BROTLI_DECODER_RESULT_SUCCESS || written != asset.original_size) return std::nullopt;
    return out;
}

std::string_view mime_type_for(std::string_view path) {
    // Static, so the returned views stay valid after the call.
    static constexpr std::array<std::pair<std::string_view, std::string_view>, 22> types{{
        {"html", "text/html"},
        {"htm", "text/html"},
        {"js", "text/javascript"},
        {"mjs", "text/javascript"},
        {"css", "text/css"},
        {"json", "application/json"},
        {"map", "application/json"},
        {"webmanifest", "application/manifest+json"},
        {"svg", "image/svg+xml"},
        {"png", "image/png"},
        {"jpg", "image/jpeg"},
        {"jpeg", "image/jpeg"},
        {"gif", "image/gif"},
        {"webp", "image/webp"},
        {"avif", "image/avif"},
        {"ico", "image/x-icon"},
        {"woff", "font/woff"},
        {"woff2", "font/woff2"},
        {"ttf", "font/ttf"},
        {"otf", "font/otf"},
        {"wasm", "application/wasm"},
        {"txt", "text/plain"},
    }};
    // The folder part is cut off first, so the dot in "/v1.2/readme" is not taken for an
    // extension. Only the last dot counts: "app.js.map" is typed by "map".
    const auto slash = path.rfind('/');
    const auto name = slash == std::string_view::npos ? path : path.substr(slash + 1);
    const auto dot = name.rfind('.');
    if (dot == std::string_view::npos) return "application/octet-stream";
    std::string ext(name.substr(dot + 1));
    std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return std::tolower(c); });
    for (const auto& [extension, type] : types) {
        if (extension == ext) return type;
    }
    return "application/octet-stream";
}

}  // namespace pairwick::shell
