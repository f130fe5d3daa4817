/*
 * Decides whether to switch compositing off, from the user's environment variables first and the
 * machine's render nodes second.
 */
#include "compositing.hpp"

#include <cstdlib>
#include <string_view>
#include <system_error>

namespace pairwick::shell {

namespace {

bool has_render_node(const std::filesystem::path& dri) {
    std::error_code error;
    // A missing or unreadable directory ends the loop without throwing and counts as no render
    // node.
    for (std::filesystem::directory_iterator it(dri, error), end; !error && it != end; it.increment(error)) {
        if (std::string_view(it->path().filename().native()).starts_with("renderD")) return true;
    }
    return false;
}

}  // namespace

bool turn_compositing_off(const std::filesystem::path& dri) {
    if (std::getenv("WEBKIT_FORCE_COMPOSITING_MODE") != nullptr ||
        std::getenv("WEBKIT_DISABLE_COMPOSITING_MODE") != nullptr) {
        return false;
    }
    return !has_render_node(dri);
}

}  // namespace pairwick::shell
