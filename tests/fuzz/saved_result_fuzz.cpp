// Any bytes as a saved report for pairwick-cli --from. Reading must never throw or crash; a
// refusal names what did not fit; what is read comes back the same through its own JSON form.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include <nlohmann/json.hpp>

#include "commands/saved_result.hpp"
#include "records.hpp"

namespace {

void check(bool condition) {
    if (!condition) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto parsed = nlohmann::json::parse(data, data + size, nullptr, false);
    if (parsed.is_discarded()) return 0;
    const auto decoded = pairwick::decode_scan_result(parsed);
    if (!decoded.ok()) {
        check(!decoded.error().empty());
        return 0;
    }
    const auto written = pairwick::to_json(decoded.value());
    const auto again = pairwick::decode_scan_result(written);
    check(again.ok());
    check(pairwick::to_json(again.value()) == written);
    return 0;
}
