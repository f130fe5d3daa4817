// The records a scan produces and the page receives, with their JSON forms.
#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "compact_text.hpp"
#include "file_identity.hpp"

namespace pairwick {

using Json = nlohmann::ordered_json;

// What a listed entry is. A symbolic link that the walk does not follow is counted as scanned
// but never joins a group: its content would be its link text, never the bytes of its target.
enum class FileKind : std::uint8_t { Regular, Link };

// Where a listed copy lives. A copy in a trash or a snapshot goes when the trash is emptied or
// the snapshot rotated, so it never counts as the copy that stays; one on a read-only mount is
// a real copy that counts, but cannot be acted on.
enum class CopyLocation : std::uint8_t { Ordinary, Trash, Snapshot, ReadOnly };

// "trash", "snapshot", "readOnly"; empty for an ordinary copy (the JSON leaves the key out).
[[nodiscard]] std::string_view wire_text(CopyLocation location);

// Whole seconds since 1970, or none: what std::optional<std::uint64_t> offers, in 8 bytes
// instead of 16. The largest value stands for none; no file time comes near it.
class OptionalSeconds {
public:
    constexpr OptionalSeconds() noexcept = default;
    constexpr OptionalSeconds(std::nullopt_t) noexcept {}
    constexpr OptionalSeconds(std::uint64_t seconds) noexcept : value_(seconds) {}
    constexpr OptionalSeconds(const std::optional<std::uint64_t>& seconds) noexcept
        : value_(seconds.value_or(NONE)) {}

    [[nodiscard]] constexpr bool has_value() const noexcept { return value_ != NONE; }
    constexpr explicit operator bool() const noexcept { return has_value(); }
    [[nodiscard]] constexpr std::uint64_t operator*() const noexcept { return value_; }
    [[nodiscard]] constexpr std::uint64_t value() const { return std::optional<std::uint64_t>(*this).value(); }
    [[nodiscard]] constexpr std::uint64_t value_or(std::uint64_t fallback) const noexcept {
        return has_value() ? value_ : fallback;
    }
    constexpr void reset() noexcept { value_ = NONE; }
    constexpr operator std::optional<std::uint64_t>() const noexcept {
        return has_value() ? std::optional<std::uint64_t>(value_) : std::nullopt;
    }

    friend constexpr bool operator==(OptionalSeconds, OptionalSeconds) noexcept = default;
    friend constexpr bool operator==(OptionalSeconds a, const std::optional<std::uint64_t>& b) noexcept {
        return a == OptionalSeconds(b);
    }
    friend constexpr bool operator==(OptionalSeconds a, std::nullopt_t) noexcept { return !a; }
    friend constexpr bool operator==(OptionalSeconds a, std::uint64_t b) noexcept { return a == OptionalSeconds(b); }

private:
    static constexpr std::uint64_t NONE = ~std::uint64_t{0};
    std::uint64_t value_ = NONE;
};

// The real bytes of a name that is not valid UTF-8, or none: held by one pointer, since every
// record has a place for it and almost every one is empty. A copy shares the text.
class RawName {
public:
    RawName() noexcept = default;
    RawName(std::nullptr_t) noexcept {}
    explicit RawName(std::string_view bytes) : text_(bytes) {}
    RawName(const std::shared_ptr<const std::string>& bytes) : text_(bytes ? CompactText(*bytes) : CompactText()) {}

    // A raw name is never empty: the empty text stands for none.
    explicit operator bool() const noexcept { return !text_.empty(); }
    [[nodiscard]] const CompactText& operator*() const { return text_; }
    [[nodiscard]] const CompactText* operator->() const { return &text_; }
    [[nodiscard]] const CompactText* get() const noexcept { return text_.empty() ? nullptr : &text_; }
    friend bool operator==(const RawName& name, std::nullptr_t) noexcept { return !name; }

private:
    CompactText text_;
};

// 56 bytes: a scan keeps a record per file found, and a few per candidate at its peak.
struct FileInfo {
    CompactText path;             // display text: UTF-8, ill-formed bytes shown as U+FFFD
    std::uint64_t size = 0;
    OptionalSeconds modified;  // whole seconds since 1970; none before 1970
    FileKind kind = FileKind::Regular;
    CopyLocation location = CopyLocation::Ordinary;  // set on the files of duplicate groups
    // Set on a copy of a group whose file has more names than the group lists (hard links
    // elsewhere): removing it frees nothing.
    bool other_names = false;
    std::uint32_t link_count = 1;  // the file's names on disk when the walk saw it, at most 2^32-1

    // The real name when it is not valid UTF-8 (none otherwise), so such a file can still be
    // opened; the page gets it as `rawPath`, in the escaped wire form.
    RawName os_path_bytes;

    // Device and inode the walk saw (zero when not known), compared by every action.
    FileIdentity identity;

    // The path to hand to the operating system.
    [[nodiscard]] const CompactText& os_path() const { return os_path_bytes ? *os_path_bytes : path; }
};
static_assert(sizeof(FileInfo) <= 56, "a scan holds one record per file found");

struct ScanErrorEntry {
    std::string path;  // empty when the problem has no path
    std::string message;
};

struct DuplicateGroup {
    std::string hash;
    std::uint64_t size = 0;
    std::vector<FileInfo> files;

    // What removing copies gives back, never more than any choice of the copy that stays frees:
    // the copies without other names, less one.
    [[nodiscard]] std::uint64_t wasted_space() const;
};

// "DEV:INO" in decimal, so a page with double-precision numbers keeps both exact.
[[nodiscard]] std::string wire_text(FileIdentity identity);
// The identity a wire text stands for; none unless it is exactly two decimal numbers within 64
// bits, joined by ':'.
[[nodiscard]] std::optional<FileIdentity> identity_from_wire(std::string_view text);

// A folder the scan was asked for, as it found it: a root given through a link is resolved once,
// and an action later reaches its files only beneath that same folder.
struct ScannedRoot {
    std::string path;  // as given: the operating system's bytes
    FileIdentity identity;
};

// A folder whose whole content is that of another folder: every file at any depth, by relative
// path and digest. Paths are the operating system's bytes.
struct FolderCopy {
    std::string copy;
    std::string original;
    std::uint64_t files = 0;
    std::uint64_t bytes = 0;  // of the copy's files
    bool operator==(const FolderCopy&) const = default;
};

// How many of the files that needed a fingerprint had it from the fingerprint cache.
struct CacheShare {
    std::uint64_t files = 0;
    std::uint64_t of = 0;
};

struct ScanResult {
    std::vector<DuplicateGroup> duplicate_groups;
    std::uint64_t total_files_scanned = 0;
    std::uint64_t total_duplicates_found = 0;
    std::uint64_t total_wasted_space = 0;
    std::vector<ScanErrorEntry> errors;
    std::uint64_t duration_ms = 0;
    std::vector<ScannedRoot> roots;
    std::vector<FolderCopy> folder_copies;  // largest first; "folderCopies" when not empty
    // With list_hard_links: the names the scan met of each file with several hard links, first
    // met first (no hash: they are one file). Deleting one frees nothing, so no action takes them,
    // and the JSON forms leave them out.
    std::vector<DuplicateGroup> hard_link_sets;
    std::optional<CacheShare> from_cache{};  // only when the scan used the cache
};

// The root a file at `os_path` was found under: the longest one that holds it (the path itself,
// or a path below it); none when no root does.
[[nodiscard]] const ScannedRoot* root_holding(const std::vector<ScannedRoot>& roots, std::string_view os_path);

enum class ScanPhase { Counting, Grouping, Hashing, Finalizing, Complete, Cancelled };

[[nodiscard]] std::string_view wire_text(ScanPhase phase);

struct ScanProgress {
    std::uint64_t files_scanned = 0;
    std::optional<std::uint64_t> files_total;
    ScanPhase current_phase = ScanPhase::Counting;
    std::optional<std::string> message;
    // Hashing only: bytes read so far and bytes to read, so progress moves inside a large file.
    // Written as `bytesHashed` and `bytesTotal` after the other keys, and only when known.
    std::optional<std::uint64_t> bytes_hashed = std::nullopt;
    std::optional<std::uint64_t> bytes_total = std::nullopt;
};

// JSON forms: keys in declaration order, nulls where a value is absent. A file has `identity`
// after `modified` when it is known, then `"otherNames": true` when it is set. A file whose name is not valid UTF-8 also has `rawPath`:
// its escaped wire path (wire_path.hpp). A copy that is not an ordinary one has `location`, last.
// A result ends with `roots`, each {path (a wire path), identity}.
[[nodiscard]] Json to_json(const FileInfo& file);
[[nodiscard]] Json to_json(const ScanErrorEntry& entry);
[[nodiscard]] Json to_json(const ScannedRoot& root);
[[nodiscard]] Json to_json(const DuplicateGroup& group);
[[nodiscard]] Json to_json(const ScanResult& result);
[[nodiscard]] Json to_json(const ScanProgress& progress);

// Compact text with UTF-8 left unescaped.
[[nodiscard]] std::string dump_compact(const Json& value);

// The same text as dump_compact(to_json(result)), written straight from the records: the
// document tree of a large result takes several times the memory of the result itself.
[[nodiscard]] std::string to_json_text(const ScanResult& result);

// Writes the text of to_json_text to `stream` as it goes: a million files make some 80 MB of it,
// which a program that only prints it need not hold.
void write_json_text(std::FILE* stream, const ScanResult& result);

}  // namespace pairwick
