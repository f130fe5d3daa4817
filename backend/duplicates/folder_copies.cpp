/*
 * Counts the walked files beneath each folder, then uses those counts to find folders whose whole
 * content occurs elsewhere. The tally has to come from the complete walk, because a folder
 * qualifies only when its files in duplicate groups add up to its tallied number. Candidates are
 * matched by cheap sums, thinned from the outermost inwards, and confirmed by a second pass over
 * the groups that builds sorted listings. The search's tables hold views of the tally's folder
 * names, not copies, so the tally must stay unchanged while it runs.
 */
#include "duplicates/folder_copies.hpp"

#include <algorithm>
#include <map>
#include <optional>
#include <tuple>
#include <unordered_set>
#include <utility>

namespace pairwick {

namespace {

// A lone "/" is kept, so the file system's root stays a usable root; "/a//" becomes "/a".
std::string without_trailing_slash(std::string path) {
    while (path.size() > 1 && path.back() == '/') path.pop_back();
    return path;
}

// The longest root that holds `path`, if any.
std::optional<std::string_view> root_of(std::string_view path, const std::vector<std::string>& roots) {
    std::optional<std::string_view> best;
    for (const auto& root : roots) {
        // The byte after the root must be a slash, or root "/a" would also hold "/ab/x". Root "/"
        // needs its own test because its slash is already part of the root.
        const bool holds = root == "/" ? path.starts_with('/')
                                       : path.size() > root.size() && path.starts_with(root) && path[root.size()] == '/';
        if (holds && (!best || root.size() > best->size())) best = root;
    }
    return best;
}

// Calls visit(folder) for each folder holding `path`, innermost first, up to and including its root.
template <class Visit>
void for_each_folder(std::string_view path, const std::vector<std::string>& roots, Visit visit) {
    const auto root = root_of(path, roots);
    if (!root) return;
    std::string_view folder = path;
    // With root "/r", the path "/r/a/f" visits "/r/a" and then "/r", whose length ends the loop.
    // The views passed to visit point into the path, so a visitor that keeps one must copy it or
    // use a key of its own.
    while (folder.size() > root->size()) {
        const auto slash = folder.rfind('/');
        // A slash at position 0 is kept, so the parent of "/a" is "/" and not an empty name.
        folder = folder.substr(0, slash == 0 ? 1 : slash);
        if (folder.size() < root->size()) break;
        visit(folder);
    }
}

// Expects a path beneath the folder: "/r/a" and "/r/a/b/f" give "b/f". "/" drops one byte, since
// it has no separate slash after it.
std::string_view relative_to(std::string_view folder, std::string_view path) {
    return path.substr(folder == "/" ? 1 : folder.size() + 1);
}

// Scrambles a word with wrapping arithmetic so that related inputs give unrelated-looking sums.
// Each step can be undone, so two different inputs never give the same result.
std::uint64_t mix(std::uint64_t x) {
    x += 0x9e3779b97f4a7c15ULL;
    x = (x ^ (x >> 30U)) * 0xbf58476d1ce4e5b9ULL;
    x = (x ^ (x >> 27U)) * 0x94d049bb133111ebULL;
    return x ^ (x >> 31U);
}

struct Content {
    std::uint64_t walked = 0;  // files the walk listed beneath it
    std::uint64_t order = 0;
    std::uint64_t files = 0;
    std::uint64_t bytes = 0;
    // Sums of two hashes of each (relative path, digest): equal sets give equal sums, whatever
    // order their files were met in.
    std::uint64_t signature_a = 0;
    std::uint64_t signature_b = 0;
    // Folders of the same content compare equal, wherever they are.
    bool operator<(const Content& other) const {
        // The walk's count and order are left out, since order differs between folders of the same
        // content and would keep them apart.
        return std::tie(files, bytes, signature_a, signature_b) <
               std::tie(other.files, other.bytes, other.signature_a, other.signature_b);
    }
};

using Listing = std::vector<std::pair<std::string_view, std::string_view>>;  // relative path, digest

std::size_t depth(std::string_view folder) { return static_cast<std::size_t>(std::count(folder.begin(), folder.end(), '/')); }

}  // namespace

FolderTally tally_folders(const std::vector<FileInfo>& walked, const std::vector<std::string>& os_roots) {
    FolderTally tally;
    for (const auto& root : os_roots) tally.roots.push_back(without_trailing_slash(root));
    std::uint64_t order = 0;
    for (const auto& file : walked) {
        for_each_folder(file.os_path(), tally.roots, [&](std::string_view folder) {
            auto it = tally.folders.find(folder);
            // Only the first file met sets the order; later ones just raise the count. Walking
            // "/r/a/1" and then "/r/b/2" leaves "/r" with 2 files and order 0, "/r/a" with 1 and
            // 0, "/r/b" with 1 and 1.
            if (it == tally.folders.end()) it = tally.folders.emplace(std::string(folder), FolderTally::Folder{0, order}).first;
            ++it->second.files;
        });
        ++order;
    }
    return tally;
}

std::vector<FolderCopy> find_folder_copies(const std::vector<DuplicateGroup>& groups, const FolderTally& tally) {
    std::unordered_map<std::string_view, Content> contents;
    for (const auto& group : groups) {
        const auto digest = std::hash<std::string_view>{}(group.hash);
        for (const auto& file : group.files) {
            const std::string_view path = file.os_path();
            for_each_folder(path, tally.roots, [&](std::string_view folder) {
                const auto known = tally.folders.find(folder);
                if (known == tally.folders.end()) return;
                // The digest is mixed before the xor so that path and digest do not play the same
                // part: otherwise swapping their two hashes would give the same entry.
                const auto entry = mix(std::hash<std::string_view>{}(relative_to(folder, path)) ^ mix(digest));
                // Keyed by the tally's own string, which outlives this loop, and not by the view
                // into the file's path.
                auto& content = contents[known->first];
                content.walked = known->second.files;
                content.order = known->second.order;
                ++content.files;
                content.bytes += file.size;
                content.signature_a += entry;
                content.signature_b += mix(entry ^ 0x5851f42d4c957f2dULL);
            });
        }
    }

    // Folders all of whose files are in groups, by content.
    std::map<Content, std::vector<std::string_view>> alike;
    for (const auto& [folder, content] : contents) {
        // One file without a duplicate rules a folder out: with 5 files walked and 4 in groups, it
        // cannot be a whole copy.
        if (content.files == content.walked) alike[content].push_back(folder);
    }
    std::erase_if(alike, [](const auto& entry) { return entry.second.size() < 2; });
    if (alike.empty()) return {};

    // Outer folders first: an outer folder holds at least as many files, and is shallower.
    struct Set {
        Content content;
        std::vector<std::string_view> folders;
    };
    std::vector<Set> sets;
    for (auto& [content, folders] : alike) {
        std::sort(folders.begin(), folders.end(), [&](std::string_view a, std::string_view b) {
            // The order is looked up per folder, because the set's shared key carries only that of
            // the folder which was inserted first.
            return contents[a].order < contents[b].order;
        });
        sets.push_back({content, std::move(folders)});
    }
    const auto shallowest = [](const Set& set) {
        std::size_t least = ~std::size_t{0};
        for (auto folder : set.folders) least = std::min(least, depth(folder));
        return least;
    };
    std::stable_sort(sets.begin(), sets.end(), [&](const Set& a, const Set& b) {
        // Depth decides when an outer folder holds nothing but one subfolder, as both then have
        // the same count. If "/r/x" and "/r/y" are alike and so are their "sub" folders, the outer
        // pair comes first and "/r/y/sub" is then covered by "/r/y".
        if (a.content.files != b.content.files) return a.content.files > b.content.files;
        return shallowest(a) < shallowest(b);
    });

    std::unordered_set<std::string_view> copies;
    // Tests only the parents, never the folder itself, and relies on the outer sets having been
    // handled already.
    const auto inside_a_copy = [&](std::string_view folder) {
        while (folder.size() > 1) {
            const auto slash = folder.rfind('/');
            if (slash == std::string_view::npos) break;  // the top of a relative root
            folder = folder.substr(0, slash == 0 ? 1 : slash);
            if (copies.contains(folder)) return true;
        }
        return false;
    };
    std::vector<std::pair<std::string_view, std::string_view>> pairs;  // copy, original
    for (const auto& set : sets) {
        std::vector<std::string_view> free;
        for (auto folder : set.folders) {
            if (!inside_a_copy(folder)) free.push_back(folder);
        }
        // The first free folder becomes the original of the rest: x, y, z give (y, x) and (z, x).
        // Fewer than two free folders give no pair.
        for (std::size_t i = 1; i < free.size(); ++i) {
            copies.insert(free[i]);
            pairs.emplace_back(free[i], free[0]);
        }
    }

    // The signatures only proposed these pairs: compare their files one by one.
    std::unordered_map<std::string_view, Listing> listings;
    for (const auto& [copy, original] : pairs) {
        // Empty entries mark which folders the next pass must list, so no listing is built for the
        // others.
        listings.try_emplace(copy);
        listings.try_emplace(original);
    }
    for (const auto& group : groups) {
        for (const auto& file : group.files) {
            const std::string_view path = file.os_path();
            for_each_folder(path, tally.roots, [&](std::string_view folder) {
                if (auto it = listings.find(folder); it != listings.end()) {
                    it->second.emplace_back(relative_to(folder, path), group.hash);
                }
            });
        }
    }
    // Files arrive in group order, which says nothing about folders; sorting lets two listings be
    // compared element by element.
    for (auto& [folder, listing] : listings) std::sort(listing.begin(), listing.end());

    std::vector<FolderCopy> found;
    for (const auto& [copy, original] : pairs) {
        // Differing listings mean the sums agreed by chance, so the pair is dropped.
        if (listings[copy] != listings[original]) continue;
        const auto& content = contents[copy];
        found.push_back({std::string(copy), std::string(original), content.files, content.bytes});
    }
    std::sort(found.begin(), found.end(), [](const FolderCopy& a, const FolderCopy& b) {
        // Bytes and files are swapped between the sides to sort downwards, while the path sorts
        // upwards: 900 bytes come before 500, and on a full tie "/a" comes before "/b".
        return std::tie(b.bytes, b.files, a.copy) < std::tie(a.bytes, a.files, b.copy);
    });
    return found;
}

}  // namespace pairwick
