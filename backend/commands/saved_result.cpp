/*
 * Decodes a saved scan result from JSON and stops at the first problem. Control goes down from
 * decode_scan_result through read_result, read_group and read_file to the small field readers,
 * which fill out parameters and return a Problem, none meaning success. The `where` text grows on
 * the way down, so a message names its spot, such as duplicateGroups[2].files[0].size. The readers
 * may leave their output half filled on failure, because decode_scan_result hands the result on
 * only after a full success.
 */
#include "commands/saved_result.hpp"

#include <charconv>
#include <optional>
#include <string>

#include <fmt/format.h>

#include "wire_path.hpp"

namespace pairwick {

namespace {

using nlohmann::json;
using Problem = std::optional<std::string>;

Problem at(std::string_view where, std::string message) { return fmt::format("{}: {}", where, message); }

// Null means the key is absent; a key holding JSON null gives a valid pointer, and callers that
// treat both alike test is_null themselves. The pointer reaches into `object` and must not outlive
// it.
const json* member(const json& object, std::string_view key) {
    const auto found = object.find(key);
    return found == object.end() ? nullptr : &*found;
}

// The library keeps signed and unsigned integers apart, so a non-negative signed value is accepted
// too. -1, 3.0 and "3" give none.
std::optional<std::uint64_t> as_u64(const json& value) {
    if (value.is_number_unsigned()) return value.get<std::uint64_t>();
    if (value.is_number_integer() && value.get<std::int64_t>() >= 0) return static_cast<std::uint64_t>(value.get<std::int64_t>());
    return std::nullopt;
}

std::optional<std::uint64_t> decimal(std::string_view text) {
    std::uint64_t number = 0;
    const auto [end, problem] = std::from_chars(text.data(), text.data() + text.size(), number);
    // from_chars stops at the first character that is not a digit, so the end must be checked:
    // "12x" would otherwise pass as 12. A sign or a leading space fails, and 18446744073709551616,
    // one past the largest value, is reported as out of range.
    if (text.empty() || problem != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return number;
}

// `required` decides about an absent key alone: an optional one leaves `out` as it was. A value
// that is present must fit even when optional, so null is refused.
Problem read_u64(const json& object, std::string_view key, std::string_view where, std::uint64_t& out, bool required) {
    const json* value = member(object, key);
    if (value == nullptr) return required ? at(where, fmt::format("missing field `{}`", key)) : std::nullopt;
    const auto number = as_u64(*value);
    if (!number) return at(fmt::format("{}.{}", where, key), invalid_type_text(*value, "u64"));
    out = *number;
    return std::nullopt;
}

Problem read_string(const json& object, std::string_view key, std::string_view where, std::string& out) {
    const json* value = member(object, key);
    if (value == nullptr) return at(where, fmt::format("missing field `{}`", key));
    if (!value->is_string()) return at(fmt::format("{}.{}", where, key), invalid_type_text(*value, "a string"));
    out = value->get<std::string>();
    return std::nullopt;
}

// "DEV:INO", decimal, as the scan writes it.
Problem read_identity(const json& object, std::string_view where, FileIdentity& out) {
    // Identity is optional: absent or null is a success that leaves `out` unchanged.
    const json* value = member(object, "identity");
    if (value == nullptr || value->is_null()) return std::nullopt;
    // A value that is not a string becomes empty text, which has no colon and so ends in the same
    // type error as a malformed string.
    const std::string text = value->is_string() ? value->get<std::string>() : std::string();
    const auto colon = text.find(':');
    const auto device = colon == std::string::npos ? std::nullopt : decimal(std::string_view(text).substr(0, colon));
    // "42:1001" gives device 42 and inode 1001. The split is at the first colon, so "1:2:3" leaves
    // "2:3" here, which decimal refuses.
    const auto inode = colon == std::string::npos ? std::nullopt : decimal(std::string_view(text).substr(colon + 1));
    if (!device || !inode) return at(fmt::format("{}.identity", where), invalid_type_text(*value, "\"DEVICE:INODE\""));
    out = FileIdentity{*device, *inode};
    return std::nullopt;
}

// Path and size are required; modified, rawPath and identity may be absent or null, and the file
// then keeps its initial values for them.
Problem read_file(const json& value, const std::string& where, FileInfo& file) {
    if (!value.is_object()) return at(where, invalid_type_text(value, "struct FileInfo"));
    std::string path;
    if (auto problem = read_string(value, "path", where, path)) return problem;
    file.path = path;
    if (auto problem = read_u64(value, "size", where, file.size, true)) return problem;
    if (const json* modified = member(value, "modified"); modified != nullptr && !modified->is_null()) {
        // The time is kept as a string of digits: "1700000000" is accepted, the JSON number
        // 1700000000 is not.
        const auto seconds = modified->is_string() ? decimal(modified->get<std::string>()) : std::nullopt;
        if (!seconds) return at(where + ".modified", invalid_type_text(*modified, "decimal seconds"));
        file.modified = *seconds;
    }
    if (const json* raw = member(value, "rawPath"); raw != nullptr && !raw->is_null()) {
        // rawPath carries the system's own bytes in wire form, separate from the text in `path`;
        // one that does not decode fails the whole file entry.
        auto bytes = raw->is_string() ? from_wire_path(raw->get<std::string>()) : std::nullopt;
        if (!bytes) return at(where + ".rawPath", invalid_type_text(*raw, "a wire path"));
        file.os_path_bytes = RawName(std::move(*bytes));
    }
    return read_identity(value, where, file.identity);
}

Problem read_group(const json& value, const std::string& where, DuplicateGroup& group) {
    if (!value.is_object()) return at(where, invalid_type_text(value, "struct DuplicateGroup"));
    if (auto problem = read_string(value, "hash", where, group.hash)) return problem;
    if (auto problem = read_u64(value, "size", where, group.size, true)) return problem;
    const json* files = member(value, "files");
    if (files == nullptr) return at(where, "missing field `files`");
    if (!files->is_array()) return at(where + ".files", invalid_type_text(*files, "a sequence"));
    // An empty array is accepted and gives a group without files. One bad file fails the group,
    // rather than being left out.
    for (std::size_t i = 0; i < files->size(); ++i) {
        FileInfo file;
        if (auto problem = read_file((*files)[i], fmt::format("{}.files[{}]", where, i), file)) return problem;
        group.files.push_back(std::move(file));
    }
    return std::nullopt;
}

Problem read_result(const json& value, ScanResult& result) {
    if (!value.is_object()) return at("result", invalid_type_text(value, "struct ScanResult"));
    const json* groups = member(value, "duplicateGroups");
    if (groups == nullptr) return at("result", "missing field `duplicateGroups`");
    if (!groups->is_array()) return at("duplicateGroups", invalid_type_text(*groups, "a sequence"));
    for (std::size_t i = 0; i < groups->size(); ++i) {
        DuplicateGroup group;
        if (auto problem = read_group((*groups)[i], fmt::format("duplicateGroups[{}]", i), group)) return problem;
        result.duplicate_groups.push_back(std::move(group));
    }
    // Pairs each JSON key with the field it fills, so one loop reads them all. They are optional
    // and taken as stored, not worked out again from the groups.
    const std::pair<std::string_view, std::uint64_t ScanResult::*> totals[] = {
        {"totalFilesScanned", &ScanResult::total_files_scanned},
        {"totalDuplicatesFound", &ScanResult::total_duplicates_found},
        {"totalWastedSpace", &ScanResult::total_wasted_space},
        {"durationMs", &ScanResult::duration_ms},
    };
    for (const auto& [key, field] : totals) {
        if (auto problem = read_u64(value, key, "result", result.*field, false)) return problem;
    }
    // Something other than an array here is passed over like an absent key, but once it is an
    // array, a malformed entry fails the whole decode. The roots below follow the same rule.
    if (const json* errors = member(value, "errors"); errors != nullptr && errors->is_array()) {
        for (std::size_t i = 0; i < errors->size(); ++i) {
            const auto where = fmt::format("errors[{}]", i);
            ScanErrorEntry entry;
            if (!(*errors)[i].is_object()) return at(where, invalid_type_text((*errors)[i], "struct ScanErrorEntry"));
            if (auto problem = read_string((*errors)[i], "path", where, entry.path)) return problem;
            if (auto problem = read_string((*errors)[i], "message", where, entry.message)) return problem;
            result.errors.push_back(std::move(entry));
        }
    }
    if (const json* roots = member(value, "roots"); roots != nullptr && roots->is_array()) {
        for (std::size_t i = 0; i < roots->size(); ++i) {
            const auto where = fmt::format("roots[{}]", i);
            const json& root = (*roots)[i];
            if (!root.is_object()) return at(where, invalid_type_text(root, "struct ScannedRoot"));
            std::string wire;
            if (auto problem = read_string(root, "path", where, wire)) return problem;
            auto path = from_wire_path(wire);
            // Indexing a const object needs the key to exist; read_string has just shown that it
            // does.
            if (!path) return at(where + ".path", invalid_type_text(root["path"], "a wire path"));
            ScannedRoot scanned{std::move(*path), {}};
            // A root without an identity is still added, with the one it was initialised with.
            if (auto problem = read_identity(root, where, scanned.identity)) return problem;
            result.roots.push_back(std::move(scanned));
        }
    }
    return std::nullopt;
}

}  // namespace

// The result is built locally and moved out on success; on failure the caller gets just the
// message of the first problem met.
Decoded<ScanResult> decode_scan_result(const json& value) {
    ScanResult result;
    if (auto problem = read_result(value, result)) return Decoded<ScanResult>::failure(std::move(*problem));
    return Decoded<ScanResult>::success(std::move(result));
}

}  // namespace pairwick
