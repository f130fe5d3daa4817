// The page's files, compressed into the binary at build time and served from our own origin.
#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace pairwick::shell {

struct EmbeddedAsset {
    std::string_view path;  // absolute, "/index.html"
    const unsigned char* data = nullptr;  // Brotli stream
    std::size_t size = 0;
    std::size_t original_size = 0;
    // "'sha256-<base64>'" for scripts, empty otherwise. No content policy uses it today.
    std::string_view script_hash;
};

inline constexpr std::string_view entry_document = "/index.html";

class AssetSet {
public:
    // `assets` sorted by path (the generator writes them so).
    explicit AssetSet(std::span<const EmbeddedAsset> assets) : assets_(assets) {}

    [[nodiscard]] const EmbeddedAsset* find(std::string_view path) const;
    // The asset that answers a request: the path itself, then with ".html" appended, then with
    // "/index.html" appended, and last the entry document. Null only when the set has no entry.
    [[nodiscard]] const EmbeddedAsset* resolve(std::string_view request_path) const;
    [[nodiscard]] std::span<const EmbeddedAsset> all() const { return assets_; }

private:
    std::span<const EmbeddedAsset> assets_;
};

// The asset's bytes, or none when the stored stream is damaged.
[[nodiscard]] std::optional<std::string> decompress(const EmbeddedAsset& asset);

// Sent with every asset of the page: scripts, styles, fonts and images from the page's own origin
// only, nothing inline, nothing evaluated from text, no plugins, frames or forms. The bridge
// script comes from the shell, not from the page, and is not subject to it.
inline constexpr const char* PAGE_CONTENT_SECURITY_POLICY =
    "default-src 'none'; script-src 'self'; style-src 'self'; font-src 'self'; img-src 'self'; "
    "connect-src 'self'; base-uri 'none'; form-action 'none'; frame-ancestors 'none'";

// MIME type from the file extension (case-insensitive); "application/octet-stream" when unknown.
[[nodiscard]] std::string_view mime_type_for(std::string_view path);

// The set compiled into this program (generated from the page build).
[[nodiscard]] AssetSet page_assets();

}  // namespace pairwick::shell
