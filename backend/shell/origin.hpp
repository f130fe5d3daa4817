// Origins ("scheme://host[:port]") of the addresses the web view visits.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace pairwick::shell {

// The origin of an absolute URI, lower-cased; none for URIs without a host (about:, data:, ...).
[[nodiscard]] std::optional<std::string> origin_of(std::string_view uri);

// Schemes that leave the application for the system's default handler.
[[nodiscard]] bool is_external_scheme(std::string_view uri);

}  // namespace pairwick::shell
