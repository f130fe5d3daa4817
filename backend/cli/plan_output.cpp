/*
 * Turns a dry run's planned files into text for scripts: a compact JSON object, a CSV table or a
 * NUL-ended path list. Each function walks the plan once in the order given and returns the whole
 * text, leaving the writing to its caller. The JSON totals and the NUL list use the same test for
 * a file that would be acted on, so the two agree.
 */
#include "cli/plan_output.hpp"

#include <fmt/format.h>

#include "cli/terminal_output.hpp"
#include "wire_path.hpp"

namespace pairwick::cli {

namespace {

// The pointer decides, not the action's name: a file without a kept counterpart adds nothing to
// the totals.
bool acted_on(const PlannedFile& file) { return file.kept != nullptr; }

}  // namespace

std::string plan_json(std::string_view action, const std::vector<PlannedFile>& files) {
    Json records = Json::array();
    std::uint64_t count = 0;
    std::uint64_t bytes = 0;
    for (const auto& planned : files) {
        Json record = {{"group", planned.group}, {"path", planned.file->path}, {"action", planned.action}};
        if (planned.file->os_path_bytes) record["rawPath"] = to_wire_path(*planned.file->os_path_bytes);
        if (planned.kept != nullptr) {
            record["kept"] = planned.kept->path;
            if (planned.kept->os_path_bytes) record["keptRawPath"] = to_wire_path(*planned.kept->os_path_bytes);
        }
        if (!planned.reason.empty()) record["reason"] = planned.reason;
        records.push_back(std::move(record));
        if (acted_on(planned)) {
            ++count;
            bytes += planned.file->size;
        }
    }
    return dump_compact(
        Json{{"dryRun", true}, {"action", action}, {"wouldActOn", count}, {"bytes", bytes}, {"files", std::move(records)}});
}

std::string plan_csv(const std::vector<PlannedFile>& files) {
    std::string out = "group,action,size,path,kept,reason,rawPath\n";
    for (const auto& planned : files) {
        out += fmt::format("{},{},{},{},{},{},{}\n", planned.group, planned.action, planned.file->size,
                           csv_field(planned.file->path), planned.kept != nullptr ? csv_field(planned.kept->path) : std::string(),
                           planned.reason,
                           planned.file->os_path_bytes ? csv_field(to_wire_path(*planned.file->os_path_bytes)) : std::string());
    }
    return out;
}

std::string plan_print0(const std::vector<PlannedFile>& files) {
    std::string out;
    for (const auto& planned : files) {
        if (!acted_on(planned)) continue;
        // A path may hold a newline but no NUL, so the real bytes can go out unescaped.
        out += planned.file->os_path();
        out += '\0';
    }
    return out;
}

}  // namespace pairwick::cli
