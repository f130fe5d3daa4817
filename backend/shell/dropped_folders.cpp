#include "dropped_folders.hpp"

#include <algorithm>

#include <gio/gio.h>
#include <nlohmann/json.hpp>

#include "handles.hpp"
#include "wire_path.hpp"

namespace pairwick::shell {

DroppedFolders sort_dropped_uris(const std::vector<std::string>& uris) {
    DroppedFolders drop;
    for (const auto& uri : uris) {
        // Only file: URIs name something on this machine; g_file_get_path also undoes the
        // %-escapes, so a name that is not UTF-8 comes back as its bytes.
        g_chars path;
        if (g_str_has_prefix(uri.c_str(), "file:")) {
            g_object_ptr<GFile> file(g_file_new_for_uri(uri.c_str()));
            path.reset(g_file_get_path(file.get()));
        }
        if (!path || !g_file_test(path.get(), G_FILE_TEST_IS_DIR)) {
            ++drop.ignored;
            continue;
        }
        std::string folder(path.get());
        if (std::find(drop.folders.begin(), drop.folders.end(), folder) == drop.folders.end()) {
            drop.folders.push_back(std::move(folder));
        }
    }
    return drop;
}

std::string folders_dropped_json(const DroppedFolders& drop) {
    nlohmann::json folders = nlohmann::json::array();
    for (const auto& folder : drop.folders) folders.push_back(to_wire_path(folder));
    return nlohmann::json{{"folders", std::move(folders)}, {"ignored", drop.ignored}}.dump();
}

}  // namespace pairwick::shell
