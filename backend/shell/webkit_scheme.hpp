// The page's own origin: a custom URI scheme serving the embedded asset set.
#pragma once

#include <webkit2/webkit2.h>

#include "shell/assets.hpp"
#include "shell/thumbnails.hpp"

namespace pairwick::shell {

// Registers `scheme` on `context`, secure and CORS-enabled so module scripts and dynamic
// import() load from it. Requests for hosts other than "localhost" fail. With `thumbnails`,
// /.thumbnail answers with a picture of a file of the current result (see thumbnails.hpp), or
// fails; it is never answered with a page asset. Both live as long as the process.
void register_asset_scheme(WebKitWebContext* context, const char* scheme, const AssetSet& assets,
                           Thumbnailer* thumbnails = nullptr);

}  // namespace pairwick::shell
