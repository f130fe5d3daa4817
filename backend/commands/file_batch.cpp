#include "commands/file_batch.hpp"

#include "actions/reach.hpp"
#include "scanner/utf8.hpp"
#include "wire_path.hpp"

namespace pairwick {

std::string loggable(const std::string& wire_path) {
    const auto os_path = from_wire_path(wire_path);
    return os_path ? utf8_lossy(*os_path) : utf8_lossy(wire_path);
}

actions::ProtectedFolders protected_folders_of(const std::vector<std::string>& wire_paths) {
    std::vector<std::string> folders;
    for (const auto& folder : wire_paths) {
        if (auto os_folder = from_wire_path(folder)) folders.push_back(std::move(*os_folder));
    }
    return actions::ProtectedFolders(folders);
}

actions::ScanRecord scan_record_of(const std::string& os_path, const ShownFile& shown,
                                   std::optional<std::string> os_keep, const std::vector<ScannedRoot>& roots) {
    actions::ScanRecord record{shown.size, shown.modified, std::move(os_keep), shown.identity, shown.keep_identity};
    if (const auto* root = actions::root_holding(os_path, roots)) {
        record.root = root->path;
        record.root_identity = root->identity;
    }
    if (record.keep) {
        if (const auto* root = actions::root_holding(*record.keep, roots)) {
            record.keep_root = root->path;
            record.keep_root_identity = root->identity;
        }
    }
    return record;
}

}  // namespace pairwick
