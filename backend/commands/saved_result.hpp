// A scan result read back from its JSON form (pairwick-cli --json, or the window's JSON export),
// so a cleanup can start from it instead of a new scan. Nothing in it is trusted: every action
// compares each file with what the result says of it (size, time, identity when known, bytes)
// before touching it, exactly as after a scan.
#pragma once

#include <nlohmann/json.hpp>

#include "commands/contract.hpp"
#include "records.hpp"

namespace pairwick {

// Reads what to_json(ScanResult) writes; keys added since (`identity` of a file, `roots`) are
// read when present, unknown keys are ignored. `errors` and the totals may be missing. The
// message names the first value that does not fit, e.g. "duplicateGroups[2].files[0].size:
// invalid type: string \"12\", expected u64".
[[nodiscard]] Decoded<ScanResult> decode_scan_result(const nlohmann::json& value);

}  // namespace pairwick
