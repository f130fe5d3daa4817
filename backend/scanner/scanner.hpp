// Turns a scan request into the list of files found, and groups files by size.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "app_error.hpp"
#include "records.hpp"
#include "scan_options.hpp"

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
};

// Fails only with PathNotFound for the first root whose metadata cannot be read.
[[nodiscard]] Result<ScanFilesOutput> scan_files(const ScanOptions& options);

using SizeGroups = std::unordered_map<std::uint64_t, std::vector<FileInfo>>;

// Keeps only sizes shared by two or more files; each list in input order.
[[nodiscard]] SizeGroups group_by_size(std::vector<FileInfo> files);

}  // namespace pairwick
