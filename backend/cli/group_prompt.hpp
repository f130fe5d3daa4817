// The question -d asks for each group, as fdupes and jdupes ask it: the files numbered from 1,
// then "Set 2 of 14, preserve files [1 - 3, all, q]: ". The answer names the files that stay:
// numbers and ranges ("1 3", "1,3", "2-4"), "all" to keep every file, "q" to stop there.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "records.hpp"

namespace pairwick::cli {

struct StopAsking {};
struct InvalidAnswer {
    std::string message;
};
// A flag per file: true for each file that stays.
using PreserveAnswer = std::variant<std::vector<bool>, StopAsking, InvalidAnswer>;

// The numbered files and the question, ending in ": ". `number` counts from 1.
[[nodiscard]] std::string group_question(const DuplicateGroup& group, std::size_t number, std::size_t count);

// Reads an answer for a group of `files` files. An empty answer, a number out of range or a
// choice that keeps no copy outside a trash or a snapshot is invalid and asked again.
[[nodiscard]] PreserveAnswer parse_preserve_answer(std::string_view answer, const DuplicateGroup& group);

}  // namespace pairwick::cli
