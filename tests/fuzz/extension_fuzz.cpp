// Any bytes as an extension list entry and as a path: normalize_extension yields valid UTF-8
// without a leading dot and is stable when applied again; a file named with that extension
// passes an include filter of it and fails an exclude filter of it.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "scanner/scanner.hpp"
#include "scanner/utf8.hpp"

namespace {

void check(bool condition) {
    if (!condition) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);

    const std::string normal = pairwick::normalize_extension(text);
    check(pairwick::utf8_valid(normal));
    check(normal.empty() || normal.front() != '.');
    check(pairwick::normalize_extension(normal) == normal);

    pairwick::FileFilter include;
    include.with_include_extensions({text});
    pairwick::FileFilter exclude;
    exclude.with_exclude_extensions({text});
    // The same bytes as a whole path must not trouble the extension test either.
    (void)include.matches(text, size);
    (void)exclude.matches(text, size);

    if (pairwick::utf8_valid(text) && text.find_first_of("./") == std::string::npos) {
        const std::string path = "folder/name." + text;
        check(include.matches(path, 0));
        check(!exclude.matches(path, 0));
    }
    return 0;
}
