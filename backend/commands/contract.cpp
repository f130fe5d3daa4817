// Argument decoding follows the strict reading of a typed JSON decoder: a value either has
// exactly the expected JSON type or the call is refused with a message naming what was found.
#include "commands/contract.hpp"

#include <charconv>
#include <optional>

#include <fmt/format.h>

#include "wire_path.hpp"

namespace pairwick {

using nlohmann::json;

namespace {

// Longest array form accepted: positions 0 to 4, rootPaths to followSymlinks. Raising it would let
// diskMode, index 5, be given by position.
constexpr std::size_t SCAN_OPTIONS_FIELDS = 5;
// Keys an object may carry beyond the positional fields: additions, never in the array form.
constexpr std::size_t SCAN_OPTIONS_KEY_COUNT = SCAN_OPTIONS_FIELDS + 1;

// What a JSON value is, in the words of the decoder's messages.
std::string unexpected(const json& value) {
    switch (value.type()) {
    case json::value_t::null: return "null";
    case json::value_t::boolean: return fmt::format("boolean `{}`", value.get<bool>());
    case json::value_t::number_unsigned:
    // dump() gives the number as JSON writes it, so -3 reads as integer `-3`. For strings it also
    // keeps the quotes and escapes.
    case json::value_t::number_integer: return fmt::format("integer `{}`", value.dump());
    case json::value_t::number_float: return fmt::format("floating point `{}`", value.dump());
    case json::value_t::string: return fmt::format("string {}", value.dump());
    case json::value_t::array: return "sequence";
    case json::value_t::object: return "map";
    // Parsed JSON text never yields these two. They are listed instead of a default label so that
    // a compiler which checks enum switches can point out a new value type.
    case json::value_t::binary:
    case json::value_t::discarded: break;
    }
    return "unexpected value";
}

// The string "big" where a size belongs gives: invalid type: string "big", expected u64.
std::string invalid_type(const json& value, std::string_view expected) {
    return fmt::format("invalid type: {}, expected {}", unexpected(value), expected);
}

// T appears only in the return type, so callers have to name it; it decides which Decoded the
// failure is wrapped in.
template <class T>
Decoded<T> fail_type(const json& value, std::string_view expected) {
    return Decoded<T>::failure(invalid_type(value, expected));
}

using OptionalStrings = std::optional<std::vector<std::string>>;

// Null and an empty array stay distinct: null gives no list, [] gives a list with nothing in it.
Decoded<OptionalStrings> decode_optional_string_list(const json& value) {
    if (value.is_null()) return Decoded<OptionalStrings>::success(std::nullopt);
    auto list = decode_string_list(value);
    if (!list.ok()) return Decoded<OptionalStrings>::failure(list.error());
    return Decoded<OptionalStrings>::success(std::move(list.value()));
}

using OptionalSize = std::optional<std::uint64_t>;

// Serves minFileSize, maxFileSize and the size of a shown file. Null succeeds with no value, so a
// caller that requires a number has to check for that itself.
Decoded<OptionalSize> decode_min_file_size(const json& value) {
    if (value.is_null()) return Decoded<OptionalSize>::success(std::nullopt);
    // The parser keeps the written form: 1.0, 1e3 and 2^64 and beyond arrive as floats.
    if (value.is_number_unsigned()) return Decoded<OptionalSize>::success(value.get<std::uint64_t>());
    // is_number_integer is also true for unsigned values, but those have returned above. What is
    // left is a negative number, or a non-negative one that C++ code stored as signed instead of
    // parsing it.
    if (value.is_number_integer()) {
        const auto signed_value = value.get<std::int64_t>();
        if (signed_value < 0) {
            return Decoded<OptionalSize>::failure(fmt::format("invalid value: integer `{}`, expected u64", signed_value));
        }
        return Decoded<OptionalSize>::success(static_cast<std::uint64_t>(signed_value));
    }
    // Floats end here even when whole: 1.0 is refused as floating point `1.0`, never rounded.
    return fail_type<OptionalSize>(value, "u64");
}

// Applies one field's JSON value to the options; the decoder's message on failure.
std::optional<std::string> apply_field(ScanOptions& options, std::size_t field, const json& value) {
    // The case numbers are indexes into SCAN_OPTIONS_KEYS and, up to 4, positions in the array
    // form. Reordering either side alone would store values in the wrong option.
    switch (field) {
    case 0: {
        auto roots = decode_string_list(value);
        if (!roots.ok()) return roots.error();
        options.root_paths = std::move(roots.value());
        return std::nullopt;
    }
    case 1: {
        auto size = decode_min_file_size(value);
        if (!size.ok()) return size.error();
        options.min_file_size = size.value();
        return std::nullopt;
    }
    // Both extension lists decode alike and differ only in the member that receives the result.
    // Null clears the list to none.
    case 2:
    case 3: {
        auto list = decode_optional_string_list(value);
        if (!list.ok()) return list.error();
        (field == 2 ? options.include_extensions : options.exclude_extensions) = std::move(list.value());
        return std::nullopt;
    }
    case 4: {
        auto follow = decode_bool(value);
        if (!follow.ok()) return follow.error();
        options.follow_symlinks = follow.value();
        return std::nullopt;
    }
    case 5: {
        // Unlike the extension lists, a diskMode that is present may not be null; leaving the key
        // out is the way to keep the default.
        if (!value.is_string()) return invalid_type(value, "a string");
        const auto mode = parse_disk_mode(value.get<std::string>());
        if (!mode) return fmt::format("unknown variant `{}`, expected one of `auto`, `hdd`, `ssd`", value.get<std::string>());
        options.disk_mode = *mode;
        return std::nullopt;
    }
    // Not reached by decode_scan_options: its object loop stops at index 5 and its array loop at
    // 4.
    default: return std::nullopt;
    }
}

// The index of a key is its case in apply_field, and for the first five also its place in the
// array form. A key inserted in the middle would shift the meaning of arrays that callers already
// send.
constexpr std::string_view SCAN_OPTIONS_KEYS[SCAN_OPTIONS_KEY_COUNT] = {
    "rootPaths", "minFileSize", "includeExtensions", "excludeExtensions", "followSymlinks", "diskMode"};

// The keys added after the five of the array form: object form only, each optional.
std::optional<std::string> apply_added_keys(ScanOptions& options, const json& value) {
    if (const auto found = value.find("skipPatterns"); found != value.end()) {
        auto patterns = decode_optional_string_list(*found);
        if (!patterns.ok()) return patterns.error();
        // This option is a plain list, not an optional one, so null and [] both end as an empty
        // list.
        options.skip_patterns = std::move(patterns.value()).value_or(std::vector<std::string>{});
    }
    if (const auto found = value.find("maxFileSize"); found != value.end()) {
        // The decoder's messages name no key, so the one written for the minimum fits the maximum
        // too, with null meaning no value.
        auto size = decode_min_file_size(*found);
        if (!size.ok()) return size.error();
        options.max_file_size = size.value();
    }
    // Each row ties a key to the member it sets, so a further flag needs only its own row here.
    const std::pair<std::string_view, bool ScanOptions::*> flags[] = {
        {"includeHidden", &ScanOptions::include_hidden},
        {"oneFileSystem", &ScanOptions::one_file_system},
        {"acrossRootsOnly", &ScanOptions::across_roots_only},
        {"useCache", &ScanOptions::use_cache},
    };
    for (const auto& [key, field] : flags) {
        const auto found = value.find(key);
        // Only an absent key keeps the default of ScanOptions. Null is a value, and decode_bool
        // refuses it.
        if (found == value.end()) continue;
        auto flag = decode_bool(*found);
        if (!flag.ok()) return flag.error();
        options.*field = flag.value();
    }
    return std::nullopt;
}

}  // namespace

Json to_json(const DeleteFailure& failure) {
    Json out = Json::object();
    out["path"] = failure.path;
    out["reason"] = failure.reason;
    return out;
}

namespace {

// The per-file result of a command that acts on files: the paths it acted on under `done_key`,
// then the failures.
Json batch_result(std::string_view done_key, const std::vector<std::string>& done,
                  const std::vector<DeleteFailure>& failures) {
    // The list goes out even when it is empty, so a reader finds both keys in every result.
    Json failed = Json::array();
    for (const auto& failure : failures) failed.push_back(to_json(failure));
    Json out = Json::object();
    out[std::string(done_key)] = done;
    out["failed"] = std::move(failed);
    return out;
}

}  // namespace

Json to_json(const DeleteResult& result) {
    Json out = batch_result("deleted", result.deleted, result.failed);
    // Only when something went to the trash, so every other result keeps its two keys.
    if (result.trashed.empty()) return out;
    Json trashed = Json::array();
    // The braces hold two pairs that each start with a string, which the JSON library turns into
    // an object, not into an array of arrays.
    for (const auto& item : result.trashed) trashed.push_back(Json{{"path", item.path}, {"entry", item.entry}});
    out["trashed"] = std::move(trashed);
    return out;
}

Json to_json(const RestoreResult& result) { return batch_result("restored", result.restored, result.failed); }

Json to_json(const ReplaceResult& result) { return batch_result("replaced", result.replaced, result.failed); }

// The list is taken whole or not at all. The message names the offending element, not the array:
// ["a", 3] fails with invalid type: integer `3`, expected a string.
Decoded<std::vector<std::string>> decode_string_list(const json& value) {
    using List = std::vector<std::string>;
    if (!value.is_array()) return fail_type<List>(value, "a sequence");
    List out;
    out.reserve(value.size());
    for (const auto& element : value) {
        if (!element.is_string()) return fail_type<List>(element, "a string");
        out.push_back(element.get<std::string>());
    }
    return Decoded<List>::success(std::move(out));
}

// Gives code outside this file the wording of invalid_type, which the unnamed namespace hides from
// it.
std::string invalid_type_text(const json& value, std::string_view expected) { return invalid_type(value, expected); }

// Nothing is converted: 0, 1, "true" and null are all refused.
Decoded<bool> decode_bool(const json& value) {
    if (!value.is_boolean()) return fail_type<bool>(value, "a boolean");
    return Decoded<bool>::success(value.get<bool>());
}

// Takes an object with named keys or an array with values by position. The first problem ends the
// decoding, and the partly filled options are dropped with it. Keys that no table or lookup here
// names are passed over without an error.
Decoded<ScanOptions> decode_scan_options(const json& value) {
    ScanOptions options;
    if (value.is_object()) {
        // rootPaths is the one required key. It needs its own check because the loop below skips
        // whatever is absent.
        if (!value.contains(SCAN_OPTIONS_KEYS[0])) {
            return Decoded<ScanOptions>::failure(fmt::format("missing field `{}`", SCAN_OPTIONS_KEYS[0]));
        }
        // Fields are visited in table order, so with two bad values the message is about the one
        // earlier in the table, wherever the caller wrote it.
        for (std::size_t field = 0; field < SCAN_OPTIONS_KEY_COUNT; ++field) {
            const auto found = value.find(SCAN_OPTIONS_KEYS[field]);
            if (found == value.end()) continue;
            if (auto problem = apply_field(options, field, *found)) return Decoded<ScanOptions>::failure(*problem);
        }
        if (auto problem = apply_added_keys(options, value)) return Decoded<ScanOptions>::failure(*problem);
        return Decoded<ScanOptions>::success(std::move(options));
    }
    if (value.is_array()) {
        // An empty array lacks the required roots. As an example, [["/a"], 1024] sets root_paths
        // and min_file_size, and the other three positions keep their defaults.
        if (value.empty() || value.size() > SCAN_OPTIONS_FIELDS) {
            return Decoded<ScanOptions>::failure(fmt::format(
                "invalid length {}, expected struct ScanOptions with 1 to {} elements", value.size(), SCAN_OPTIONS_FIELDS));
        }
        for (std::size_t field = 0; field < value.size(); ++field) {
            if (auto problem = apply_field(options, field, value[field])) return Decoded<ScanOptions>::failure(*problem);
        }
        return Decoded<ScanOptions>::success(std::move(options));
    }
    return fail_type<ScanOptions>(value, "struct ScanOptions");
}

namespace {

// Reads a required argument. A missing key and a value that does not decode get different
// messages; the second wraps the decoder's own text with the key and the command.
template <class T, class Decode>
Decoded<T> read_arg(std::string_view command, const json& args, std::string_view key, Decode decode) {
    // Arguments that are not an object hold no keys, so they get the same answer as an object
    // without this one.
    if (!args.is_object()) return Decoded<T>::failure(missing_key_text(command, key));
    const auto found = args.find(key);
    if (found == args.end()) return Decoded<T>::failure(missing_key_text(command, key));
    // A null value counts as present and goes to the decoder, which decides whether null is
    // acceptable.
    auto decoded = decode(*found);
    if (!decoded.ok()) return Decoded<T>::failure(invalid_args_text(key, command, decoded.error()));
    return decoded;
}

}  // namespace

Decoded<ScanOptions> decode_start_scan_args(const json& args) {
    return read_arg<ScanOptions>(command::start_scan, args, "options", decode_scan_options);
}

namespace {

using ShownFiles = std::map<std::string, ShownFile>;

// A value that is not a string and a string that does not parse as an identity are refused with
// the same message, which quotes what was sent.
Decoded<FileIdentity> decode_identity(const json& value) {
    const auto identity = value.is_string() ? identity_from_wire(value.get<std::string>()) : std::nullopt;
    if (!identity) return fail_type<FileIdentity>(value, "a file identity `DEVICE:INODE`");
    return Decoded<FileIdentity>::success(*identity);
}

// The path goes out through the parameter because decode_verify uses it as the map key. It may
// already be set when a later field fails, so it counts only on success.
Decoded<ShownFile> decode_shown_file(const json& value, std::string& path) {
    if (!value.is_object()) return fail_type<ShownFile>(value, "struct ShownFile");
    // Gives a null pointer for an absent key. The pointers lead into `value` and last no longer
    // than it does.
    const auto field = [&](std::string_view key) -> const json* {
        const auto found = value.find(key);
        return found == value.end() ? nullptr : &*found;
    };
    ShownFile shown;
    const json* path_value = field("path");
    // A path of the wrong type is reported as missing too.
    if (path_value == nullptr || !path_value->is_string()) return Decoded<ShownFile>::failure("missing field `path`");
    path = path_value->get<std::string>();
    const json* size = field("size");
    if (size == nullptr) return Decoded<ShownFile>::failure("missing field `size`");
    auto decoded_size = decode_min_file_size(*size);
    // The shared decoder accepts null, but here a size is required, so an empty result is refused
    // as well. Its text for negative numbers is also replaced: -1 gives invalid type: integer
    // `-1`, expected u64.
    if (!decoded_size.ok() || !decoded_size.value()) return fail_type<ShownFile>(*size, "u64");
    shown.size = *decoded_size.value();
    if (const json* modified = field("modified"); modified != nullptr && !modified->is_null()) {
        // Decimal seconds, as the scan wrote them.
        const std::string text = modified->is_string() ? modified->get<std::string>() : std::string();
        std::uint64_t seconds = 0;
        // For an unsigned target from_chars takes no sign and no leading space. "12x" stops at the
        // x, short of the end; "-5" matches nothing; "18446744073709551616", which is 2^64, is out
        // of range. A JSON number instead of a string leaves the text empty and is refused too.
        const auto [end, problem] = std::from_chars(text.data(), text.data() + text.size(), seconds);
        // Digits only, within u64: never an exception on the thread that reads the arguments.
        if (text.empty() || problem != std::errc() || end != text.data() + text.size()) {
            return fail_type<ShownFile>(*modified, "decimal seconds");
        }
        shown.modified = seconds;
    }
    if (const json* keep = field("keep"); keep != nullptr && !keep->is_null()) {
        if (!keep->is_string()) return fail_type<ShownFile>(*keep, "a string");
        // Kept in wire form here; scan_record_of converts it.
        shown.keep = keep->get<std::string>();
    }
    // The pairs carry pointers to the members of `shown`, so the loop writes straight into it. An
    // identity that is absent or null stays unset.
    for (auto [key, out] : {std::pair{"identity", &shown.identity}, std::pair{"keepIdentity", &shown.keep_identity}}) {
        const json* identity = field(key);
        if (identity == nullptr || identity->is_null()) continue;
        auto decoded = decode_identity(*identity);
        if (!decoded.ok()) return Decoded<ShownFile>::failure(decoded.error());
        *out = decoded.value();
    }
    return Decoded<ShownFile>::success(std::move(shown));
}

// Both keys are required in each element, and one bad element refuses the whole list. Paths are
// converted from wire form at once, so root_holding later gets them in the system's form.
Decoded<std::vector<ScannedRoot>> decode_roots(const json& value) {
    using Roots = std::vector<ScannedRoot>;
    if (!value.is_array()) return fail_type<Roots>(value, "a sequence");
    Roots roots;
    for (const auto& element : value) {
        if (!element.is_object()) return fail_type<Roots>(element, "struct ScannedRoot");
        const auto path = element.find("path");
        if (path == element.end()) return Decoded<Roots>::failure("missing field `path`");
        if (!path->is_string()) return fail_type<Roots>(*path, "a string");
        auto os_path = from_wire_path(path->get<std::string>());
        if (!os_path) return fail_type<Roots>(*path, "a wire path");
        const auto identity = element.find("identity");
        if (identity == element.end()) return Decoded<Roots>::failure("missing field `identity`");
        auto decoded = decode_identity(*identity);
        if (!decoded.ok()) return Decoded<Roots>::failure(decoded.error());
        roots.push_back(ScannedRoot{std::move(*os_path), decoded.value()});
    }
    return Decoded<Roots>::success(std::move(roots));
}

// Null gives no map, while [] gives a map without entries, so a caller can tell "no checks sent"
// from "checks sent for no file".
Decoded<std::optional<ShownFiles>> decode_verify(const json& value) {
    if (value.is_null()) return Decoded<std::optional<ShownFiles>>::success(std::nullopt);
    if (!value.is_array()) return fail_type<std::optional<ShownFiles>>(value, "a sequence");
    ShownFiles files;
    for (const auto& element : value) {
        std::string path;
        auto shown = decode_shown_file(element, path);
        if (!shown.ok()) return Decoded<std::optional<ShownFiles>>::failure(shown.error());
        // When a path is listed twice, the later entry replaces the earlier one.
        files.insert_or_assign(std::move(path), std::move(shown.value()));
    }
    return Decoded<std::optional<ShownFiles>>::success(std::move(files));
}

// An optional key: absent and null leave `out` as it is.
template <class T, class Decode>
std::optional<std::string> read_optional_arg(std::string_view command, const json& args, std::string_view key,
                                             Decode decode, T& out) {
    // The return value is the problem, so none means either read or not given. Null is caught here
    // and never reaches the decoder, even one that would accept it.
    const auto found = args.find(key);
    if (found == args.end() || found->is_null()) return std::nullopt;
    auto decoded = decode(*found);
    if (!decoded.ok()) return invalid_args_text(key, command, decoded.error());
    // Assigned only after a successful decode, so a failure leaves the default in place.
    out = std::move(decoded.value());
    return std::nullopt;
}

}  // namespace

// Required arguments come first, then the optional ones, and the first problem is the one
// reported. useTrash has no default: a call without it is refused.
Decoded<DeleteRequest> decode_delete_files_args(const json& args) {
    auto paths = read_arg<std::vector<std::string>>(command::delete_files, args, "filePaths", decode_string_list);
    if (!paths.ok()) return Decoded<DeleteRequest>::failure(paths.error());
    auto use_trash = read_arg<bool>(command::delete_files, args, "useTrash", decode_bool);
    if (!use_trash.ok()) return Decoded<DeleteRequest>::failure(use_trash.error());
    // These are the values that stand when the optional keys are absent or null: no verify map, no
    // protected folders and no roots.
    DeleteRequest request{std::move(paths.value()), use_trash.value(), std::nullopt, {}};
    if (auto problem = read_optional_arg(command::delete_files, args, "verify", decode_verify, request.verify)) {
        return Decoded<DeleteRequest>::failure(*problem);
    }
    if (auto problem = read_optional_arg(command::delete_files, args, "protectedFolders", decode_string_list,
                                         request.protected_folders)) {
        return Decoded<DeleteRequest>::failure(*problem);
    }
    if (auto problem = read_optional_arg(command::delete_files, args, "roots", decode_roots, request.roots)) {
        return Decoded<DeleteRequest>::failure(*problem);
    }
    return Decoded<DeleteRequest>::success(std::move(request));
}

namespace {

// Both strings are required in every element. The result is a list, so order and repeated paths
// are kept, unlike the map that decode_verify builds.
Decoded<std::vector<TrashedEntry>> decode_trashed_entries(const json& value) {
    using Entries = std::vector<TrashedEntry>;
    if (!value.is_array()) return fail_type<Entries>(value, "a sequence");
    Entries entries;
    for (const auto& element : value) {
        if (!element.is_object()) return fail_type<Entries>(element, "struct TrashedEntry");
        TrashedEntry item;
        // One loop fills both members through pointers; path is looked at first, so an element
        // lacking both keys is reported for path.
        for (auto [key, out] : {std::pair{"path", &item.path}, std::pair{"entry", &item.entry}}) {
            const auto found = element.find(key);
            if (found == element.end()) return Decoded<Entries>::failure(fmt::format("missing field `{}`", key));
            if (!found->is_string()) return fail_type<Entries>(*found, "a string");
            *out = found->get<std::string>();
        }
        entries.push_back(std::move(item));
    }
    return Decoded<Entries>::success(std::move(entries));
}

}  // namespace

Decoded<RestoreRequest> decode_restore_files_args(const json& args) {
    auto paths = read_arg<std::vector<std::string>>(command::restore_files, args, "filePaths", decode_string_list);
    if (!paths.ok()) return Decoded<RestoreRequest>::failure(paths.error());
    // entries stays unset unless the call sends it; an empty array sets it to an empty list.
    RestoreRequest request{std::move(paths.value()), std::nullopt};
    if (auto problem = read_optional_arg(command::restore_files, args, "entries", decode_trashed_entries, request.entries)) {
        return Decoded<RestoreRequest>::failure(*problem);
    }
    return Decoded<RestoreRequest>::success(std::move(request));
}

namespace {

// Names must match exactly, so "HardLink" is an unknown variant, while a value that is not a
// string gets the type message.
Decoded<actions::LinkKind> decode_link_kind(const json& value) {
    using Kind = actions::LinkKind;
    if (!value.is_string()) return fail_type<Kind>(value, "`hardlink` or `clone`");
    const auto name = value.get<std::string>();
    if (name == "hardlink") return Decoded<Kind>::success(Kind::HardLink);
    if (name == "clone") return Decoded<Kind>::success(Kind::Clone);
    return Decoded<Kind>::failure(fmt::format("unknown variant `{}`, expected `hardlink` or `clone`", name));
}

// Here the checks are not optional: null is refused like any other non-sequence.
Decoded<ShownFiles> decode_required_verify(const json& value) {
    // This has to come before decode_verify, which answers null with success and no map. The
    // dereference at the end relies on a map being there.
    if (value.is_null()) return fail_type<ShownFiles>(value, "a sequence");
    auto decoded = decode_verify(value);
    if (!decoded.ok()) return Decoded<ShownFiles>::failure(decoded.error());
    return Decoded<ShownFiles>::success(std::move(*decoded.value()));
}

}  // namespace

// Unlike in a delete request, verify is required here, and a call without it is refused before any
// optional key is read.
Decoded<ReplaceRequest> decode_replace_files_args(const json& args) {
    const auto command = command::replace_files;
    auto paths = read_arg<std::vector<std::string>>(command, args, "filePaths", decode_string_list);
    if (!paths.ok()) return Decoded<ReplaceRequest>::failure(paths.error());
    auto verify = read_arg<ShownFiles>(command, args, "verify", decode_required_verify);
    if (!verify.ok()) return Decoded<ReplaceRequest>::failure(verify.error());
    // A hard link is the kind used when linkKind is absent or null.
    ReplaceRequest request{std::move(paths.value()), actions::LinkKind::HardLink, std::move(verify.value()), {}};
    if (auto problem = read_optional_arg(command, args, "linkKind", decode_link_kind, request.kind)) {
        return Decoded<ReplaceRequest>::failure(*problem);
    }
    if (auto problem = read_optional_arg(command, args, "protectedFolders", decode_string_list, request.protected_folders)) {
        return Decoded<ReplaceRequest>::failure(*problem);
    }
    if (auto problem = read_optional_arg(command, args, "roots", decode_roots, request.roots)) {
        return Decoded<ReplaceRequest>::failure(*problem);
    }
    return Decoded<ReplaceRequest>::success(std::move(request));
}

// Joins what the caller sent about one file with the scanned roots. The file and its kept copy are
// looked up separately, since they may lie under different roots. `os_path` is the file's path in
// the system's form, as the root paths are.
actions::ScanRecord scan_record_of(const ShownFile& shown, std::string_view os_path, const std::vector<ScannedRoot>& roots) {
    actions::ScanRecord record{shown.size, shown.modified, std::nullopt};
    if (shown.keep) record.keep = from_wire_path(*shown.keep);
    record.identity = shown.identity;
    record.keep_identity = shown.keep_identity;
    // When no root holds the path, the record's root fields keep their defaults.
    if (const ScannedRoot* root = root_holding(roots, os_path)) {
        record.root = root->path;
        record.root_identity = root->identity;
    }
    // The lookup needs the converted path, so it depends on the conversion above having filled
    // record.keep.
    if (record.keep) {
        if (const ScannedRoot* root = root_holding(roots, *record.keep)) {
            record.keep_root = root->path;
            record.keep_root_identity = root->identity;
        }
    }
    return record;
}

std::string missing_key_text(std::string_view command, std::string_view key) {
    return fmt::format("command {} missing required key {}", command, key);
}

// The key comes first and the command second, the reverse of missing_key_text. Both are string
// views, so swapped arguments would compile and only garble the message.
std::string invalid_args_text(std::string_view key, std::string_view command, std::string_view message) {
    return fmt::format("invalid args `{}` for command `{}`: {}", key, command, message);
}

std::string command_not_found_text(std::string_view command) {
    return fmt::format("Command {} not found", command);
}

}  // namespace pairwick
