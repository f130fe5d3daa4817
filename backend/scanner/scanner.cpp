// The directory scan: checks every root, walks each in turn with the filter, and records each
// file once. A file met again (hard link, overlapping roots, a second link to it) keeps its
// first path, except that a path without a followed link on the way wins over one with a link,
// whichever came first: counting it twice would report space that deleting cannot free, and
// an action reaches a file by its own path only.
#include "scanner/scanner.hpp"

#include <sys/stat.h>

#include <algorithm>
#include <limits>
#include <unordered_map>
#include <unordered_set>

#include "log.hpp"
#include "scanner/mounted_files.hpp"
#include "scanner/posix_walker.hpp"
#include "scanner/utf8.hpp"
#include "wire_path.hpp"

namespace pairwick {
namespace {

std::optional<std::unordered_set<std::string>> normalized_set(const std::vector<std::string>& extensions) {
    if (extensions.empty()) return std::nullopt;
    std::unordered_set<std::string> set;
    for (const auto& extension : extensions) set.insert(normalize_extension(extension));
    return set;
}

// The lower-cased extension of the path's last component; none for ".gitignore", "..", "README"
// and for an extension that is not valid UTF-8.
std::optional<std::string> lowercase_extension(std::string_view path) {
    while (path.size() > 1 && path.back() == '/') path.remove_suffix(1);
    const auto slash = path.rfind('/');
    const std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
    if (name == ".." || name == ".") return std::nullopt;
    const auto dot = name.rfind('.');
    if (dot == std::string_view::npos || dot == 0) return std::nullopt;
    const std::string_view extension = name.substr(dot + 1);
    if (!utf8_valid(extension)) return std::nullopt;
    return utf8_lowercase(extension);
}

struct FileKey {
    std::uint64_t device;
    std::uint64_t inode;
    bool operator==(const FileKey&) const = default;
};

struct FileKeyHash {
    std::size_t operator()(const FileKey& key) const noexcept {
        return std::hash<std::uint64_t>{}(key.inode * 0x9e3779b97f4a7c15ULL ^ key.device);
    }
};

// Where a listed file sits in the list, and whether the name it is listed under goes through a link.
struct ListedAt {
    std::size_t position;
    bool through_link;
};

void name_file(FileInfo& file, const WalkEntry& entry) {
    if (entry.valid_utf8) {
        file.path = entry.os_path;
        file.os_path_bytes = nullptr;
    } else {
        file.path = utf8_lossy(entry.os_path);
        file.os_path_bytes = RawName(std::string(entry.os_path));
    }
}

std::optional<std::uint64_t> seconds_since_1970(const struct stat& st) {
    // A time before 1970 has negative seconds (and a positive nanosecond part): absent.
    if (st.st_mtim.tv_sec < 0) return std::nullopt;
    return static_cast<std::uint64_t>(st.st_mtim.tv_sec);
}

}  // namespace

std::string normalize_extension(std::string_view extension) {
    std::string lower = utf8_lowercase(extension);
    const auto first = lower.find_first_not_of('.');
    return first == std::string::npos ? std::string() : lower.substr(first);
}

FileFilter& FileFilter::with_include_extensions(std::vector<std::string> extensions) {
    include_ = normalized_set(extensions);
    return *this;
}

FileFilter& FileFilter::with_exclude_extensions(std::vector<std::string> extensions) {
    exclude_ = normalized_set(extensions);
    return *this;
}

bool FileFilter::matches(std::string_view path, std::uint64_t size) const {
    if (min_size_ && size < *min_size_) return false;
    if (!include_ && !exclude_) return true;
    const std::optional<std::string> extension = lowercase_extension(path);
    if (exclude_ && extension && exclude_->contains(*extension)) return false;
    if (!include_) return true;
    return include_->contains(extension.value_or(std::string()));
}

Result<ScanFilesOutput> scan_files(const ScanOptions& options, const FileListed& on_listed, WalkCount* count) {
    // Roots come as wire paths: a folder whose name is not valid UTF-8 comes escaped.
    // Each root is resolved once, here: what it was then is what an action later checks it by.
    std::vector<std::string> roots;
    ScanFilesOutput output;
    roots.reserve(options.root_paths.size());
    output.roots.reserve(options.root_paths.size());
    for (const auto& root : options.root_paths) {
        auto os_root = from_wire_path(root);
        struct stat st {};
        if (!os_root || ::stat(os_root->c_str(), &st) != 0) return AppError::path_not_found(root);
        output.roots.push_back(ScannedRoot{*os_root, identity_of(st)});
        roots.push_back(std::move(*os_root));
    }

    FileFilter filter(options.min_file_size);
    if (options.include_extensions) filter.with_include_extensions(*options.include_extensions);
    if (options.exclude_extensions) filter.with_exclude_extensions(*options.exclude_extensions);

    // One file on disk is listed once, at the first name met. Folders are walked once, so with
    // folder roots and links not followed a second name is a hard link (looked up by its link
    // count) or a file bind-mounted over another name, which has one link: where such a mount
    // lies inside a root, every file is looked up.
    bool check_every_file = options.follow_symlinks;
    for (const auto& root : roots) {
        struct stat st {};
        check_every_file = check_every_file || ::stat(root.c_str(), &st) != 0 || !S_ISDIR(st.st_mode);
    }
    check_every_file = check_every_file || file_mounted_inside(roots);
    std::unordered_map<FileKey, ListedAt, FileKeyHash> listed;

    PosixWalker::Visitor visitor;
    visitor.on_file = [&](const WalkEntry& entry) {
        if (count != nullptr) count->file_met();
        const auto size = static_cast<std::uint64_t>(entry.metadata.st_size);
        // The real bytes decide the extension: an ill-formed one counts as none.
        if (!filter.matches(entry.os_path, size)) return;
        const FileKey key{static_cast<std::uint64_t>(entry.metadata.st_dev),
                          static_cast<std::uint64_t>(entry.metadata.st_ino)};
        if (check_every_file || entry.metadata.st_nlink > 1) {
            const auto [at, first] = listed.try_emplace(key, ListedAt{output.files.size(), entry.through_link});
            if (!first) {
                if (at->second.through_link && !entry.through_link) {
                    name_file(output.files[at->second.position], entry);
                    at->second.through_link = false;
                }
                return;
            }
        }

        FileInfo file;
        name_file(file, entry);
        file.size = size;
        file.modified = seconds_since_1970(entry.metadata);
        file.identity = identity_of(entry.metadata);
        file.link_count = static_cast<std::uint32_t>(
            std::min<std::uint64_t>(entry.metadata.st_nlink, std::numeric_limits<std::uint32_t>::max()));
        // Only an unfollowed link keeps its own metadata here; a followed one has its target's.
        if (S_ISLNK(entry.metadata.st_mode)) file.kind = FileKind::Link;
        output.files.push_back(std::move(file));
        if (on_listed) on_listed(output.files, output.files.size() - 1, entry.metadata);
    };
    visitor.on_failure = [&](WalkFailure failure) {
        output.errors.push_back({utf8_lossy(failure.os_path), std::move(failure.message)});
    };

    visitor.on_entry_failure = [](WalkFailure failure) {
        log::warn(log::target::scanner, "Error processing entry: {}", AppError::io_text(std::move(failure.message)).display_text());
    };

    if (count != nullptr) visitor.on_directory = [count] { count->folder_entered(); };

    PosixWalker walker(options.follow_symlinks, std::move(visitor));
    for (const auto& root : roots) walker.walk(root);

    log::debug(log::target::scanner, "Scan complete: {} files found, {} errors", output.files.size(),
               output.errors.size());
    return output;
}

namespace {

// An unfollowed link is counted as scanned but never compared: two links with the same text may
// lead to different files, and deleting a link frees nothing of its target.
bool may_join_a_group(const FileInfo& file) { return file.kind != FileKind::Link; }

// Lists for the sizes two or more files share, keyed by size, each list empty and sized: counted
// first, so that lone sizes never get a list and every list is allocated once. The groups' order
// depends only on the sizes and this sequence of steps, whatever the lists hold.
template <class Element>
std::unordered_map<std::uint64_t, std::vector<Element>> shared_size_lists(const std::vector<FileInfo>& files) {
    std::unordered_map<std::uint64_t, std::size_t> counts;
    for (const auto& file : files) {
        if (may_join_a_group(file)) ++counts[file.size];
    }
    std::erase_if(counts, [](const auto& entry) { return entry.second < 2; });

    std::unordered_map<std::uint64_t, std::vector<Element>> groups;
    groups.reserve(counts.size());
    for (const auto& [size, count] : counts) groups[size].reserve(count);
    return groups;
}

}  // namespace

SizeGroups group_by_size(std::vector<FileInfo> files) {
    SizeGroups groups = shared_size_lists<FileInfo>(files);
    for (auto& file : files) {
        if (!may_join_a_group(file)) continue;
        if (const auto group = groups.find(file.size); group != groups.end()) group->second.push_back(std::move(file));
    }
    log::debug(log::target::scanner, "Grouped files by size: {} size groups with potential duplicates", groups.size());
    return groups;
}

Candidates sized_candidates(std::vector<FileInfo> files) {
    // Positions rather than records in the groups: the records then move once, straight into
    // the candidate list, and the groups take 4 bytes a file instead of 64.
    auto groups = shared_size_lists<std::uint32_t>(files);
    std::size_t count = 0;
    for (std::size_t i = 0; i < files.size(); ++i) {
        if (!may_join_a_group(files[i])) continue;
        if (const auto group = groups.find(files[i].size); group != groups.end()) {
            group->second.push_back(static_cast<std::uint32_t>(i));
            ++count;
        }
    }
    Candidates candidates;
    candidates.files.reserve(count);
    candidates.positions.reserve(count);
    for (auto& [size, positions] : groups) {
        for (const std::uint32_t i : positions) {
            candidates.files.push_back(std::move(files[i]));
            candidates.positions.push_back(i);
        }
        std::vector<std::uint32_t>().swap(positions);
    }
    log::debug(log::target::scanner, "Grouped files by size: {} size groups with potential duplicates", groups.size());
    return candidates;
}

}  // namespace pairwick
