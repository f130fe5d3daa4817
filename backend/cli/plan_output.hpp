// A dry run's plan as records for scripts: what each file of each group would become.
//   --json: {"dryRun":true,"action":"delete","wouldActOn":1,"bytes":14,"files":[
//            {"group":1,"path":"/a/x","action":"keep"},
//            {"group":1,"path":"/b/x","action":"delete","kept":"/a/x"},
//            {"group":1,"path":"/c/e","action":"skip","reason":"empty file"}]}
//           ("rawPath" and "keptRawPath" beside a name that is not UTF-8, as in a scan result)
//   --csv:  group,action,size,path,kept,reason,rawPath
//   -0:     the paths that would be acted on, each ended by a NUL
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "cli/cleanup.hpp"

namespace pairwick::cli {

[[nodiscard]] std::string plan_json(std::string_view action, const std::vector<PlannedFile>& files);
[[nodiscard]] std::string plan_csv(const std::vector<PlannedFile>& files);
[[nodiscard]] std::string plan_print0(const std::vector<PlannedFile>& files);

}  // namespace pairwick::cli
