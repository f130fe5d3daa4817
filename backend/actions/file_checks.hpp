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

#include "long_path.hpp"

namespace pairwick::actions {

inline constexpr std::string_view CHANGED_SINCE_SCAN = "Changed since the scan";
inline constexpr std::string_view NO_IDENTICAL_COPY = "No identical copy remains";
inline constexpr std::string_view KEPT_COPY_MARKED = "The kept copy is also marked for deletion";
inline constexpr std::string_view NOT_IN_SCAN = "Not among the files the scan showed";
inline constexpr std::string_view COMPARE_FAILED = "Could not compare with the kept copy: ";

// What the scan showed of a file, and the copy that stays (none: the user chose to keep none).
// Paths are the operating system's bytes.
struct ScanRecord {
    std::uint64_t size = 0;
    std::optional<std::uint64_t> modified;  // whole seconds since 1970; none before 1970
    std::optional<std::string> keep;
};

// A file that passed: its folder stays open, so the action works on the entry that was checked.
struct CheckedFile {
    ParentDir parent;
    struct stat metadata;  // of the entry itself (a link is not followed)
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

// For a located file: size and time are still the scan's; with a kept copy, that copy exists, is
// not a link unless the file is one, and holds the same bytes (or is the same file on disk).
[[nodiscard]] std::optional<CheckFailure> check_surplus(const CheckedFile& file, const ScanRecord& record);

// Whether the entry is still the one that was checked (same file on disk, same size and time).
[[nodiscard]] bool still_as_checked(const CheckedFile& file);

// Compares two open files to the first difference; none with errno set when a read fails.
[[nodiscard]] std::optional<bool> same_bytes(int a, int b);

}  // namespace pairwick::actions
