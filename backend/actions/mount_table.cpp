/*
 * Reads the kernel's mount list into entries, splitting each line at spaces before undoing octal
 * escapes, so an escaped space in a path cannot split a field.
 */
#include "actions/mount_table.hpp"

#include <sys/sysmacros.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

namespace pairwick::actions {

std::string unescape_mount_text(std::string_view text) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        // A first digit of at most 3 keeps the value within one byte: \040 gives 4 << 3 = 32, a
        // space.
        if (text[i] == '\\' && i + 3 < text.size() && text[i + 1] >= '0' && text[i + 1] <= '3') {
            out += static_cast<char>(((text[i + 1] - '0') << 6) | ((text[i + 2] - '0') << 3) | (text[i + 3] - '0'));
            i += 3;
        } else {
            out += text[i];
        }
    }
    return out;
}

std::vector<MountEntry> read_mount_table() {
    std::vector<MountEntry> out;
    // If this cannot be opened the table stays empty, and other_mounts_may_show then finds no
    // mount for a folder's device and answers true.
    std::ifstream info("/proc/self/mountinfo");
    for (std::string line; std::getline(info, line);) {
        // id parent major:minor root mount-point options [optional fields] - type source super-options
        std::istringstream fields(line);
        std::string id, parent, numbers, root, mount_point;
        fields >> id >> parent >> numbers >> root >> mount_point;
        std::string field;
        // Skips the mount options and a varying number of optional fields, up to the lone dash.
        while (fields >> field && field != "-") {
        }
        MountEntry entry;
        std::string source;
        fields >> entry.type >> source >> entry.super_options;
        const auto colon = numbers.find(':');
        if (colon == std::string::npos) continue;
        // The first strtoul stops at the colon: "8:1" gives major 8, minor 1.
        entry.device = makedev(std::strtoul(numbers.c_str(), nullptr, 10), std::strtoul(numbers.c_str() + colon + 1, nullptr, 10));
        entry.root = unescape_mount_text(root);
        entry.mount_point = unescape_mount_text(mount_point);
        out.push_back(std::move(entry));
    }
    return out;
}

}  // namespace pairwick::actions
