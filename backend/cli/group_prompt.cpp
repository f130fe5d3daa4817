/*
 * Builds the text of the question for one group and turns the typed answer into one keep flag per
 * file. Both sides count from 1 in the order of group.files, so the question and the parser must
 * be given the same group with its files in the same order. Nothing is read or printed here: the
 * caller shows the question and, on an InvalidAnswer, prints its message and asks again.
 */
#include "cli/group_prompt.hpp"

#include <cctype>
#include <charconv>
#include <optional>

#include <fmt/format.h>

#include "actions/keep_rule.hpp"
#include "cli/terminal_output.hpp"

namespace pairwick::cli {

namespace {

std::string_view trimmed(std::string_view text) {
    while (!text.empty() && std::isspace(static_cast<unsigned char>(text.front())) != 0) text.remove_prefix(1);
    while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back())) != 0) text.remove_suffix(1);
    return text;
}

// The whole text must be digits: "12x" stops before its end, "-3" has no leading digit and an
// overflowing number sets an error, so each gives none.
std::optional<std::size_t> number_in(std::string_view text) {
    std::size_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (text.empty() || error != std::errc{} || end != text.data() + text.size()) return std::nullopt;
    return value;
}

std::string_view note_for(const FileInfo& file) {
    switch (file.location) {
    case CopyLocation::Trash: return " (in the trash)";
    case CopyLocation::Snapshot: return " (in a snapshot)";
    case CopyLocation::ReadOnly: return " (read-only)";
    case CopyLocation::Ordinary: break;
    }
    return "";
}

}  // namespace

std::string group_question(const DuplicateGroup& group, std::size_t number, std::size_t count) {
    std::string out;
    for (std::size_t i = 0; i < group.files.size(); ++i) {
        out += fmt::format("[{}] {}{}\n", i + 1, escape_for_terminal(group.files[i].os_path()), note_for(group.files[i]));
    }
    return out + fmt::format("\nSet {} of {}, preserve files [1 - {}, all, q]: ", number, count, group.files.size());
}

PreserveAnswer parse_preserve_answer(std::string_view answer, const DuplicateGroup& group) {
    answer = trimmed(answer);
    const std::size_t files = group.files.size();
    if (answer == "q" || answer == "quit") return StopAsking{};
    if (answer == "all") return std::vector<bool>(files, true);
    if (answer.empty()) return InvalidAnswer{"Type the numbers of the files to keep, all, or q."};
    std::vector<bool> kept(files, false);
    while (!answer.empty()) {
        const auto end = answer.find_first_of(" ,\t");
        const std::string_view word = answer.substr(0, end);
        // Moves past one separator only, so "1, 3" yields an empty word between the comma and the
        // space, which is skipped.
        answer = end == std::string_view::npos ? std::string_view() : answer.substr(end + 1);
        if (word.empty()) continue;
        const auto dash = word.find('-');
        const auto first = number_in(word.substr(0, dash));
        // A single number is a range of one: "3" gives 3 to 3, "2-4" gives 2 to 4, and "2-" fails
        // because its second half is empty.
        const auto last = dash == std::string_view::npos ? first : number_in(word.substr(dash + 1));
        // These bounds must hold before the loop below, which writes kept[i - 1] unchecked; a
        // reversed range such as "4-2" is refused too.
        if (!first || !last || *first < 1 || *first > *last || *last > files) {
            return InvalidAnswer{fmt::format("'{}' is not a file number from 1 to {}.", escape_for_terminal(word), files)};
        }
        for (std::size_t i = *first; i <= *last; ++i) kept[i - 1] = true;
    }
    bool stays = false;
    // One kept file that can stay is enough; others in the trash or a snapshot may be kept beside
    // it.
    for (std::size_t i = 0; i < files; ++i) stays = stays || (kept[i] && actions::can_stay(group.files[i]));
    if (!stays) return InvalidAnswer{"Keep at least one copy that is not in a trash or a snapshot."};
    return kept;
}

}  // namespace pairwick::cli
