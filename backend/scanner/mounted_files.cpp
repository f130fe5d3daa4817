#include "scanner/mounted_files.hpp"

#include <stdlib.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <optional>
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

// The fifth field of a mountinfo line, fields split at white space; none when it has fewer. Read
// by hand, not through a string stream: setting up the C++ streams' locale costs a scan resident
// memory (docs/benchmarks.md).
std::optional<std::string_view> mount_point_field(std::string_view line) {
    constexpr std::string_view SPACE = " \t\n\v\f\r";
    for (int field = 0;; ++field) {
        const auto start = line.find_first_not_of(SPACE);
        if (start == std::string_view::npos) return std::nullopt;
        line.remove_prefix(start);
        const auto end = std::min(line.find_first_of(SPACE), line.size());
        if (field == 4) return line.substr(0, end);
        line.remove_prefix(end);
    }
}

// getline(3)'s buffer, freed on every way out.
struct LineBuffer {
    char* text = nullptr;
    std::size_t room = 0;
    LineBuffer() = default;
    LineBuffer(const LineBuffer&) = delete;
    LineBuffer& operator=(const LineBuffer&) = delete;
    ~LineBuffer() { std::free(text); }
};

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
        const std::unique_ptr<char, decltype(&::free)> real(::realpath(root.c_str(), nullptr), ::free);
        if (!real) return true;
        folders.emplace_back(real.get());
    }
    const std::unique_ptr<std::FILE, decltype(&::fclose)> table(std::fopen("/proc/self/mountinfo", "re"), ::fclose);
    if (!table) return true;
    LineBuffer line;
    // Fields: mount id, parent id, major:minor, root, mount point, ...
    for (ssize_t n; (n = ::getline(&line.text, &line.room, table.get())) >= 0;) {
        const auto mount_point = mount_point_field({line.text, static_cast<std::size_t>(n)});
        if (!mount_point) return true;
        const std::string path = unescape(*mount_point);
        for (const auto& folder : folders) {
            if (!strictly_inside(path, folder)) continue;
            struct stat st {};
            if (::lstat(path.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return true;
        }
    }
    return false;
}

}  // namespace pairwick
