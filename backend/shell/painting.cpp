/*
 * Chooses CPU painting through an environment variable when the device directory lists no render
 * node and the variable is unset.
 */
#include "painting.hpp"

#include <cstdlib>
#include <string_view>
#include <system_error>

namespace pairwick::shell {

namespace {

constexpr const char* CPU_RENDERING = "WEBKIT_SKIA_ENABLE_CPU_RENDERING";

bool has_render_node(const std::filesystem::path& dri) {
    std::error_code error;
    // A missing or unreadable directory sets the error, which ends the loop and counts as no
    // render node.
    for (std::filesystem::directory_iterator it(dri, error), end; !error && it != end; it.increment(error)) {
        if (std::string_view(it->path().filename().native()).starts_with("renderD")) return true;
    }
    return false;
}

}  // namespace

void paint_on_cpu_without_gpu(const std::filesystem::path& dri) {
    if (std::getenv(CPU_RENDERING) != nullptr || has_render_node(dri)) return;
    ::setenv(CPU_RENDERING, "1", 0);
}

}  // namespace pairwick::shell
