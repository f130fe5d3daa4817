// Folders a cleanup left empty, and their removal to the trash.
//
// Right after delete_files, each folder that held a deleted file and is now empty was emptied by
// it; so is a folder above one that now holds nothing but such folders. Only folders inside a
// scanned root, never a root itself (without a scan's roots, none). They are remembered (path and identity) for as long as the program runs;
// remove_empty_folders takes only remembered folders, and moves one only while it is still the
// same folder (device and inode) and still empty, checked through its parent's descriptor at the
// last moment, innermost first so a folder emptied of emptied folders can follow them.
#pragma once

#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include "commands/contract.hpp"
#include "commands/file_batch.hpp"
#include "file_identity.hpp"

namespace pairwick {

namespace command {
inline constexpr std::string_view remove_empty_folders = "remove_empty_folders";
}  // namespace command

inline constexpr std::string_view NOT_EMPTIED = "Not a folder this cleanup left empty";
inline constexpr std::string_view NO_LONGER_EMPTY = "No longer empty";
inline constexpr std::string_view NOT_THE_SAME_FOLDER = "No longer the folder the cleanup left empty";

struct EmptiedFolder {
    std::string os_path;
    FileIdentity identity;
};

// The folders now empty because `deleted` (the operating system's bytes) went, innermost first,
// among the folders inside `os_roots`.
[[nodiscard]] std::vector<EmptiedFolder> folders_left_empty(const std::vector<std::string>& deleted,
                                                            const std::vector<std::string>& os_roots);

class EmptiedFolders {
public:
    // Any thread.
    void remember(const std::vector<EmptiedFolder>& folders);
    [[nodiscard]] std::optional<FileIdentity> identity_of(const std::string& os_path) const;
    void forget(const std::string& os_path);

private:
    mutable std::mutex mutex_;
    std::unordered_map<std::string, FileIdentity> folders_;
};

struct RemoveFoldersResult {
    std::vector<std::string> removed;  // as requested
    std::vector<DeleteFailure> failed;
    // Each removed folder and the item it became in the trash, outermost first: the order in
    // which restore_files puts them back.
    std::vector<TrashedEntry> trashed;
};

// {"folders": [wire paths]}.
[[nodiscard]] Decoded<std::vector<std::string>> decode_remove_empty_folders_args(const nlohmann::json& args);

[[nodiscard]] RemoveFoldersResult remove_empty_folders(std::vector<std::string> folders, EmptiedFolders& emptied,
                                                       const BatchProgress& progress = {});

// {"removed": [...], "failed": [{path, reason}], "trashed": [{path, entry}]}
[[nodiscard]] Json to_json(const RemoveFoldersResult& result);

}  // namespace pairwick
