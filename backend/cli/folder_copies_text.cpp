/*
 * Builds one line of text per folder pair in a scan result, with both paths escaped for the
 * terminal.
 */
#include "cli/folder_copies_text.hpp"

#include <fmt/format.h>

#include "cli/terminal_output.hpp"

namespace pairwick::cli {

std::string format_folder_copies(const ScanResult& result) {
    std::string out;
    for (const auto& pair : result.folder_copies) {
        out += fmt::format("{} is a complete copy of {} \u00b7 {} {} \u00b7 {}\n", escape_for_terminal(pair.copy),
                           escape_for_terminal(pair.original), pair.files, pair.files == 1 ? "file" : "files",
                           human_bytes(pair.bytes));
    }
    // Tests the text built so far, so without pairs not even the separating newline is returned.
    if (!out.empty()) out += '\n';
    return out;
}

}  // namespace pairwick::cli
