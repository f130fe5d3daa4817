/*
 * Turns an AppError, a kind plus one text, into the forms the program needs: a fixed code, a log
 * text, a text for the page, and a JSON object combining code, page text and path. The text's
 * meaning depends on the kind, being a path for some, an error description for Io and empty for
 * others, so each form switches on the kind before using it. A new kind therefore needs a case in
 * all four switches.
 */
#include "app_error.hpp"

#include <cstring>
#include <exception>

#include <fmt/format.h>

#include "records.hpp"

namespace pairwick {

// The number is turned into text at once and not stored, so callers cannot get the errno back from
// the error.
AppError AppError::io(int errnum) { return {ErrorKind::Io, os_error_text(errnum)}; }

AppError AppError::io_text(std::string text) { return {ErrorKind::Io, std::move(text)}; }

// The switch has no default label, which lets compiler warnings point out a kind without a case.
// The return after it serves only values outside the enum.
const char* AppError::code() const {
    switch (kind_) {
        case ErrorKind::Io: return "IO_ERROR";
        case ErrorKind::PathNotFound: return "PATH_NOT_FOUND";
        case ErrorKind::PermissionDenied: return "PERMISSION_DENIED";
        case ErrorKind::Cancelled: return "CANCELLED";
        case ErrorKind::InvalidPath: return "INVALID_PATH";
        case ErrorKind::ScanInProgress: return "SCAN_IN_PROGRESS";
        case ErrorKind::NoActiveScan: return "NO_ACTIVE_SCAN";
        case ErrorKind::DeleteFailed: return "DELETE_FAILED";
        case ErrorKind::TrashFailed: return "TRASH_FAILED";
        case ErrorKind::FileDisappeared: return "FILE_DISAPPEARED";
    }
    return "IO_ERROR";
}

std::string AppError::display_text() const {
    switch (kind_) {
        case ErrorKind::Io: return "IO error: " + value_;
        case ErrorKind::PathNotFound: return "Path not found: " + value_;
        case ErrorKind::PermissionDenied: return "Permission denied: " + value_;
        case ErrorKind::Cancelled: return "Scan cancelled";
        case ErrorKind::InvalidPath: return "Invalid path: " + value_;
        case ErrorKind::ScanInProgress: return "A scan is already in progress";
        case ErrorKind::NoActiveScan: return "No scan is currently running";
        case ErrorKind::DeleteFailed: return "Failed to delete file: " + value_;
        case ErrorKind::TrashFailed: return "Failed to move to trash: " + value_;
        case ErrorKind::FileDisappeared: return "File no longer exists: " + value_;
    }
    return value_;
}

// Differs from display_text in wording alone: PermissionDenied with "/x" gives "Access denied: /x"
// here and "Permission denied: /x" there.
std::string AppError::user_message() const {
    switch (kind_) {
        case ErrorKind::Io: return "File operation failed: " + value_;
        case ErrorKind::PathNotFound: return "Path not found: " + value_;
        case ErrorKind::PermissionDenied: return "Access denied: " + value_;
        case ErrorKind::Cancelled: return "Scan was cancelled";
        case ErrorKind::InvalidPath: return "Invalid path: " + value_;
        case ErrorKind::ScanInProgress: return "A scan is already running";
        case ErrorKind::NoActiveScan: return "No scan is currently running";
        case ErrorKind::DeleteFailed: return "Could not delete: " + value_;
        case ErrorKind::TrashFailed: return "Could not move to trash: " + value_;
        case ErrorKind::FileDisappeared: return "File was removed: " + value_;
    }
    return value_;
}

// Io is grouped with the kinds that have no path although it carries a value, because that value
// is an error description.
std::optional<std::string> AppError::path() const {
    switch (kind_) {
        case ErrorKind::PathNotFound:
        case ErrorKind::PermissionDenied:
        case ErrorKind::InvalidPath:
        case ErrorKind::DeleteFailed:
        case ErrorKind::TrashFailed:
        case ErrorKind::FileDisappeared: return value_;
        case ErrorKind::Io:
        case ErrorKind::Cancelled:
        case ErrorKind::ScanInProgress:
        case ErrorKind::NoActiveScan: return std::nullopt;
    }
    return std::nullopt;
}

ErrorResponse to_error_response(const AppError& error) {
    return {error.code(), error.user_message(), error.path()};
}

std::string to_error_json(const AppError& error) {
    // Building or writing the JSON can throw, and an error report must not fail itself. The
    // fallback is bare text, so a receiver cannot count on being able to parse the result.
    try {
        const ErrorResponse response = to_error_response(error);
        Json j = Json::object();
        j["code"] = response.code;
        j["message"] = response.message;
        // Without a path the key is left out, not written as null.
        if (response.path) j["path"] = *response.path;
        return dump_compact(j);
    } catch (const std::exception&) {
        return error.user_message();
    }
}

std::string os_error_text(int errnum) {
    // strerrordesc_np is thread-safe and untranslated, unlike strerror.
    const char* message = strerrordesc_np(errnum);
    // A null description means an unknown number: 9999 gives "Unknown error 9999 (os error 9999)",
    // while 2 gives "No such file or directory (os error 2)".
    if (message == nullptr) return fmt::format("Unknown error {} (os error {})", errnum, errnum);
    return fmt::format("{} (os error {})", message, errnum);
}

}  // namespace pairwick
