/*
 * Resolves the roots, then tests the mount points of this process against them and answers true at
 * the first one inside a root that is not a folder. A root that does not resolve, a table line
 * that is too short or a mount point that lstat cannot read also gives true.
 */
#include "scanner/mounted_files.hpp"

#include <stdlib.h>
#include <sys/stat.h>

#include <fstream>
#include <memory>
#include <sstream>
#include <string_view>

namespace pairwick {

namespace {

// mountinfo writes space, tab, newline and backslash in a path as \ and three octal digits.
std::string unescape(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto octal = [&](std::size_t at) { return at < text.size() && text[at] >= '0' && text[at] <= '7'; };
        // "\040" becomes 0 * 64 + 4 * 8 + 0 = 32, a space; a backslash without three octal digits
        // after it is copied as it stands.
        if (text[i] == '\\' && octal(i + 1) && octal(i + 2) && octal(i + 3)) {
            out.push_back(static_cast<char>((text[i + 1] - '0') * 64 + (text[i + 2] - '0') * 8 + (text[i + 3] - '0')));
            i += 3;
        } else {
            out.push_back(text[i]);
        }
    }
    return out;
}

// The slash test keeps "/ab" out of "/a". The folder "/" needs its own case because it already
// ends in that slash.
bool strictly_inside(const std::string& path, const std::string& folder) {
    if (folder == "/") return path.size() > 1;
    return path.size() > folder.size() + 1 && path.compare(0, folder.size(), folder) == 0 && path[folder.size()] == '/';
}

}  // namespace

bool file_mounted_inside(const std::vector<std::string>& roots) {
    std::vector<std::string> folders;
    for (const auto& root : roots) {
        // The table lists mount points with symbolic links resolved, so a root must be resolved
        // too before the two are compared as text.
        const std::unique_ptr<char, decltype(&::free)> real(::realpath(root.c_str(), nullptr), ::free);
        if (!real) return true;
        folders.emplace_back(real.get());
    }
    std::ifstream table("/proc/self/mountinfo");
    if (!table) return true;
    // Fields: mount id, parent id, major:minor, root, mount point, ...
    for (std::string line; std::getline(table, line);) {
        std::istringstream fields(line);
        std::string skip;
        std::string mount_point;
        if (!(fields >> skip >> skip >> skip >> skip >> mount_point)) return true;
        // Unescaping has to follow the split into fields, or a space in the path would end the
        // field early.
        const std::string path = unescape(mount_point);
        for (const auto& folder : folders) {
            if (!strictly_inside(path, folder)) continue;
            struct stat st {};
            if (::lstat(path.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return true;
        }
    }
    return false;
}

}  // namespace pairwick
