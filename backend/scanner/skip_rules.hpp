// What the walk leaves out by name: a skipped folder is never opened, a skipped file never listed.
//
// A pattern without a slash is matched against the name alone, at any depth ("node_modules",
// "*.tmp", "cache?"). A pattern with one is matched against the path below the scanned folder,
// component by component, where "**" stands for any number of folders, none included
// ("Pictures/backup*", "**/Backup/**"); one starting with "/" is matched against the whole path
// as the walk names it. Each component is an fnmatch(3) glob without FNM_PATHNAME's subtleties:
// "*" and "?" never cross a slash because components are matched one at a time. A trailing "/"
// is dropped. Hidden entries (a name starting with ".") are left out when asked.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "scan_options.hpp"

namespace pairwick {

class SkipRules {
public:
    explicit SkipRules(const ScanOptions& options);

    // Whether nothing is ever skipped, so the walk need not ask.
    [[nodiscard]] bool empty() const { return names_.empty() && paths_.empty() && include_hidden_; }

    // `path` is the entry's whole path as walked, `root_length` the length of its root's path in
    // it, `name` its last component.
    [[nodiscard]] bool skips(std::string_view path, std::size_t root_length, std::string_view name) const;

private:
    struct PathPattern {
        bool absolute = false;
        std::vector<std::string> components;
    };
    std::vector<std::string> names_;
    std::vector<PathPattern> paths_;
    bool include_hidden_;
};

}  // namespace pairwick
