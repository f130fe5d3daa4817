// Every test tree, and the home whose trash the deletion tests fill, lives under one temporary
// root on the same file system. HOME and XDG_DATA_HOME must be set before GIO first reads them
// (it caches the user data folder), so this happens before any test runs.
#include <cstdlib>
#include <string>

#include <gtest/gtest.h>

#include "support.hpp"

namespace pairwick::testing {

namespace {
fs::path root;
}

const fs::path& test_root() { return root; }

}  // namespace pairwick::testing

// GLib 2.74 leaks two small strings in g_file_trash when the final rename fails (the
// undeletable-file test); keep sanitizer builds about our own leaks. GLib has no frame
// pointers, so only the slow unwinder sees the libgio frame the suppression names.
extern "C" const char* __lsan_default_suppressions() { return "leak:libgio-2.0.so\n"; }
extern "C" const char* __asan_default_options() { return "fast_unwind_on_malloc=0"; }

int main(int argc, char** argv) {
    namespace fs = std::filesystem;
    std::string pattern = (fs::temp_directory_path() / "pairwick-commands-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) return 1;
    pairwick::testing::root = pattern;
    const auto home = pairwick::testing::root / "home";
    fs::create_directories(home / ".local" / "share");
    setenv("HOME", home.c_str(), 1);
    setenv("XDG_DATA_HOME", (home / ".local" / "share").c_str(), 1);
    setenv("GIO_USE_VFS", "local", 1);  // no desktop daemons: plain local files only

    ::testing::InitGoogleTest(&argc, argv);
    const int status = RUN_ALL_TESTS();
    std::error_code ignored;
    fs::remove_all(pairwick::testing::root, ignored);
    return status;
}
