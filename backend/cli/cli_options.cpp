#include "cli/cli_options.hpp"

#include <charconv>
#include <limits>
#include <utility>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "commands/contract.hpp"

namespace pairwick::cli {

namespace {

std::vector<std::string> split_list(std::string_view text) {
    std::vector<std::string> items;
    while (!text.empty()) {
        const auto comma = text.find(',');
        const auto item = text.substr(0, comma);
        if (!item.empty()) items.emplace_back(item);
        if (comma == std::string_view::npos) break;
        text.remove_prefix(comma + 1);
    }
    return items;
}

UsageError usage(std::string message) { return UsageError{std::move(message), false}; }

// --include and --exclude take extensions; a glob or a path there would silently match nothing.
std::optional<std::string> extension_misuse(std::string_view option, const std::vector<std::string>& extensions) {
    for (const auto& extension : extensions) {
        if (extension.find_first_of("*?[/") != std::string::npos) {
            return fmt::format("{} takes extensions, such as jpg,png; use --skip for folders and patterns", option);
        }
    }
    return std::nullopt;
}

CliRequest only(Action action) {
    CliRequest request;
    request.action = action;
    return request;
}

// The cleanup options make sense together only in some ways; the reason when they do not.
std::optional<std::string> cleanup_misuse(const CliRequest& request, bool keep_given) {
    if (request.use_trash && request.cleanup != Cleanup::Delete) return "--trash goes with --delete";
    if ((request.print0 || request.omit_first) && (request.output != Output::Groups || request.cleanup != Cleanup::None)) {
        return "-0 and --omit-first shape the listing; they cannot be combined with --json, --events, --csv or a cleanup";
    }
    if (request.cleanup == Cleanup::None) {
        if (request.dry_run) return "--dry-run needs --delete, --link or --clone";
        if (request.assume_yes) return "--yes needs --delete, --link or --clone";
        if (keep_given) return "--keep needs --delete, --link or --clone";
        if (!request.protected_folders.empty()) return "--protect needs --delete, --link or --clone";
        if (!request.preferred_folders.empty()) return "--prefer needs --delete, --link or --clone";
        return std::nullopt;
    }
    if (request.output != Output::Groups) {
        return "--delete, --link and --clone print their own report; they cannot be combined with --json, --events or --csv";
    }
    return std::nullopt;
}

}  // namespace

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
    if (error != std::errc{} || end != text.data() + text.size()) return std::nullopt;
    if (value > (std::numeric_limits<std::uint64_t>::max() >> shift)) return std::nullopt;
    return value << shift;
}

std::variant<CliRequest, UsageError> parse_command_line(const std::vector<std::string_view>& args) {
    CliRequest request;
    std::optional<std::string> options_json;
    bool filters_given = false;
    bool only_roots = false;
    bool keep_given = false;
    bool zero_given = false;  // -0: the listing's separator, or with --files-from the list's
    bool cache_given = false;  // kept aside: --options replaces the whole request

    for (std::size_t i = 0; i < args.size(); ++i) {
        std::string_view arg = args[i];
        if (only_roots || arg.empty() || arg[0] != '-' || arg == "-") {
            request.options.root_paths.emplace_back(arg);
            continue;
        }
        if (arg == "--") {
            only_roots = true;
            continue;
        }
        if (arg == "-h" || arg == "--help") return only(Action::Help);
        if (arg == "--version") return only(Action::Version);
        if (arg[1] != '-') {
            // Short options, alone or bundled as peers take them ("-qy", "-m1G", "-vv").
            for (std::size_t at = 1; at < arg.size(); ++at) {
                switch (arg[at]) {
                case 'h': return only(Action::Help);
                case 'r': break;  // the walk is always recursive
                case 'q': request.quiet = true; break;
                case 'v': ++request.verbosity; break;
                case 'y': request.assume_yes = true; break;
                case '0': zero_given = true; break;
                case 'A': request.options.include_hidden = false; filters_given = true; break;
                case 'x': request.options.one_file_system = true; filters_given = true; break;
                case 'I': request.options.across_roots_only = true; filters_given = true; break;
                case 'm':
                case 'L': {
                    std::string_view value = arg.substr(at + 1);
                    if (value.empty()) {
                        if (i + 1 >= args.size()) return usage(fmt::format("option '-{}' needs a value", arg[at]));
                        value = args[++i];
                    }
                    const auto size = parse_size(value);
                    if (!size) return usage(fmt::format("invalid size '{}': expected bytes with an optional K, M or G suffix", value));
                    (arg[at] == 'm' ? request.options.min_file_size : request.options.max_file_size) = size;
                    filters_given = true;
                    at = arg.size();
                    break;
                }
                default: return usage(fmt::format("unknown option '-{}'", arg[at]));
                }
            }
            continue;
        }

        // "--name value" or "--name=value".
        std::string_view name = arg;
        std::optional<std::string_view> inline_value;
        if (const auto equals = arg.find('='); equals != std::string_view::npos) {
            name = arg.substr(0, equals);
            inline_value = arg.substr(equals + 1);
        }
        const auto take_value = [&]() -> std::optional<std::string_view> {
            if (inline_value) return inline_value;
            if (i + 1 < args.size()) return args[++i];
            return std::nullopt;
        };

        if (name == "--follow-symlinks" || name == "--json" || name == "--events") {
            if (inline_value) return usage(fmt::format("option '{}' takes no value", name));
            if (name == "--follow-symlinks") {
                request.options.follow_symlinks = true;
                filters_given = true;
            } else {
                const Output wanted = name == "--json" ? Output::Json : Output::Events;
                if (request.output == Output::Csv) return usage("--csv cannot be combined with --json or --events");
                if (request.output != Output::Groups && request.output != wanted) {
                    return usage("--json and --events cannot be combined");
                }
                request.output = wanted;
            }
            continue;
        }
        if (name == "--no-hidden" || name == "--nohidden" || name == "--one-file-system" || name == "--isolate") {
            if (inline_value) return usage(fmt::format("option '{}' takes no value", name));
            if (name == "--no-hidden" || name == "--nohidden") request.options.include_hidden = false;
            if (name == "--one-file-system") request.options.one_file_system = true;
            if (name == "--isolate") request.options.across_roots_only = true;
            filters_given = true;
            continue;
        }
        if (name == "--skip" || name == "--prefer" || name == "--from" || name == "--files-from") {
            const auto value = take_value();
            if (!value || value->empty()) return usage(fmt::format("option '{}' needs a value", name));
            if (name == "--skip") request.options.skip_patterns.emplace_back(*value);
            if (name == "--prefer") request.preferred_folders.emplace_back(*value);
            if (name == "--from") request.report = std::string(*value);
            if (name == "--files-from") request.file_list = std::string(*value);
            if (name == "--skip") filters_given = true;
            continue;
        }
        if (name == "--recursive" || name == "--quiet" || name == "--verbose" || name == "--yes" || name == "--print0" ||
            name == "--omit-first" || name == "--cache" || name == "--cache-clear") {
            if (inline_value) return usage(fmt::format("option '{}' takes no value", name));
            if (name == "--cache") cache_given = true;
            if (name == "--cache-clear") request.clear_cache = true;
            if (name == "--quiet") request.quiet = true;
            if (name == "--verbose") ++request.verbosity;
            if (name == "--yes") request.assume_yes = true;
            if (name == "--print0") request.print0 = true;
            if (name == "--omit-first") request.omit_first = true;
            continue;
        }
        if (name == "--csv") {
            if (inline_value) return usage(fmt::format("option '{}' takes no value", name));
            if (request.output != Output::Groups && request.output != Output::Csv) {
                return usage("--csv cannot be combined with --json or --events");
            }
            request.output = Output::Csv;
            continue;
        }
        if (name == "--delete" || name == "--link" || name == "--clone" || name == "--trash" || name == "--dry-run") {
            if (inline_value) return usage(fmt::format("option '{}' takes no value", name));
            if (name == "--trash") {
                request.use_trash = true;
            } else if (name == "--dry-run") {
                request.dry_run = true;
            } else {
                const Cleanup wanted = name == "--delete" ? Cleanup::Delete : name == "--link" ? Cleanup::Link : Cleanup::Clone;
                if (request.cleanup != Cleanup::None && request.cleanup != wanted) {
                    return usage("--delete, --link and --clone cannot be combined");
                }
                request.cleanup = wanted;
            }
            continue;
        }
        if (name == "--keep" || name == "--protect") {
            const auto value = take_value();
            if (!value) return usage(fmt::format("option '{}' needs a value", name));
            if (name == "--protect") {
                if (value->empty()) return usage("--protect needs a folder");
                request.protected_folders.emplace_back(*value);
                continue;
            }
            const auto rule = actions::parse_keep_rule(*value);
            if (!rule) return usage(fmt::format("invalid keep rule '{}': expected first, oldest, newest, shortest or longest", *value));
            request.keep = *rule;
            keep_given = true;
            continue;
        }
        if (name == "--min-size" || name == "--max-size" || name == "--maxsize" || name == "--include" ||
            name == "--exclude" || name == "--options") {
            const auto value = take_value();
            if (!value) return usage(fmt::format("option '{}' needs a value", name));
            if (name == "--min-size" || name == "--max-size" || name == "--maxsize") {
                const auto size = parse_size(*value);
                if (!size) return usage(fmt::format("invalid size '{}': expected bytes with an optional K, M or G suffix", *value));
                (name == "--min-size" ? request.options.min_file_size : request.options.max_file_size) = size;
            } else if (name == "--include" || name == "--exclude") {
                auto extensions = split_list(*value);
                if (auto misuse = extension_misuse(name, extensions)) return usage(std::move(*misuse));
                (name == "--include" ? request.options.include_extensions : request.options.exclude_extensions) =
                    std::move(extensions);
            } else {
                options_json = std::string(*value);
            }
            if (name != "--options") filters_given = true;
            continue;
        }
        return usage(fmt::format("unknown option '{}'", arg));
    }

    request.options.use_cache = cache_given;
    // With a list to read, -0 is its separator; --print0 still shapes the listing.
    if (request.file_list) {
        request.file_list_nul = zero_given;
    } else {
        request.print0 = request.print0 || zero_given;
    }
    if (auto misuse = cleanup_misuse(request, keep_given)) return usage(std::move(*misuse));
    if (request.clear_cache && !cache_given && !request.report && !request.file_list && !options_json &&
        request.options.root_paths.empty()) {
        request.action = Action::ClearCache;
        return request;
    }
    if (request.report) {
        if (filters_given || options_json || request.file_list || !request.options.root_paths.empty()) {
            return usage("--from acts on a saved report; it cannot be combined with ROOT, --files-from, --options or scan filters");
        }
        return request;
    }
    if (request.file_list) {
        if (options_json || !request.options.root_paths.empty()) {
            return usage("--files-from names the files to scan; it cannot be combined with ROOT or --options");
        }
        return request;
    }
    if (options_json) {
        if (filters_given || !request.options.root_paths.empty()) {
            return usage("--options holds the whole scan request; it cannot be combined with ROOT or filter options");
        }
        const auto parsed = nlohmann::json::parse(*options_json, nullptr, false);
        if (parsed.is_discarded()) return usage("--options is not valid JSON");
        auto decoded = decode_scan_options(parsed);
        if (!decoded.ok()) {
            return UsageError{invalid_args_text("options", command::start_scan, decoded.error()), true};
        }
        request.options = std::move(decoded.value());
        request.options.use_cache = request.options.use_cache || cache_given;
        return request;
    }
    if (request.options.root_paths.empty()) return usage("no ROOT folder given");
    return request;
}

std::string_view log_filter_for(int verbosity) {
    switch (verbosity) {
    case 0: return "warn";
    case 1: return "info";
    case 2: return "debug";
    default: return "trace";
    }
}

std::string usage_text() {
    return R"(Usage: pairwick-cli [OPTIONS] ROOT...
Finds duplicate files under the ROOT folders by comparing whole-file MD5 digests.

Options:
  -m, --min-size SIZE skip files smaller than SIZE bytes (suffix K, M or G: powers of 1024)
  --include EXT,...   only consider files with one of these extensions
  --exclude EXT,...   leave out files with one of these extensions
  --follow-symlinks   follow symbolic links while walking
  --skip PATTERN      leave out files and folders matching PATTERN (repeatable): a name
                      at any depth (node_modules), a glob (*.tmp, **/Backup/**) or a path
                      below a ROOT (Pictures/backup*); a skipped folder is never opened
  -L, --max-size SIZE skip files larger than SIZE bytes (also --maxsize)
  -A, --no-hidden     leave out files and folders whose name starts with "." (also --nohidden)
  -x, --one-file-system
                      stay on each ROOT's file system: never walk into another one mounted below
  -I, --isolate       only groups with copies under more than one ROOT
  --cache             remember file fingerprints between scans (under $XDG_CACHE_HOME/pairwick):
                      a file unchanged since (same inode, size and times) is not read again
  --cache-clear       forget the remembered fingerprints first (alone: forget them and exit)
  -r, --recursive     accepted for habit: the walk always goes into every folder
  --options JSON      the whole scan request as ScanOptions JSON (object or array form),
                      instead of ROOT and the filter options
  --json              print only the scan result, as compact JSON
  --events            print every event as a JSON line, then the result or error
  --csv               print a CSV line per duplicate file:
                      group,hash,size,path,modified,rawPath
  -0, --print0        list only the paths, each ended by a NUL byte, an empty one
                      between groups (none with --omit-first), for xargs -0
  --omit-first        leave each group's first file out of the listing
  -q, --quiet         no progress line
  -v, --verbose       log more: once for steps, twice for details (repeatable)
  -h, --help          show this help and exit
  --version           show the version and exit

Cleanup: every copy but the kept one of each group, each checked against the scan and
byte for byte against the kept copy first. On a terminal it first shows what it will do
and asks; without one it needs --yes.
  --delete            delete the copies permanently
  --trash             with --delete: move them to the trash instead
  --link              replace the copies by hard links to the kept copy
  --clone             let the copies share the kept copy's blocks (btrfs, XFS)
  --keep RULE         the copy that stays: first (default), oldest, newest, shortest, longest
  --protect DIR       never act on files under DIR; a group keeps a copy from there (repeatable)
  --prefer DIR        keep the copy under DIR where a group has one; given more than once, the
                      first DIR that holds a copy wins (after --protect, before --keep)
  --dry-run           print what would be done and change nothing (never asks)
  -y, --yes           act without asking

The progress line shows on a terminal only. --json, --events, --csv and -0 print nothing else
on standard output.
Ctrl-C cancels the scan (a second Ctrl-C quits at once), or stops a cleanup between batches.
Exit status: 0 finished (or the question answered no), 1 failed, 2 usage error, invalid
options, or a cleanup without a terminal and without --yes, 130 cancelled.
A cleanup exits with 1 when any file could not be acted on.
Log lines go to standard error: warnings only unless -v; PAIRWICK_LOG sets the filter and wins
over -v, PAIRWICK_LOG_STYLE the colour ("never", "always", otherwise automatic).
)";
}

}  // namespace pairwick::cli
