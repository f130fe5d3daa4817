/*
 * Runs turn_compositing_off against made-up device directories and settings of two WebKit
 * environment variables, and compares its answer with the expected one. The directories hold empty
 * ordinary files, so the decision rests on names, not on real devices.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "compositing.hpp"

namespace pairwick::shell {
namespace {

// Null means unset, which differs from an empty value.
void set_variable(const char* name, const char* value) {
    if (value != nullptr) {
        ::setenv(name, value, 1);
    } else {
        ::unsetenv(name);
    }
}

// Compositing goes off only where no render node exists, and never over the user's own choice.
TEST(Compositing, OffOnlyWithoutARenderNodeAndWithoutTheUsersChoice) {
    // The process id keeps test processes that run at the same time out of each other's tree.
    const auto root = std::filesystem::temp_directory_path() / ("pairwick-dri-" + std::to_string(::getpid()));
    std::filesystem::create_directories(root / "gpu");
    std::filesystem::create_directories(root / "none");
    std::ofstream(root / "gpu" / "card0");
    std::ofstream(root / "gpu" / "renderD128");
    std::ofstream(root / "none" / "card0");

    struct Case {
        const char* dri;
        const char* force;
        const char* disable;
        bool off;
    };
    // A missing directory counts as having no render node. Setting the disable variable to "0" is
    // still a choice by the user, so the answer is false.
    for (const Case& c : {Case{"none", nullptr, nullptr, true}, Case{"missing", nullptr, nullptr, true},
                          Case{"gpu", nullptr, nullptr, false}, Case{"none", "1", nullptr, false},
                          Case{"none", nullptr, "0", false}}) {
        // Both variables are set anew for each case, so nothing carries over from the one before.
        set_variable("WEBKIT_FORCE_COMPOSITING_MODE", c.force);
        set_variable("WEBKIT_DISABLE_COMPOSITING_MODE", c.disable);
        EXPECT_EQ(turn_compositing_off(root / c.dri), c.off)
            << c.dri << (c.force ? " forced" : "") << (c.disable ? " disabled" : "");
    }
    ::unsetenv("WEBKIT_FORCE_COMPOSITING_MODE");
    ::unsetenv("WEBKIT_DISABLE_COMPOSITING_MODE");
    std::filesystem::remove_all(root);
}

}  // namespace
}  // namespace pairwick::shell
