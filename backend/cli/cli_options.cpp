/*
 * Turns the command line into a CliRequest, or into a UsageError carrying a message. The arguments
 * are walked from left to right; each option is looked up in one table, and its row's function
 * writes into a shared Parse and refuses a bad value or a clash with an earlier option at once.
 * What depends on the whole line waits until the walk ends: what -0 means, whether the options go
 * together, and whether the work comes from folders, a file list, a saved report or JSON. Help and
 * version requests cut the walk short. The same table supplies the suggestions for misspelt long
 * options, while the help text and log levels are written out separately.
 */
#include "cli/cli_options.hpp"

#include <algorithm>
#include <array>
#include <charconv>
#include <limits>
#include <utility>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "commands/contract.hpp"
#include "split_text.hpp"

namespace pairwick::cli {

namespace {

// Each part becomes a string of its own, so the lists kept in the request do not lean on the
// argument's text.
std::vector<std::string> split_list(std::string_view text) {
    const auto parts = split_text(text, ',');
    return {parts.begin(), parts.end()};
}

UsageError usage(std::string message) { return UsageError{std::move(message)}; }

// --include and --exclude take extensions; a glob or a path there would silently match nothing.
std::optional<std::string> extension_misuse(std::string_view option, const std::vector<std::string>& extensions) {
    // One bad entry is enough to refuse the whole list: "jpg,*.png" fails on the '*' of its second
    // part. The message names the option, not the entry.
    for (const auto& extension : extensions) {
        if (extension.find_first_of("*?[/") != std::string::npos) {
            return fmt::format("{} takes extensions, such as jpg,png; use --skip for folders and patterns", option);
        }
    }
    return std::nullopt;
}

// What the options have said so far.
struct Parse {
    // Built up in place by the options' functions; parse_command_line returns it once the checks
    // after the loop have passed.
    CliRequest request;
    // The raw JSON text. It is decoded only after the loop, when it is known whether ROOT folders
    // or filters were given as well.
    std::optional<std::string> options_json;
    // Set by the options that narrow or steer a scan. --from and --options refuse to stand beside
    // them, and the values alone would not show that one was given.
    bool filters_given = false;
    // The rule in the request cannot tell an explicit "--keep first" from the default, so misuse()
    // needs this flag to refuse --keep without a cleanup.
    bool keep_given = false;
    // Applied after the loop, so that -n and -G give the same result in either order.
    bool no_empty = false;
    // -0 was given. Its meaning depends on --files-from, which may come later on the line, so it
    // is settled after the loop.
    bool zero_given = false;
    bool cache_given = false;  // kept aside: --options replaces the whole request
};

using Problem = std::optional<std::string>;
using Apply = Problem (*)(Parse&, std::string_view value);

// One option: its short letter (0 for none), its long names (the first is the one shown), whether
// it takes a value, and what it does. A new option is a new row.
struct OptionSpec {
    char letter;
    // A slot without a name holds an empty view, which by_name and closest_long_option have to
    // pass over.
    std::array<std::string_view, 2> names;
    bool takes_value;
    // Returns the reason for a refusal, or nothing when the option was accepted. For an option
    // that takes no value, the parser passes an empty one.
    Apply apply;
};

// The output can change only while it is still Groups. Repeating the same option is harmless, and
// two different ones are refused in either order; the lines below only choose which message fits
// the pair.
Problem set_output(Parse& parse, Output wanted) {
    auto& output = parse.request.output;
    if (output == wanted || output == Output::Groups) {
        output = wanted;
        return std::nullopt;
    }
    if (output == Output::Csv || wanted == Output::Csv) return "--csv cannot be combined with --json or --events";
    return "--json and --events cannot be combined";
}

// The fdupes and one-line forms may be combined in either order and end as SameLine: --format
// fdupes followed by -1 moves on to it, and -1 followed by --format fdupes stays there. Summary
// goes with neither.
Problem set_listing(Parse& parse, Listing wanted) {
    auto& listing = parse.request.listing;
    // -1 is the one-line form of --format fdupes.
    if (listing == Listing::Default || listing == wanted || (listing == Listing::Fdupes && wanted == Listing::SameLine)) {
        listing = wanted;
        return std::nullopt;
    }
    if (listing == Listing::SameLine && wanted == Listing::Fdupes) return std::nullopt;
    return "-m, -1 and --format cannot be combined";
}

// -d and --delete both ask for Cleanup::Delete, so they may stand together; any two different
// kinds are refused, whichever comes first.
Problem set_cleanup(Parse& parse, Cleanup wanted) {
    auto& cleanup = parse.request.cleanup;
    if (cleanup != Cleanup::None && cleanup != wanted) return "--delete, --link and --clone cannot be combined";
    cleanup = wanted;
    return std::nullopt;
}

// Shared by both size limits: `bound` is a pointer to the member of ScanOptions to set. A repeated
// option overwrites the earlier value, and a refused size leaves the bound as it was.
Problem set_size(Parse& parse, std::string_view value, std::optional<std::uint64_t> ScanOptions::*bound) {
    const auto size = parse_size(value);
    if (!size) return fmt::format("invalid size '{}': expected bytes with an optional K, M or G suffix", value);
    parse.request.options.*bound = size;
    parse.filters_given = true;
    return std::nullopt;
}

Problem set_min_size(Parse& parse, std::string_view value) { return set_size(parse, value, &ScanOptions::min_file_size); }
Problem set_max_size(Parse& parse, std::string_view value) { return set_size(parse, value, &ScanOptions::max_file_size); }

// An empty result that already has the type Problem. Lambdas in the table without a declared
// return type deduce theirs from it; returning std::nullopt there would deduce another type, and
// the lambda would no longer convert to Apply.
constexpr Problem none = std::nullopt;

// Lookups go through the rows in order and take the first match, so a letter or name must not
// appear in two rows. The lambdas capture nothing, which lets them convert to the plain function
// pointer in Apply; whatever they need to remember goes into Parse.
const OptionSpec OPTIONS[] = {
    // What to scan.
    {'G', {"--min-size", "--minsize"}, true, set_min_size},
    {0, {"--include"}, true,
     [](Parse& p, std::string_view v) -> Problem {
         // A second --include replaces the first list, unlike --skip, --protect and --prefer,
         // which add to theirs. The list is stored before it is checked, which does no harm
         // because a refusal discards the whole request.
         p.request.options.include_extensions = split_list(v);
         p.filters_given = true;
         return extension_misuse("--include", *p.request.options.include_extensions);
     }},
    {0, {"--exclude"}, true,
     [](Parse& p, std::string_view v) -> Problem {
         p.request.options.exclude_extensions = split_list(v);
         p.filters_given = true;
         return extension_misuse("--exclude", *p.request.options.exclude_extensions);
     }},
    {'s', {"--symlinks", "--follow-symlinks"}, false,
     [](Parse& p, std::string_view) { p.request.options.follow_symlinks = true; p.filters_given = true; return none; }},
    {'n', {"--noempty"}, false, [](Parse& p, std::string_view) { p.no_empty = true; p.filters_given = true; return none; }},
    {'r', {"--recurse", "--recursive"}, false, [](Parse&, std::string_view) { return none; }},  // always recursive
    {0, {"--skip"}, true,
     [](Parse& p, std::string_view v) -> Problem {
         // An empty value can arrive as "--skip=" or as an empty argument. The parser only checks
         // that a value is there, so options for which an empty one makes no sense refuse it
         // themselves.
         if (v.empty()) return "option '--skip' needs a value";
         p.request.options.skip_patterns.emplace_back(v);
         p.filters_given = true;
         return none;
     }},
    {'L', {"--max-size", "--maxsize"}, true, set_max_size},
    {'A', {"--no-hidden", "--nohidden"}, false,
     [](Parse& p, std::string_view) { p.request.options.include_hidden = false; p.filters_given = true; return none; }},
    {'x', {"--one-file-system"}, false,
     [](Parse& p, std::string_view) { p.request.options.one_file_system = true; p.filters_given = true; return none; }},
    {'I', {"--isolate"}, false,
     [](Parse& p, std::string_view) { p.request.options.across_roots_only = true; p.filters_given = true; return none; }},
    {0, {"--disk-mode"}, true,
     [](Parse& p, std::string_view v) -> Problem {
         const auto mode = parse_disk_mode(v);
         if (!mode) return "option '--disk-mode' needs auto, hdd or ssd";
         p.request.options.disk_mode = *mode;
         p.filters_given = true;
         return none;
     }},
    {0, {"--files-from"}, true,
     [](Parse& p, std::string_view v) -> Problem {
         if (v.empty()) return "option '--files-from' needs a value";
         p.request.file_list = std::string(v);
         return none;
     }},
    {0, {"--from"}, true,
     [](Parse& p, std::string_view v) -> Problem {
         if (v.empty()) return "option '--from' needs a value";
         p.request.report = std::string(v);
         return none;
     }},
    {0, {"--cache"}, false, [](Parse& p, std::string_view) { p.cache_given = true; return none; }},
    {0, {"--cache-clear"}, false, [](Parse& p, std::string_view) { p.request.clear_cache = true; return none; }},
    {0, {"--options"}, true, [](Parse& p, std::string_view v) { p.options_json = std::string(v); return none; }},
    // What is printed.
    {0, {"--json"}, false, [](Parse& p, std::string_view) { return set_output(p, Output::Json); }},
    {0, {"--events"}, false, [](Parse& p, std::string_view) { return set_output(p, Output::Events); }},
    {0, {"--csv"}, false, [](Parse& p, std::string_view) { return set_output(p, Output::Csv); }},
    {0, {"--format"}, true,
     [](Parse& p, std::string_view v) -> Problem {
         if (v != "fdupes") return fmt::format("invalid format '{}': expected fdupes", v);
         return set_listing(p, Listing::Fdupes);
     }},
    {'1', {"--sameline"}, false, [](Parse& p, std::string_view) { return set_listing(p, Listing::SameLine); }},
    {'m', {"--summarize"}, false, [](Parse& p, std::string_view) { return set_listing(p, Listing::Summary); }},
    // -0 is the listing's separator, or with --files-from the list's; --print0 is always the listing's.
    {'0', {}, false, [](Parse& p, std::string_view) { p.zero_given = true; return none; }},
    {0, {"--print0"}, false, [](Parse& p, std::string_view) { p.request.print0 = true; return none; }},
    {'f', {"--omit-first", "--omitfirst"}, false, [](Parse& p, std::string_view) { p.request.omit_first = true; return none; }},
    {'S', {"--size"}, false, [](Parse& p, std::string_view) { p.request.show_size = true; return none; }},
    {'t', {"--time"}, false, [](Parse& p, std::string_view) { p.request.show_time = true; return none; }},
    {'o', {"--order"}, true,
     [](Parse& p, std::string_view v) -> Problem {
         if (v == "name") {
             p.request.order = FileOrder::Name;
         } else if (v == "time") {
             p.request.order = FileOrder::Time;
         } else {
             return fmt::format("invalid order '{}': expected name or time", v);
         }
         return none;
     }},
    {'H', {"--hardlinks"}, false, [](Parse& p, std::string_view) { p.request.hard_links = true; return none; }},
    {'q', {"--quiet"}, false, [](Parse& p, std::string_view) { p.request.quiet = true; return none; }},
    {'V', {"--verbose"}, false, [](Parse& p, std::string_view) { ++p.request.verbosity; return none; }},
    // The cleanup.
    {'d', {}, false,
     [](Parse& p, std::string_view) {
         // -d is --delete plus a question for each group. The flag stays set if --delete is given
         // too, and is dropped after the loop when -y or -N is present.
         p.request.ask_per_group = true;
         return set_cleanup(p, Cleanup::Delete);
     }},
    {0, {"--delete"}, false, [](Parse& p, std::string_view) { return set_cleanup(p, Cleanup::Delete); }},
    {0, {"--link"}, false, [](Parse& p, std::string_view) { return set_cleanup(p, Cleanup::Link); }},
    {0, {"--clone"}, false, [](Parse& p, std::string_view) { return set_cleanup(p, Cleanup::Clone); }},
    {0, {"--trash"}, false, [](Parse& p, std::string_view) { p.request.use_trash = true; return none; }},
    {0, {"--keep"}, true,
     [](Parse& p, std::string_view v) -> Problem {
         const auto rule = actions::parse_keep_rule(v);
         if (!rule) return fmt::format("invalid keep rule '{}': expected first, oldest, newest, shortest or longest", v);
         p.request.keep = *rule;
         p.keep_given = true;
         return none;
     }},
    {0, {"--protect"}, true,
     [](Parse& p, std::string_view v) -> Problem {
         if (v.empty()) return "--protect needs a folder";
         p.request.protected_folders.emplace_back(v);
         return none;
     }},
    {0, {"--prefer"}, true,
     [](Parse& p, std::string_view v) -> Problem {
         if (v.empty()) return "option '--prefer' needs a value";
         // Folders are kept in the order given, which matters because the first one that holds a
         // copy wins.
         p.request.preferred_folders.emplace_back(v);
         return none;
     }},
    {0, {"--dry-run"}, false, [](Parse& p, std::string_view) { p.request.dry_run = true; return none; }},
    {'y', {"--yes"}, false, [](Parse& p, std::string_view) { p.request.assume_yes = true; return none; }},
    {'N', {"--noprompt"}, false, [](Parse& p, std::string_view) { p.request.assume_yes = true; return none; }},
    // About the program.
    {'h', {"--help"}, false, [](Parse& p, std::string_view) { p.request.action = Action::Help; return none; }},
    {'v', {"--version"}, false, [](Parse& p, std::string_view) { p.request.action = Action::Version; return none; }},
};

// The '0' of -0 is the digit character, distinct from the zero value that marks a row without a
// letter.
const OptionSpec* by_letter(char letter) {
    for (const auto& option : OPTIONS) {
        if (option.letter == letter) return &option;
    }
    return nullptr;
}

// Expects the name with its dashes and without any "=value" part. The test for an empty name keeps
// an empty argument from matching the unused slots.
const OptionSpec* by_name(std::string_view name) {
    for (const auto& option : OPTIONS) {
        if (std::find(option.names.begin(), option.names.end(), name) != option.names.end() && !name.empty()) return &option;
    }
    return nullptr;
}

// The number of single-character insertions, removals and replacements that turn `a` into `b`,
// computed with one row instead of a full table. After round i, row[j] is the cost of turning the
// first i characters of `a` into the first j of `b`. For "--jsn" and "--json" the result is 1, the
// missing 'o'.
std::size_t edit_distance(std::string_view a, std::string_view b) {
    std::vector<std::size_t> row(b.size() + 1);
    // Before any character of `a` is used, reaching j characters of `b` takes j insertions.
    for (std::size_t j = 0; j <= b.size(); ++j) row[j] = j;
    for (std::size_t i = 1; i <= a.size(); ++i) {
        // Keeps the previous round's value one column to the left, which the assignment to row[0]
        // is about to overwrite.
        std::size_t diagonal = row[0];
        row[0] = i;
        for (std::size_t j = 1; j <= b.size(); ++j) {
            // Saved before row[j] is replaced, because the next column needs the old value as its
            // diagonal.
            const std::size_t above = row[j];
            // The cheapest of removing a[i - 1], inserting b[j - 1], or pairing the two, which is
            // free when they are equal. At this point row[j] is still from the previous round,
            // while row[j - 1] is already from this one.
            row[j] = std::min({row[j] + 1, row[j - 1] + 1, diagonal + (a[i - 1] == b[j - 1] ? 0 : 1)});
            diagonal = above;
        }
    }
    return row[b.size()];
}

// The cleanup and listing options make sense together only in some ways; the reason when they do not.
std::optional<std::string> misuse(const Parse& parse) {
    const auto& request = parse.request;
    if (request.use_trash && request.cleanup != Cleanup::Delete) return "--trash goes with --delete";
    // These options change how the plain listing looks, and the other outputs have no such
    // listing. With --files-from, -0 describes the list and does not count here, so it may go with
    // --json.
    const bool shaped = request.print0 || request.omit_first || request.listing != Listing::Default;
    if (shaped && request.output != Output::Groups) {
        return "-0, -1, -m, --omit-first and --format shape the listing; they cannot be combined with --json, --events or --csv";
    }
    if (request.print0 && request.listing != Listing::Default) return "-0 cannot be combined with -1, -m or --format";
    // Without a cleanup, the options that only steer one are refused instead of being silently
    // ignored. -d counts as a cleanup, because it sets Cleanup::Delete.
    if (request.cleanup == Cleanup::None) {
        if (request.dry_run) return "--dry-run needs --delete, --link or --clone";
        if (request.assume_yes) return "--yes needs --delete, --link or --clone";
        if (parse.keep_given) return "--keep needs --delete, --link or --clone";
        if (!request.protected_folders.empty()) return "--protect needs --delete, --link or --clone";
        if (!request.preferred_folders.empty()) return "--prefer needs --delete, --link or --clone";
        return std::nullopt;
    }
    if (request.output == Output::Events) return "--delete, --link and --clone cannot be combined with --events";
    // A real cleanup allows only the plain output. With --dry-run, --json, --csv or -0 may be used
    // for the planned actions, while --events was refused just above in both cases.
    if (!request.dry_run) {
        if (request.output != Output::Groups || request.print0) {
            return "--json, --csv and -0 go with a cleanup only as --dry-run";
        }
    }
    if (request.omit_first || request.listing != Listing::Default) {
        return "-1, -m, --omit-first and --format cannot be combined with a cleanup";
    }
    return std::nullopt;
}

// "--options: rootPaths is missing", "--options: followSymlinks: invalid type: null, expected a
// boolean": the field named, found by decoding the fields one at a time.
std::string options_problem(const nlohmann::json& value, const std::string& whole) {
    if (!value.is_object()) return "--options: " + whole;
    if (!value.contains("rootPaths")) return "--options: rootPaths is missing";
    for (const auto& [key, field] : value.items()) {
        // rootPaths is required, so each trial object carries an empty one; otherwise every other
        // field would fail for lack of it. When rootPaths is itself the field on trial, its real
        // value is used.
        nlohmann::json alone = {{"rootPaths", key == "rootPaths" ? field : nlohmann::json::array()}};
        alone[key] = field;
        const auto decoded = decode_scan_options(alone);
        if (!decoded.ok()) return fmt::format("--options: {}: {}", key, decoded.error());
    }
    // Each field decodes on its own, so the fault lies in something the trials cannot show, and
    // the general message is all there is.
    return "--options: " + whole;
}

}  // namespace

// Reads a whole number with an optional K, M or G in either case. "4K" drops the suffix, sets
// shift to 10 and gives 4 << 10 = 4096. An empty text, a lone "K", a sign, and "1.5G", where
// reading stops at the point, are all refused.
std::optional<std::uint64_t> parse_size(std::string_view text) {
    unsigned shift = 0;
    if (!text.empty()) {
        switch (text.back()) {
        case 'k': case 'K': shift = 10; break;
        case 'm': case 'M': shift = 20; break;
        case 'g': case 'G': shift = 30; break;
        default: break;
        }
        if (shift != 0) text.remove_suffix(1);
    }
    if (text.empty()) return std::nullopt;
    std::uint64_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    // The number must fit in 64 bits and use up the whole text; without the second test "12x"
    // would pass as 12.
    if (error != std::errc{} || end != text.data() + text.size()) return std::nullopt;
    // Checked before shifting, because the shift would silently drop the high bits. With G the
    // largest number allowed is 17179869183; one more would reach 2^64.
    if (value > (std::numeric_limits<std::uint64_t>::max() >> shift)) return std::nullopt;
    return value << shift;
}

// Finds the long name with the fewest edits from the unknown one; on a tie the earlier row wins.
// Up to 2 edits are accepted, or a quarter of the typed length when that is more. "--exlude" has 8
// characters, so its limit is 2, and it is 1 edit from "--exclude", which is suggested.
std::optional<std::string_view> closest_long_option(std::string_view unknown) {
    std::optional<std::string_view> best;
    std::size_t best_distance = 0;
    for (const auto& option : OPTIONS) {
        for (const auto name : option.names) {
            if (name.empty()) continue;
            const std::size_t distance = edit_distance(unknown, name);
            if (!best || distance < best_distance) {
                best = name;
                best_distance = distance;
            }
        }
    }
    // Close enough to be a slip of the keyboard, not another word.
    if (!best || best_distance > std::max<std::size_t>(2, unknown.size() / 4)) return std::nullopt;
    return best;
}

// The result is either a complete request or the first problem met. Checks that need the whole
// line come after the loop, and their order matters: -0 is resolved before misuse() reads it, and
// the request's source is decided last.
std::variant<CliRequest, UsageError> parse_command_line(const std::vector<std::string_view>& args) {
    Parse parse;
    auto& request = parse.request;
    bool only_roots = false;

    for (std::size_t i = 0; i < args.size(); ++i) {
        std::string_view arg = args[i];
        // A lone "-" and an empty argument count as ROOT folders, and so does everything after
        // "--", which is how a folder whose name starts with a dash can be given.
        if (only_roots || arg.empty() || arg[0] != '-' || arg == "-") {
            request.options.root_paths.emplace_back(arg);
            continue;
        }
        if (arg == "--") {
            only_roots = true;
            continue;
        }
        // The argument has at least two characters here, since an empty one and a lone "-" were
        // taken as folders above, so reading arg[1] is in range.
        if (arg[1] != '-') {
            // Short options, alone or bundled as peers take them ("-rdN", "-G1G", "-VV").
            for (std::size_t at = 1; at < arg.size(); ++at) {
                const OptionSpec* option = by_letter(arg[at]);
                if (option == nullptr) return usage(fmt::format("unknown option '-{}'", arg[at]));
                std::string_view value;
                if (option->takes_value) {
                    // The rest of the bundle is the value: in "-G1G" it is "1G". If nothing is
                    // left, the next argument is taken whole, even when it starts with a dash.
                    value = arg.substr(at + 1);
                    if (value.empty()) {
                        if (i + 1 >= args.size()) return usage(fmt::format("option '-{}' needs a value", arg[at]));
                        value = args[++i];
                    }
                    // Ends the loop over this bundle, since its remaining characters were the
                    // value and not more letters.
                    at = arg.size();
                }
                if (auto problem = option->apply(parse, value)) return usage(std::move(*problem));
                // -h and -v return at once, so the arguments after them are not read and the
                // combination checks do not run. A problem earlier on the line is still reported
                // first.
                if (request.action != Action::Scan) return request;
            }
            continue;
        }

        // "--name value" or "--name=value".
        std::string_view name = arg;
        // Optional, so that "--json=" with an empty value differs from plain "--json" and is
        // refused for taking no value.
        std::optional<std::string_view> inline_value;
        // Only the first '=' separates, so a value may contain more of them, as JSON or a path
        // can.
        if (const auto equals = arg.find('='); equals != std::string_view::npos) {
            name = arg.substr(0, equals);
            inline_value = arg.substr(equals + 1);
        }
        const OptionSpec* option = by_name(name);
        if (option == nullptr) {
            if (const auto close = closest_long_option(name)) {
                return usage(fmt::format("unknown option '{}'; did you mean '{}'?", name, *close));
            }
            return usage(fmt::format("unknown option '{}'", name));
        }
        std::string_view value;
        if (option->takes_value) {
            if (inline_value) {
                value = *inline_value;
            } else if (i + 1 < args.size()) {
                value = args[++i];
            } else {
                return usage(fmt::format("option '{}' needs a value", name));
            }
        } else if (inline_value) {
            return usage(fmt::format("option '{}' takes no value", name));
        }
        if (auto problem = option->apply(parse, value)) return usage(std::move(*problem));
        if (request.action != Action::Scan) return request;
    }

    request.options.use_cache = parse.cache_given;
    // With --files-from, -0 describes how the list is separated; otherwise it means the same as
    // --print0. Deciding here makes the result independent of the order of the two options.
    if (request.file_list) {
        request.file_list_nul = parse.zero_given;
    } else {
        request.print0 = request.print0 || parse.zero_given;
    }
    if (auto problem = misuse(parse)) return usage(std::move(*problem));
    // -dN: fdupes' "keep the first of each set without asking" is the bulk cleanup.
    if (request.assume_yes) request.ask_per_group = false;
    // With no ROOT, list, report, --options or --cache, clearing is the whole job. This has to
    // come before the check for a missing ROOT, which would otherwise refuse it.
    if (request.clear_cache && !parse.cache_given && !request.report && !request.file_list && !parse.options_json &&
        request.options.root_paths.empty()) {
        request.action = Action::ClearCache;
        return request;
    }
    // A report replaces the scan, so anything that would choose or filter files is refused.
    // Returning here also skips the demand for a ROOT.
    if (request.report) {
        if (parse.filters_given || parse.options_json || request.file_list || !request.options.root_paths.empty()) {
            return usage("--from acts on a saved report; it cannot be combined with ROOT, --files-from, --options or scan filters");
        }
        return request;
    }
    // The list stands in for the ROOT folders, so this too returns before the check that one was
    // given.
    if (request.file_list) {
        if (parse.options_json || !request.options.root_paths.empty()) {
            return usage("--files-from names the files to scan; it cannot be combined with ROOT or --options");
        }
        return request;
    }
    if (parse.options_json) {
        if (parse.filters_given || !request.options.root_paths.empty()) {
            return usage("--options holds the whole scan request; it cannot be combined with ROOT or filter options");
        }
        // The last argument turns exceptions off: malformed JSON comes back as a discarded value,
        // tested on the next line.
        const auto parsed = nlohmann::json::parse(*parse.options_json, nullptr, false);
        if (parsed.is_discarded()) return usage("--options is not valid JSON");
        auto decoded = decode_scan_options(parsed);
        if (!decoded.ok()) return usage(options_problem(parsed, decoded.error()));
        // Replaces every scan setting, so the two lines below must follow it. Hard links are set
        // from -H whatever the JSON says, while the cache is used if either the JSON or --cache
        // asks for it.
        request.options = std::move(decoded.value());
        request.options.list_hard_links = request.hard_links;
        request.options.use_cache = request.options.use_cache || parse.cache_given;
        return request;
    }
    // Raises the lower limit to at least 1 byte without lowering a larger one: -n alone gives 1,
    // and -n with -G 1K stays at 1024.
    if (parse.no_empty) request.options.min_file_size = std::max<std::uint64_t>(request.options.min_file_size.value_or(0), 1);
    if (request.options.root_paths.empty()) return usage("no ROOT folder given");
    request.options.list_hard_links = request.hard_links;
    return request;
}

// The verbosity is the number of times -V was given, bundled or apart: "-VV" gives debug, and
// three or more give trace.
std::string_view log_filter_for(int verbosity) {
    switch (verbosity) {
    case 0: return "off";
    case 1: return "info";
    case 2: return "debug";
    default: return "trace";
    }
}

// Written by hand and not built from OPTIONS, so a new or changed row needs its line here too. It
// is a raw string: quotes and backslashes stand as they are, and a closing parenthesis directly
// followed by a double quote would end it.
std::string usage_text() {
    return R"(Usage: pairwick-cli [OPTIONS] ROOT...
       pairwick-cli [OPTIONS] --files-from FILE
       pairwick-cli --from REPORT [--delete | --link | --clone] [OPTIONS]
Finds duplicate files under the ROOT folders by their whole-file MD5 digests.

What to scan:
  -G, --min-size SIZE  skip files under SIZE bytes (K, M, G: powers of 1024)
  -n, --noempty        leave empty files out
  --include EXT,...    only consider files with one of these extensions
  --exclude EXT,...    leave out files with one of these extensions
  -s, --symlinks       follow symbolic links while walking (--follow-symlinks)
  -r, --recurse        accepted: the walk always goes into every folder
  --skip PATTERN       leave out files and folders matching PATTERN
                       (repeatable): a name at any depth (node_modules), a
                       glob (*.tmp, **/Backup/**) or a path below a ROOT
                       (Pictures/backup*); a skipped folder is never opened
  -L, --max-size SIZE  skip files over SIZE bytes (also --maxsize)
  -A, --no-hidden      leave out names starting with "." (also --nohidden)
  -x, --one-file-system
                       never walk into another file system mounted below a ROOT
  -I, --isolate        only groups with copies under more than one ROOT
  --disk-mode MODE     auto (default: from the system), hdd (read each disk in
                       its own order, one file at a time) or ssd (many at once)
  --files-from FILE    scan exactly the files listed in FILE, one a line ("-":
                       standard input; with -0, each ended by a NUL byte)
  --from FILE          act on a report saved with --json instead of scanning
                       ("-": standard input); every file is checked again
  --cache              remember file fingerprints between scans (under
                       $XDG_CACHE_HOME/pairwick): a file unchanged since (same
                       inode, size and times) is not read again
  --cache-clear        forget the remembered fingerprints first (alone: forget
                       them and exit)
  --options JSON       the whole scan request as ScanOptions JSON (object or
                       array form), instead of ROOT and the filter options

What is printed:
  --format fdupes      only the sets of paths, separated by blank lines
  -1, --sameline       each set on one line (blanks in names escaped as '\ ')
  -m, --summarize      only the summary line
  -S, --size           with --format fdupes or -1: the size above each set
  -t, --time           each file's modification time before its path
  -o, --order WHAT     a set's files by name or time (default: as found)
  -f, --omit-first     leave each group's first file out of the listing
  -H, --hardlinks      also list the hard links of one file as a set (never
                       acted on: deleting one frees nothing)
  -0, --print0         only the paths, each ended by a NUL byte, an empty one
                       between groups (none with --omit-first), for xargs -0
  --json               only the scan result, as compact JSON
  --events             every event as a JSON line, then the result or error
  --csv                a CSV line per file:
                       group,hash,size,path,modified,rawPath
  -q, --quiet          no progress line
  -V, --verbose        log the scan's steps; twice for details (repeatable)
  -h, --help           show this help and exit
  -v, --version        show the version and exit

Cleanup: every copy but the kept one of each group, each checked against the
scan and byte for byte against the kept copy first.
  -d                   delete, asking group by group which copies to keep
  --delete             delete the copies permanently, asking once for all
  --trash              with -d or --delete: move them to the trash instead
  --link               replace the copies by hard links to the kept copy
  --clone              let the copies share the kept copy's blocks (btrfs, XFS)
  --keep RULE          the copy that stays: first (default), oldest, newest,
                       shortest, longest
  --protect DIR        never act on files under DIR; a group keeps a copy from
                       there (repeatable)
  --prefer DIR         keep the copy under DIR where a group has one; the first
                       DIR given that holds a copy wins (repeatable)
  --dry-run            print what would be done, change nothing, never ask;
                       with --json, --csv or -0 as records
  -y, --yes            act without asking
  -N, --noprompt       the same as --yes; with -d, keep each group's first file

On a terminal the progress line shows on standard error. --json, --events,
--csv, -0, -m and --format fdupes print nothing else on standard output.
Ctrl-C cancels the scan (a second Ctrl-C quits at once), or stops a cleanup
between batches.
Exit status: 0 finished (or the question answered no), 1 failed or a file could
not be acted on, 2 usage error, invalid options, or a cleanup without a
terminal and without --yes, 130 cancelled.
Each problem of the scan is named on standard error as it is met (the exit
status stays 0). -V logs more; PAIRWICK_LOG sets the log filter and wins over
-V, PAIRWICK_LOG_STYLE the colour ("never", "always", otherwise automatic).
)";
}

}  // namespace pairwick::cli
