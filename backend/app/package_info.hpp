// Who we are: the one place for the product's name, version and identifiers.
#pragma once

#include <string_view>

namespace pairwick::app {

struct PackageInfo {
    std::string_view product_name;
    std::string_view version;
    std::string_view identifier;  // reverse-domain: program class, desktop file and data folder names
    std::string_view package_name;
    std::string_view description;
};

inline constexpr PackageInfo package_info{
    .product_name = "Pairwick",
    .version = "0.1.7",
    .identifier = "org.pairwick.Pairwick",
    .package_name = "pairwick",
    .description = "A fast, efficient desktop app for detecting and removing duplicate files",
};

}  // namespace pairwick::app
