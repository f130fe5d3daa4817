// Whether the web view composites its layers.
#pragma once

#include <filesystem>

namespace pairwick::shell {

// True on a machine without a GPU (no DRM render node: a virtual machine, a remote session, a
// virtual display), unless the user has chosen with WEBKIT_FORCE_COMPOSITING_MODE or
// WEBKIT_DISABLE_COMPOSITING_MODE. There Mesa composites in software, and WebKit redraws the
// whole window for every frame of an animation such as the scan's progress bar: most of a core,
// beside a scan that hashes on every core. Without compositing only what changed is painted, and
// the page looks and moves the same. `dri` is where render nodes appear.
[[nodiscard]] bool turn_compositing_off(const std::filesystem::path& dri = "/dev/dri");

}  // namespace pairwick::shell
