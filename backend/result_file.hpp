// Reading a saved scan result back: the JSON that pairwick-cli --json prints and the window's
// Export writes. Only the records are taken from it; every action still compares each file
// with the disk (identity, size, time, bytes) before it touches it, so a stale entry is refused.
#pragma once

#include <string>
#include <string_view>
#include <variant>

#include <nlohmann/json.hpp>

#include "records.hpp"

namespace pairwick {

// A decoded result, or why the text is not one (a short text for people).
using ResultOrProblem = std::variant<ScanResult, std::string>;

// The result a JSON value holds. Required: `duplicateGroups`, each group with `hash`, `size` and
// `files`, each file with `path` and `size`. `modified` (decimal text or null), `rawPath`,
// `location`, `identity` ("DEV:INO"), `errors`, the totals and `roots` are taken when present;
// a missing total is counted from the groups. Groups of fewer than two files are dropped.
[[nodiscard]] ResultOrProblem decode_result(const nlohmann::json& value);

// The same from a JSON text.
[[nodiscard]] ResultOrProblem decode_result_text(std::string_view text);

// The same from a file, which must be a regular file of at most `limit` bytes.
inline constexpr std::uint64_t RESULT_FILE_LIMIT = std::uint64_t{4} << 30;
[[nodiscard]] ResultOrProblem read_result_file(const std::string& path, std::uint64_t limit = RESULT_FILE_LIMIT);

}  // namespace pairwick
