#include "duplicates/duplicates.hpp"

#include <malloc.h>

#include <algorithm>
#include <map>
#include <numeric>
#include <tuple>

#include "log.hpp"

namespace pairwick {

namespace {

// A copy frees nothing when its file has more names on disk than the group lists of it: a hard
// link elsewhere, in the scan (which lists a file once) or outside it.
void mark_other_names(DuplicateGroup& group) {
    const bool any = std::any_of(group.files.begin(), group.files.end(), [](const FileInfo& f) { return f.link_count > 1; });
    if (!any) return;
    std::map<std::pair<std::uint64_t, std::uint64_t>, std::uint32_t> listed;
    for (const auto& file : group.files) {
        if (file.link_count > 1) ++listed[{file.identity.device, file.identity.inode}];
    }
    for (auto& file : group.files) {
        if (file.link_count > 1) file.other_names = file.link_count > listed[{file.identity.device, file.identity.inode}];
    }
}

}  // namespace

std::vector<DuplicateGroup> find_duplicates(std::vector<HashedFile> hashed) {
    // Positions sorted by hash text: a few bytes per file, where a map of lists costs a node and
    // a list for every distinct hash. Equal hashes keep the outcome order, so does a group.
    // A group never mixes links with files (a link's digest is that of its text) nor sizes, so
    // every member has the group's size and the recoverable space is exact.
    const auto key = [&](std::size_t i) {
        return std::tie(hashed[i].hash, hashed[i].file.kind, hashed[i].file.size);
    };
    // Each comparison first looks at the hash's first eight characters, packed into an integer in
    // an array of their own: reaching the texts themselves costs a cache miss or two a time.
    std::vector<std::uint64_t> heads(hashed.size());
    for (std::size_t i = 0; i < hashed.size(); ++i) {
        const CompactText& hash = hashed[i].hash;
        for (std::size_t b = 0; b < 8; ++b) {
            const auto c = b < hash.size() ? static_cast<unsigned char>(hash[b]) : 0U;
            heads[i] = heads[i] << 8 | c;
        }
    }
    // Positions of 4 bytes, as a scan's candidates are numbered.
    std::vector<std::uint32_t> order(hashed.size());
    std::iota(order.begin(), order.end(), std::uint32_t{0});
    // Ties go by position, as a stable sort would leave them, without its buffer of half the list.
    std::sort(order.begin(), order.end(), [&](std::uint32_t x, std::uint32_t y) {
        if (heads[x] != heads[y]) return heads[x] < heads[y];
        const auto kx = key(x);
        const auto ky = key(y);
        return kx != ky ? kx < ky : x < y;
    });
    std::vector<std::uint64_t>().swap(heads);

    std::vector<DuplicateGroup> groups;
    std::vector<std::pair<std::size_t, std::size_t>> extents;  // each group's run of `order`
    for (std::size_t begin = 0, end = 0; begin < order.size(); begin = end) {
        for (end = begin + 1; end < order.size() && key(order[end]) == key(order[begin]); ++end) {
        }
        if (end - begin < 2) continue;
        groups.push_back(DuplicateGroup{hashed[order[begin]].hash, hashed[order[begin]].file.size, {}});
        extents.emplace_back(begin, end);
    }
    // The groups have their digests: the files' own copies go before the groups take the files,
    // so the two never peak together (a million digests hold 48 MB of heap).
    for (auto& file : hashed) file.hash = CompactText();
    ::malloc_trim(0);

    std::uint64_t total_files = 0;
    for (std::size_t g = 0; g < groups.size(); ++g) {
        const auto [begin, end] = extents[g];
        groups[g].files.reserve(end - begin);
        for (std::size_t i = begin; i < end; ++i) groups[g].files.push_back(std::move(hashed[order[i]].file));
        total_files += groups[g].files.size();
    }
    for (auto& group : groups) mark_other_names(group);
    std::stable_sort(groups.begin(), groups.end(), [](const DuplicateGroup& a, const DuplicateGroup& b) {
        return a.wasted_space() > b.wasted_space();
    });

    log::debug(log::target::duplicates, "Found {} duplicate groups with {} total files", groups.size(), total_files);
    return groups;
}

ScanResult make_scan_result(std::vector<DuplicateGroup> groups, std::uint64_t total_files_scanned,
                            std::vector<ScanErrorEntry> errors, std::uint64_t duration_ms) {
    ScanResult result;
    for (const auto& group : groups) {
        result.total_duplicates_found += group.files.size();
        result.total_wasted_space += group.wasted_space();
    }
    // Paths share blocks in walk order, and one path still held keeps its block: a result that
    // keeps few of the files walked (and lives on in the window) copies its paths together.
    if (result.total_duplicates_found * 2 < total_files_scanned) {
        for (auto& group : groups) {
            for (auto& file : group.files) {
                file.path = CompactText(file.path.view());
                if (file.os_path_bytes) file.os_path_bytes = RawName(file.os_path_bytes->view());
            }
        }
    }
    result.duplicate_groups = std::move(groups);
    result.total_files_scanned = total_files_scanned;
    result.errors = std::move(errors);
    result.duration_ms = duration_ms;
    return result;
}

}  // namespace pairwick
