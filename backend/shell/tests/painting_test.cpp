/*
 * Checks that paint_on_cpu_without_gpu sets its environment variable to "1" only when the given
 * directory has no render node and the user has not set it. The result is read back from the
 * environment, and the value found at the start is restored at the end.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

#include "painting.hpp"

namespace pairwick::shell {
namespace {

constexpr const char* VARIABLE = "WEBKIT_SKIA_ENABLE_CPU_RENDERING";

// Copies the value, because the pointer from getenv may become invalid when the variable is
// changed; nullopt means unset.
std::optional<std::string> variable() {
    const char* value = std::getenv(VARIABLE);
    return value ? std::optional<std::string>(value) : std::nullopt;
}

// CPU painting is asked for only where no render node exists, and never over the user's setting.
TEST(Painting, OnTheCpuOnlyWithoutARenderNode) {
    const auto saved = variable();
    const auto root = std::filesystem::temp_directory_path() / ("pairwick-dri-" + std::to_string(::getpid()));
    std::filesystem::create_directories(root / "gpu");
    std::filesystem::create_directories(root / "none");
    std::ofstream(root / "gpu" / "card0");
    std::ofstream(root / "gpu" / "renderD128");
    std::ofstream(root / "none" / "card0");

    struct Case {
        std::filesystem::path dri;
        const char* before;
        std::optional<std::string> after;
    };
    // In the last case there is no render node, but the user's "0" must survive.
    for (const Case& c : {Case{root / "none", nullptr, "1"}, Case{root / "missing", nullptr, "1"},
                          Case{root / "gpu", nullptr, std::nullopt}, Case{root / "none", "0", "0"}}) {
        if (c.before) {
            ::setenv(VARIABLE, c.before, 1);
        } else {
            ::unsetenv(VARIABLE);
        }
        paint_on_cpu_without_gpu(c.dri);
        EXPECT_EQ(variable(), c.after) << c.dri;
    }

    // Restores the unset state as well as a value, so later tests in this process see the original
    // environment.
    if (saved) {
        ::setenv(VARIABLE, saved->c_str(), 1);
    } else {
        ::unsetenv(VARIABLE);
    }
    std::filesystem::remove_all(root);
}

}  // namespace
}  // namespace pairwick::shell
