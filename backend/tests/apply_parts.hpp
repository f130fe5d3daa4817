// What the page does with the parts of a large value: the root, then each part's items appended
// to the array its path names. Shared by the tests of the two ways parts are made.
#pragma once

#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "result_parts.hpp"

namespace pairwick::testing {

inline nlohmann::json apply_parts(const std::vector<JsonPart>& parts) {
    using nlohmann::json;
    EXPECT_FALSE(parts.empty());
    if (parts.empty()) return nullptr;
    EXPECT_TRUE(parts.front().path.empty());
    json value = json::parse(parts.front().text);
    for (std::size_t i = 1; i < parts.size(); ++i) {
        json* target = &value;
        for (const auto& key : json::parse(parts[i].path)) {
            target = key.is_string() ? &target->at(key.get<std::string>()) : &target->at(key.get<std::size_t>());
        }
        EXPECT_TRUE(target->is_array()) << parts[i].path;
        for (auto& item : json::parse(parts[i].text)) target->push_back(std::move(item));
    }
    return value;
}

}  // namespace pairwick::testing
