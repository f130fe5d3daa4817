/*
 * Removes the user's fingerprint cache and logs the outcome; on failure errno is read straight
 * after the removal, before the logging, which could change it.
 */
#include "commands/cache_command.hpp"

#include <cerrno>
#include <cstring>

#include <fmt/format.h>

#include "cache/fingerprint_cache.hpp"
#include "log.hpp"

namespace pairwick {

std::optional<std::string> clear_fingerprint_cache() {
    if (cache::clear_user_cache()) {
        log::info(log::target::commands, "Fingerprint cache cleared");
        return std::nullopt;
    }
    auto reason = fmt::format("The fingerprint cache could not be removed: {}", std::strerror(errno));
    log::warn(log::target::commands, "{}", reason);
    return reason;
}

}  // namespace pairwick
