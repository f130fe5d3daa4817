// The paths of the result the window shows now. Commands that reach a single file for a person to
// look at (open it, show it in its folder, draw its picture) take only these paths, so the page
// can never make the program open or read an arbitrary file.
#pragma once

#include <mutex>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "records.hpp"

namespace pairwick {

class CurrentResult {
public:
    // Any thread. The result the window shows from now on: a finished scan, or a saved result
    // opened again. Replaces the one before.
    // `os_roots`: the scanned folders, for a result that does not carry its roots.
    void announce(const ScanResult& result, const std::vector<std::string>& os_roots = {});
    // Any thread. True when `os_path` (the operating system's bytes) is a file of that result.
    [[nodiscard]] bool holds(std::string_view os_path) const;
    // Any thread. The folders that result was found in, as the operating system's bytes.
    [[nodiscard]] std::vector<std::string> roots() const;

private:
    mutable std::mutex mutex_;
    std::unordered_set<std::string> paths_;
    std::vector<std::string> roots_;
};

}  // namespace pairwick
