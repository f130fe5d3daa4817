// Folders that are whole copies of other folders, found from the duplicate groups.
//
// A folder is a copy of another when both hold the same files at any depth: the same relative
// paths with the same digests, and nothing else. Only folders inside the scanned roots count (a
// root's parent holds files the scan never saw). Two steps:
//   tally_folders: while the walk's list is still whole, how many files each folder holds.
//   find_folder_copies: after grouping, the folders all of whose files are in groups, with an
//   order-free signature of their (relative path, digest) pairs; folders of equal file count,
//   bytes and signature are compared exactly, file by file, before they are reported.
// Only the outermost copies are reported: a folder inside a reported copy is covered by it. The
// original of each set is the folder the walk met first that is not itself inside a copy.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "records.hpp"

namespace pairwick {

struct FolderTally {
    struct Folder {
        std::uint64_t files = 0;  // at any depth, as the walk listed them
        std::uint64_t order = 0;  // when the walk first listed a file beneath it
    };
    struct Hash {
        using is_transparent = void;
        std::size_t operator()(std::string_view text) const noexcept { return std::hash<std::string_view>{}(text); }
    };
    std::vector<std::string> roots;  // the operating system's bytes, without a trailing "/"
    std::unordered_map<std::string, Folder, Hash, std::equal_to<>> folders;
};

// `os_roots`: the roots as the operating system's bytes.
[[nodiscard]] FolderTally tally_folders(const std::vector<FileInfo>& walked, const std::vector<std::string>& os_roots);

// Largest copies first (bytes, then files, then path).
[[nodiscard]] std::vector<FolderCopy> find_folder_copies(const std::vector<DuplicateGroup>& groups,
                                                         const FolderTally& tally);

}  // namespace pairwick
