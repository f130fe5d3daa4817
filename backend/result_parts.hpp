// A scan result written as parts that a reader applies one at a time, so a result of hundreds of
// thousands of files can travel and be parsed in pieces while the rest is still being written.
#pragma once

#include <cstddef>
#include <functional>
#include <string>

#include "records.hpp"

namespace pairwick {

struct JsonPart {
    // Empty for the first part, the root value. Otherwise a JSON array naming the array the items
    // go to, from the root: ["duplicateGroups",17,"files"].
    std::string path;
    // The first part: the root value with its large arrays written empty. Every later part: a JSON
    // array of items to append, in order, to the array at `path`.
    std::string text;
};

// About how long to_json_text(result) is, without writing it: enough to choose between sending
// the text whole and sending it in parts.
[[nodiscard]] std::size_t approximate_json_size(const ScanResult& result);

// Writes the value of to_json_text(result) as parts of about `part_size` bytes, handing each to
// `take` as soon as it is complete: the root with both lists empty, then the groups in order
// (a group whose files are longer than a part is followed by parts of its own files before
// the next group), then the problems.
void write_result_parts(const ScanResult& result, std::size_t part_size, const std::function<void(JsonPart)>& take);

}  // namespace pairwick
