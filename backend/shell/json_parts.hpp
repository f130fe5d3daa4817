// A large JSON text cut into parts that the page parses one at a time, each in a task of its own,
// so a result of hundreds of thousands of files never holds the page's thread for long.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "result_parts.hpp"

namespace pairwick::shell {

using pairwick::JsonPart;

// The parts of `json`, a JSON text, in the order they must be applied: applying them in turn
// rebuilds the same value. An array whose text is longer than `part_size` comes as parts of
// about that size; an array inside one of its items that is itself that long follows in parts
// of its own, right after the part holding the item. A text whose structure cannot be read
// (unbalanced brackets, an unterminated string) comes whole, as the root.
[[nodiscard]] std::vector<JsonPart> split_json(std::string_view json, std::size_t part_size);

}  // namespace pairwick::shell
