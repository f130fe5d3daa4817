/*
 * Turns an item's original path and folder identity into the text of its info file, and such text
 * back into a checked record. Writing escapes the path and stamps the current local time. Reading
 * goes line by line, unescapes the path and refuses the whole text unless that path consists of
 * plain names. Nothing here touches the disk or keeps state between calls.
 */
#include "actions/trash_info.hpp"

#include <time.h>

#include <cstdio>

#include <fmt/format.h>

namespace pairwick::actions {

namespace {

bool keeps_as_is(unsigned char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
           c == '_' || c == '~' || c == '/';
}

int hex_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

std::optional<std::string> uri_unescape(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '%') {
            out.push_back(text[i]);
            continue;
        }
        // Both digits must lie inside the text: "%41" at the very end passes, "%4" does not.
        if (i + 2 >= text.size()) return std::nullopt;
        const int high = hex_value(text[i + 1]);
        const int low = hex_value(text[i + 2]);
        // %00 is refused as well, since a NUL byte would cut the path short once it is used as a C
        // string.
        if (high < 0 || low < 0 || (high == 0 && low == 0)) return std::nullopt;
        out.push_back(static_cast<char>(high * 16 + low));
        i += 2;
    }
    return out;
}

std::string local_time_now() {
    const time_t now = ::time(nullptr);
    struct tm local {};
    ::localtime_r(&now, &local);
    char text[32] = {};
    ::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%S", &local);
    return text;
}

// A path a restore may walk: absolute, or relative to the top of its drive, and made only of
// names. ".." would lead a restore out of the drive, "." and empty names let two texts stand for
// one place.
bool only_names(std::string_view path) {
    if (path.starts_with('/')) path.remove_prefix(1);
    for (;;) {
        const auto slash = path.find('/');
        const std::string_view name = path.substr(0, slash);
        // An empty name also rejects "/", "a//b" and a trailing slash as in "a/".
        if (name.empty() || name == "." || name == "..") return false;
        if (slash == std::string_view::npos) return true;
        path.remove_prefix(slash + 1);
    }
}

std::optional<FolderIdentity> parse_identity(std::string_view text) {
    unsigned long long device = 0;
    unsigned long long inode = 0;
    char tail = 0;
    // The extra %c catches trailing text: "5:77" converts two fields and passes, "5:77x" converts
    // three and is refused.
    if (std::sscanf(std::string(text).c_str(), "%llu:%llu%c", &device, &inode, &tail) != 2) return std::nullopt;
    return FolderIdentity{static_cast<dev_t>(device), static_cast<ino_t>(inode)};
}

}  // namespace

std::string uri_escape(std::string_view path) {
    std::string out;
    out.reserve(path.size());
    for (const char c : path) {
        // Where char is signed, bytes from 0x80 up are negative; the cast makes 0xC3 come out as
        // %C3.
        const auto byte = static_cast<unsigned char>(c);
        if (keeps_as_is(byte)) out.push_back(c);
        else out += fmt::format("%{:02X}", byte);
    }
    return out;
}

std::string format_trash_info(std::string_view path, const FolderIdentity& folder) {
    return fmt::format("[Trash Info]\nPath={}\nDeletionDate={}\nX-Pairwick-Folder={}:{}\n", uri_escape(path),
                       local_time_now(), static_cast<unsigned long long>(folder.device),
                       static_cast<unsigned long long>(folder.inode));
}

std::optional<TrashInfo> parse_trash_info(std::string_view text) {
    bool in_group = false;
    bool header_seen = false;
    std::optional<std::string> path;
    TrashInfo info;
    while (!text.empty()) {
        const auto end = text.find('\n');
        std::string_view line = text.substr(0, end);
        // On a last line without a newline, npos + 1 would wrap to 0, remove nothing and loop
        // forever.
        text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        if (line.empty() || line.front() == '#') continue;
        if (line.front() == '[') {
            // Keys of later groups are skipped, but the first group must be this one.
            in_group = line == "[Trash Info]";
            if (!header_seen && !in_group) return std::nullopt;
            header_seen = true;
            continue;
        }
        if (!header_seen) return std::nullopt;
        if (!in_group) continue;
        const auto equals = line.find('=');
        if (equals == std::string_view::npos) continue;
        const auto key = line.substr(0, equals);
        const auto value = line.substr(equals + 1);
        // The first Path wins. One that fails to unescape is kept as empty, so a later Path cannot
        // replace it and the final check refuses the text.
        if (key == "Path" && !path) path = uri_unescape(value).value_or("");
        else if (key == "DeletionDate") info.deleted_at = std::string(value);
        else if (key == "X-Pairwick-Folder") info.folder = parse_identity(value);
    }
    if (!path || path->empty() || !only_names(*path)) return std::nullopt;
    info.path = std::move(*path);
    return info;
}

}  // namespace pairwick::actions
