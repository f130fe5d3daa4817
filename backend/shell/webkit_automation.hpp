// Lets WebKitWebDriver drive the real window (tests only, behind --automation).
#pragma once

#include <webkit2/webkit2.h>

#include "app/package_info.hpp"

namespace pairwick::shell {

// The driver's session gets `view`, which must have been created controlled by automation.
void allow_automation(WebKitWebContext* context, WebKitWebView* view, const app::PackageInfo& package);

}  // namespace pairwick::shell
