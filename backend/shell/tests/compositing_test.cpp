#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

#include "compositing.hpp"

namespace pairwick::shell {
namespace {

// Sets a variable for one scope and puts back what was there.
class ScopedVariable {
public:
    ScopedVariable(const char* name, const char* value) : name_(name) {
        if (const char* old = std::getenv(name)) saved_ = old;
        if (value != nullptr) {
            ::setenv(name, value, 1);
        } else {
            ::unsetenv(name);
        }
    }
    ~ScopedVariable() {
        if (saved_) {
            ::setenv(name_, saved_->c_str(), 1);
        } else {
            ::unsetenv(name_);
        }
    }
    ScopedVariable(const ScopedVariable&) = delete;
    ScopedVariable& operator=(const ScopedVariable&) = delete;

private:
    const char* name_;
    std::optional<std::string> saved_;
};

// Compositing goes off only where no render node exists, and never over the user's own choice.
TEST(Compositing, OffOnlyWithoutARenderNodeAndWithoutTheUsersChoice) {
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
    for (const Case& c : {Case{"none", nullptr, nullptr, true}, Case{"missing", nullptr, nullptr, true},
                          Case{"gpu", nullptr, nullptr, false}, Case{"none", "1", nullptr, false},
                          Case{"none", nullptr, "0", false}}) {
        const ScopedVariable force("WEBKIT_FORCE_COMPOSITING_MODE", c.force);
        const ScopedVariable disable("WEBKIT_DISABLE_COMPOSITING_MODE", c.disable);
        EXPECT_EQ(turn_compositing_off(root / c.dri), c.off)
            << c.dri << (c.force ? " forced" : "") << (c.disable ? " disabled" : "");
    }
    std::filesystem::remove_all(root);
}

}  // namespace
}  // namespace pairwick::shell
