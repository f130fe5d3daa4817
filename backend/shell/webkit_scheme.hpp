// The page's own origin: a custom URI scheme serving the embedded asset set.
#pragma once

#include <webkit2/webkit2.h>

#include "shell/assets.hpp"

namespace pairwick::shell {

// Registers `scheme` on `context`, secure and CORS-enabled so module scripts and dynamic
// import() load from it. Requests for hosts other than "localhost" fail.
void register_asset_scheme(WebKitWebContext* context, const char* scheme, const AssetSet& assets);

}  // namespace pairwick::shell
