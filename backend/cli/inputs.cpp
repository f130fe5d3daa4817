/*
 * Reads a saved report or a file list into memory as a whole, then decodes or splits it. Both
 * loaders go through read_all and pass its failure text on unchanged, so the second alternative of
 * their results is the reason for a failure. files_to_scan then checks the listed paths against
 * the file system and converts those it accepts for the scan.
 */
#include "cli/inputs.hpp"

#include <sys/stat.h>

#include <cerrno>
#include <cstdio>

#include <nlohmann/json.hpp>

#include "actions/copy_location.hpp"
#include "app_error.hpp"
#include "cli/terminal_output.hpp"
#include "commands/saved_result.hpp"
#include "split_text.hpp"
#include "wire_path.hpp"

namespace pairwick::cli {

namespace {

// The whole text of the file, or why it cannot be read.
std::variant<std::string, std::string> read_all(const std::string& path) {
    using Read = std::variant<std::string, std::string>;
    std::FILE* file = path == "-" ? stdin : std::fopen(path.c_str(), "rb");
    // Both alternatives are strings, so only the index tells text (0) from a reason (1); callers
    // must test index() before taking either.
    if (file == nullptr) return Read(std::in_place_index<1>, cli::plain_os_text(errno));
    std::string text;
    char buffer[65536];
    for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, file)) > 0;) text.append(buffer, n);
    // errno is saved before fclose, which may overwrite it. After a read error the part already
    // read is dropped, not returned as a shorter text.
    const int failure = std::ferror(file) != 0 ? errno : 0;
    if (file != stdin) std::fclose(file);
    if (failure != 0) return Read(std::in_place_index<1>, cli::plain_os_text(failure));
    return Read(std::in_place_index<0>, std::move(text));
}

}  // namespace

std::variant<ScanResult, std::string> load_report(const std::string& path) {
    auto text = read_all(path);
    if (text.index() == 1) return std::get<1>(std::move(text));
    // With exceptions switched off, malformed JSON comes back as a discarded value, which the next
    // line turns into a message.
    const auto parsed = nlohmann::json::parse(std::get<0>(text), nullptr, false);
    if (parsed.is_discarded()) return std::string("not JSON: expected what pairwick-cli --json prints");
    auto decoded = decode_scan_result(parsed);
    if (!decoded.ok()) return decoded.error();
    // Where a copy lies may have changed since (a disk now mounted read-only, a file trashed).
    actions::mark_copy_locations(decoded.value().duplicate_groups);
    return std::move(decoded.value());
}

std::variant<std::vector<std::string>, std::string> read_file_list(const std::string& path, bool nul_separated) {
    auto text = read_all(path);
    if (text.index() == 1) return std::get<1>(std::move(text));
    const auto entries = split_text(std::get<0>(text), nul_separated ? '\0' : '\n');
    return std::vector<std::string>(entries.begin(), entries.end());
}

std::vector<std::string> files_to_scan(const std::vector<std::string>& listed,
                                       const std::function<void(const std::string& path, std::string_view why)>& skipped) {
    std::vector<std::string> roots;
    roots.reserve(listed.size());
    for (const auto& path : listed) {
        struct stat st {};
        // stat follows symbolic links, so a link to a file is accepted and a dangling one is
        // skipped as missing. It needs the path as listed, so the conversion to a wire path comes
        // only afterwards.
        if (::stat(path.c_str(), &st) != 0) {
            skipped(path, cli::plain_os_text(errno));
        } else if (S_ISDIR(st.st_mode)) {
            skipped(path, "a folder; --files-from takes files");
        } else {
            roots.push_back(to_wire_path(path));
        }
    }
    return roots;
}

}  // namespace pairwick::cli
