// Any bytes as the PAIRWICK_LOG filter: parsing (the regex part compiled included) must never
// crash or throw, and logging through whatever directives it installs must still work. Lines
// are written only when there is no regex part: std::regex backtracks, so a hostile pattern
// such as "D*****3" takes exponential time on any message, a cost the person setting the
// variable chooses, not a fault this target looks for.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "log.hpp"

namespace lg = pairwick::log;

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    lg::set_sink([](std::string_view) {});
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view filter(reinterpret_cast<const char*>(data), size);
    lg::init(filter, lg::ColorChoice::Never);
    const bool has_regex = filter.find('/') != std::string_view::npos;
    for (const std::string_view target : {lg::target::lib, lg::target::commands, lg::target::scanner,
                                          lg::target::hasher, lg::target::duplicates}) {
        for (const auto level : {lg::Level::Error, lg::Level::Warn, lg::Level::Info, lg::Level::Debug, lg::Level::Trace}) {
            if (lg::enabled(level, target) && !has_regex) lg::write(level, target, "Deleted: /tmp/a b\nc");
        }
    }
    return 0;
}
