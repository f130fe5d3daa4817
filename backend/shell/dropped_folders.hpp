// What a drop from the file manager brings: the URIs of its items, sorted into the local folders
// to add to the folder list and a count of everything else (files, remote or non-file items).
#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace pairwick::shell {

struct DroppedFolders {
    std::vector<std::string> folders;  // file-system paths, in the order dropped, each once
    std::size_t ignored = 0;
};

// A link to a folder counts as a folder, as a root given as a link is walked.
[[nodiscard]] DroppedFolders sort_dropped_uris(const std::vector<std::string>& uris);

// The `folders_dropped` event's payload: {"folders":[wire paths],"ignored":N}.
[[nodiscard]] std::string folders_dropped_json(const DroppedFolders& drop);

}  // namespace pairwick::shell
