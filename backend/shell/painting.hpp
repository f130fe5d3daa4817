// How the web view paints.
#pragma once

#include <filesystem>

namespace pairwick::shell {

// Without a GPU (no DRM render node: a virtual machine, a remote session, a virtual display),
// Mesa renders in software, and WebKit's GPU painting then spends most of a core compiling and
// running shaders on the CPU, next to a scan that hashes on every core. There the web view paints
// on the CPU instead, as WebKit's own setting for it asks. A value of the user's own is kept.
// `dri` is where render nodes appear. Call before any thread starts: it sets an environment
// variable, which the web process inherits.
void paint_on_cpu_without_gpu(const std::filesystem::path& dri = "/dev/dri");

}  // namespace pairwick::shell
