// The checks that every action on a scanned file runs first (removal, trash, and whatever else
// acts on a file the page showed): the file is still the one the scan saw, it is outside every
// protected folder, and a copy that stays is still there and byte-for-byte identical. A file
// that fails any check is left alone and the failure says why.
#pragma once

#include <sys/stat.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "actions/reach.hpp"
#include "file_identity.hpp"
#include "long_path.hpp"
#include "unique_fd.hpp"

namespace pairwick::actions {

inline constexpr std::string_view CHANGED_SINCE_SCAN = "Changed since the scan";
inline constexpr std::string_view NO_IDENTICAL_COPY = "No identical copy remains";
inline constexpr std::string_view KEPT_COPY_MARKED = "The kept copy is also marked for deletion";
inline constexpr std::string_view NOT_IN_SCAN = "Not among the files the scan showed";
inline constexpr std::string_view COMPARE_FAILED = "Could not compare with the kept copy: ";
inline constexpr std::string_view KEPT_IN_TRASH = "The kept copy is in the trash";
inline constexpr std::string_view KEPT_IN_SNAPSHOT = "The kept copy is in a snapshot";
inline constexpr std::string_view SEEN_THROUGH_OTHER_MOUNT = "The kept copy is this file seen through another mount";
inline constexpr std::string_view LINK_NOT_TARGET = "A link, not the file it points to";

// What the scan showed of a file, and the copy that stays (none: the user chose to keep none).
// Paths are the operating system's bytes.
struct ScanRecord {
    std::uint64_t size = 0;
    std::optional<std::uint64_t> modified;  // whole seconds since 1970; none before 1970
    std::optional<std::string> keep;
    // What the walk saw: the file's own identity and the kept copy's. None from callers that
    // do not send them; such a file is checked by size and time alone.
    std::optional<FileIdentity> identity = std::nullopt;
    std::optional<FileIdentity> keep_identity = std::nullopt;
    // The scanned folder the file was found under (the operating system's bytes) and what it was
    // then. None: the file is reached by its own path.
    std::optional<std::string> root = std::nullopt;
    std::optional<FileIdentity> root_identity = std::nullopt;
    // The same for the kept copy, which may lie under another root.
    std::optional<std::string> keep_root = std::nullopt;
    std::optional<FileIdentity> keep_root_identity = std::nullopt;
};

// The copy that stays, as it was compared: its folder and the file itself stay open, so the
// action links or clones from the very file compared and can look at it again just before.
struct KeptCopy {
    ParentDir parent;
    UniqueFd file;         // what was compared (none when two links were compared by their text)
    struct stat metadata;  // of the entry itself (a link is not followed)
    bool same_inode = false;  // one file on disk with the checked one, under another hard link
    bool on_fuse = false;     // its file system may answer a look from a cache: open it afresh
};

// A file that passed: its folder stays open, so the action works on the entry that was checked.
struct CheckedFile {
    ParentDir parent;
    struct stat metadata;  // of the entry itself (a link is not followed)
    std::optional<KeptCopy> keep;  // set by check_surplus when the record names a kept copy
};

// Why a check failed. With `errnum` set the file itself could not be reached; the action words
// that in its own terms (the system's message, or its trash failure text).
struct CheckFailure {
    std::string reason;
    int errnum = 0;
};

using CheckOutcome = std::variant<CheckedFile, CheckFailure>;

// Opens the file's folder and looks at the entry itself (a link is not followed).
[[nodiscard]] CheckOutcome locate(const std::string& os_path);

// The same, reaching the folder from the record's root (actions/reach.hpp), and refusing an
// entry that is not the file the walk saw when the record knows its identity. With `leftovers`,
// what killed actions left in the folder is cleared first (actions/hiding.hpp).
class Leftovers;
[[nodiscard]] CheckOutcome locate(const std::string& os_path, const ScanRecord& record, RootFolders& roots,
                                  Leftovers* leftovers = nullptr);

// For a located file: size and time are still the scan's (a link listed with its target's size
// and time is refused: acting on it would not touch the target); with a kept copy, that copy
// exists, is not a link unless the file is one, is neither in a trash nor in a snapshot, and
// holds the same bytes. The same file on disk counts only while it has another hard link; the
// same file seen through an overlay never does. Keeps the compared copy open in `file.keep`.
// The kept copy is reached from its root through `roots` when given, and must be the file the
// walk saw when the record knows its identity.
[[nodiscard]] std::optional<CheckFailure> check_surplus(CheckedFile& file, const ScanRecord& record,
                                                        RootFolders* roots = nullptr);

// Right before the step that cannot be undone: the entry is still the one checked, and the kept
// copy compared is still linked under its name (and, when it is the same file, still has another
// name). Changed since the scan, or no identical copy remains.
[[nodiscard]] std::optional<CheckFailure> last_look(const CheckedFile& file);

// With the file already out of reach under a private name: the kept copy compared is still
// there under its name, unchanged, and still has another name when it is the same file. On
// FUSE it is opened afresh: a mirror's cached view of a file that just went would pass a look
// at attributes alone. No identical copy remains.
[[nodiscard]] std::optional<CheckFailure> kept_copy_stays(const CheckedFile& file);

// Whether the entry is still the one that was checked (same file on disk, same size and time).
[[nodiscard]] bool still_as_checked(const CheckedFile& file);

// Same file on disk, same size and time.
[[nodiscard]] bool unchanged(const struct stat& now, const struct stat& then);

// Compares two open files to the first difference; none with errno set when a read fails.
[[nodiscard]] std::optional<bool> same_bytes(int a, int b);

}  // namespace pairwick::actions
