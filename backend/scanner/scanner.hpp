// Turns a scan request into the list of files found, and groups files by size.
#pragma once

#include <sys/stat.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "app_error.hpp"
#include "records.hpp"
#include "scan_options.hpp"
#include "scanner/walk_count.hpp"

namespace pairwick {

// Lower-cases with the full Unicode mapping, then strips every leading '.'.
[[nodiscard]] std::string normalize_extension(std::string_view extension);

class FileFilter {
public:
    explicit FileFilter(std::optional<std::uint64_t> min_size = std::nullopt) : min_size_(min_size) {}

    // An empty list clears the set.
    FileFilter& with_include_extensions(std::vector<std::string> extensions);
    FileFilter& with_exclude_extensions(std::vector<std::string> extensions);

    [[nodiscard]] bool matches(std::string_view path, std::uint64_t size) const;

private:
    std::optional<std::uint64_t> min_size_;
    std::optional<std::unordered_set<std::string>> include_;
    std::optional<std::unordered_set<std::string>> exclude_;
};

struct ScanFilesOutput {
    std::vector<FileInfo> files;
    std::vector<ScanErrorEntry> errors;
    std::vector<ScannedRoot> roots;  // in the order given
};

// Told, on the walking thread, of each file as it joins the list: files[position] is the new one,
// and `metadata` what the walk read of it.
using FileListed =
    std::function<void(const std::vector<FileInfo>& files, std::size_t position, const struct stat& metadata)>;

// Fails only with PathNotFound for the first root whose metadata cannot be read. `count`, when
// given, is kept up to date with every file and folder met, for a progress report while walking.
[[nodiscard]] Result<ScanFilesOutput> scan_files(const ScanOptions& options, const FileListed& on_listed = {},
                                                 WalkCount* count = nullptr);

using SizeGroups = std::unordered_map<std::uint64_t, std::vector<FileInfo>>;

// Keeps only sizes shared by two or more files; each list in input order. Unfollowed links are
// left out, here and in sized_candidates.
[[nodiscard]] SizeGroups group_by_size(std::vector<FileInfo> files);

// The files whose size another file shares, in the order of group_by_size's groups one after
// another, with each one's position in the list given.
struct Candidates {
    std::vector<FileInfo> files;
    std::vector<std::uint32_t> positions;
};
[[nodiscard]] Candidates sized_candidates(std::vector<FileInfo> files);

}  // namespace pairwick
