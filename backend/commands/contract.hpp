// The wire contract of the commands: names, argument decoding with the shell's rejection texts,
// and the records only the commands produce.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include <nlohmann/json.hpp>

#include "actions/replace.hpp"
#include "records.hpp"
#include "scan_options.hpp"

namespace pairwick {

namespace command {
inline constexpr std::string_view select_folders = "select_folders";
inline constexpr std::string_view start_scan = "start_scan";
inline constexpr std::string_view cancel_scan = "cancel_scan";
inline constexpr std::string_view delete_files = "delete_files";
inline constexpr std::string_view restore_files = "restore_files";
inline constexpr std::string_view replace_files = "replace_files";
}  // namespace command

struct DeleteFailure {
    std::string path;  // exactly as requested
    std::string reason;
};

// A file that went to the trash: its path exactly as requested, and the item it became in the
// trash's files/ folder (a wire path). Undo hands these back to restore exactly these items.
struct TrashedEntry {
    std::string path;
    std::string entry;
    bool operator==(const TrashedEntry&) const = default;
};

struct DeleteResult {
    std::vector<std::string> deleted;  // request order, exactly as requested
    std::vector<DeleteFailure> failed;  // request order
    std::vector<TrashedEntry> trashed;  // request order; `trashed` on the wire only when not empty
};

// restore_files: the paths put back from the trash, and the ones that could not be.
struct RestoreResult {
    std::vector<std::string> restored;  // request order, exactly as requested
    std::vector<DeleteFailure> failed;  // request order
};

// replace_files: the paths now linked to their kept copy, and the ones left as they were.
struct ReplaceResult {
    std::vector<std::string> replaced;  // request order, exactly as requested
    std::vector<DeleteFailure> failed;  // request order
};

[[nodiscard]] Json to_json(const DeleteFailure& failure);
[[nodiscard]] Json to_json(const DeleteResult& result);
[[nodiscard]] Json to_json(const RestoreResult& result);
[[nodiscard]] Json to_json(const ReplaceResult& result);

// A decoded argument, or the decoder's message saying why the JSON value does not fit.
template <class T>
class Decoded {
public:
    static Decoded success(T value) { return Decoded(std::in_place_index<0>, std::move(value)); }
    static Decoded failure(std::string message) { return Decoded(std::in_place_index<1>, std::move(message)); }

    [[nodiscard]] bool ok() const { return v_.index() == 0; }
    [[nodiscard]] T& value() { return std::get<0>(v_); }
    [[nodiscard]] const T& value() const { return std::get<0>(v_); }
    [[nodiscard]] const std::string& error() const { return std::get<1>(v_); }

private:
    template <std::size_t I, class V>
    Decoded(std::in_place_index_t<I> index, V&& value) : v_(index, std::forward<V>(value)) {}

    std::variant<T, std::string> v_;
};

// ScanOptions in object form or array form (one to five values in key order). Unknown keys
// are ignored; minFileSize takes integers 0..2^64-1 only, never a fraction or an exponent.
// The object form also takes skipPatterns (strings), maxFileSize (as minFileSize), includeHidden,
// oneFileSystem, acrossRootsOnly and useCache (booleans); each optional, null as absent for the first two.
[[nodiscard]] Decoded<ScanOptions> decode_scan_options(const nlohmann::json& value);
[[nodiscard]] Decoded<std::vector<std::string>> decode_string_list(const nlohmann::json& value);
[[nodiscard]] Decoded<bool> decode_bool(const nlohmann::json& value);
// The decoder's message for a value of the wrong JSON type, e.g. "invalid type: null, expected a string".
[[nodiscard]] std::string invalid_type_text(const nlohmann::json& value, std::string_view expected);

// What the page showed of a file it asks to delete (the optional `verify` argument): paths are
// wire paths, as sent.
struct ShownFile {
    std::uint64_t size = 0;
    std::optional<std::uint64_t> modified;
    std::optional<std::string> keep;  // a copy that stays; none when the user marked every copy
    // What the scan listed the file and its kept copy as ("identity", "keepIdentity"); none from
    // callers that do not send them.
    std::optional<FileIdentity> identity = std::nullopt;
    std::optional<FileIdentity> keep_identity = std::nullopt;
};

struct DeleteRequest {
    std::vector<std::string> file_paths;
    bool use_trash = false;
    // Absent in calls that do not send it: then files are deleted unchecked, by path alone.
    std::optional<std::map<std::string, ShownFile>> verify;
    std::vector<std::string> protected_folders;  // wire paths
    // The scan's roots (`roots`, as the result gave them, paths decoded to the system's bytes);
    // empty when not sent.
    std::vector<ScannedRoot> roots = {};
};

struct RestoreRequest {
    std::vector<std::string> file_paths;
    // The items a deletion reported; when present exactly these are restored and nothing is
    // searched for.
    std::optional<std::vector<TrashedEntry>> entries;
};

struct ReplaceRequest {
    std::vector<std::string> file_paths;
    actions::LinkKind kind = actions::LinkKind::HardLink;
    std::map<std::string, ShownFile> verify;  // every file needs its entry, with its kept copy
    std::vector<std::string> protected_folders;  // wire paths
    std::vector<ScannedRoot> roots = {};  // as delete_files'
};

// A command's whole argument object, as the shell reads it before the command runs: any JSON
// value is accepted and never throws; a failure is the rejection text for the page.
// cancel_scan and select_folders read no key, so they have no decoder.
[[nodiscard]] Decoded<ScanOptions> decode_start_scan_args(const nlohmann::json& args);
// delete_files also takes `verify` (a list of {path, size, modified, keep, identity, keepIdentity},
// the last two optional), `protectedFolders` (a list of paths) and `roots` (a list of
// {path, identity}); all optional, null as absent.
[[nodiscard]] Decoded<DeleteRequest> decode_delete_files_args(const nlohmann::json& args);
// restore_files takes `filePaths` and optionally `entries` (a list of {path, entry} as
// delete_files returned them); null as absent.
[[nodiscard]] Decoded<RestoreRequest> decode_restore_files_args(const nlohmann::json& args);
// replace_files takes `filePaths` and `verify` (as delete_files'), and optionally `linkKind`
// ("hardlink", the default, or "clone"), `protectedFolders` and `roots`; null as absent.
[[nodiscard]] Decoded<ReplaceRequest> decode_replace_files_args(const nlohmann::json& args);

// What an action checks the file at `os_path` against: what the page showed of it, its kept copy
// in the system's bytes (none when none was named or the name does not decode), and the root
// that holds it.
[[nodiscard]] actions::ScanRecord scan_record_of(const ShownFile& shown, std::string_view os_path,
                                                 const std::vector<ScannedRoot>& roots);

// The shell's rejection texts (plain text, sent to the page as a JSON string).
[[nodiscard]] std::string missing_key_text(std::string_view command, std::string_view key);
[[nodiscard]] std::string invalid_args_text(std::string_view key, std::string_view command, std::string_view message);
[[nodiscard]] std::string command_not_found_text(std::string_view command);

}  // namespace pairwick
