// The program-wide error type, its page-facing form, and a small result type.
#pragma once

#include <optional>
#include <string>
#include <utility>
#include <variant>

namespace pairwick {

enum class ErrorKind {
    Io,
    PathNotFound,
    PermissionDenied,
    Cancelled,
    InvalidPath,
    ScanInProgress,
    NoActiveScan,
    DeleteFailed,
    TrashFailed,
    FileDisappeared,
};

class AppError {
public:
    // Io from an errno value: "<strerror> (os error N)".
    static AppError io(int errnum);
    // Io carrying free text.
    static AppError io_text(std::string text);
    static AppError path_not_found(std::string path) { return {ErrorKind::PathNotFound, std::move(path)}; }
    static AppError permission_denied(std::string path) { return {ErrorKind::PermissionDenied, std::move(path)}; }
    static AppError cancelled() { return {ErrorKind::Cancelled, {}}; }
    static AppError invalid_path(std::string path) { return {ErrorKind::InvalidPath, std::move(path)}; }
    static AppError scan_in_progress() { return {ErrorKind::ScanInProgress, {}}; }
    static AppError no_active_scan() { return {ErrorKind::NoActiveScan, {}}; }
    static AppError delete_failed(std::string path) { return {ErrorKind::DeleteFailed, std::move(path)}; }
    static AppError trash_failed(std::string path) { return {ErrorKind::TrashFailed, std::move(path)}; }
    static AppError file_disappeared(std::string path) { return {ErrorKind::FileDisappeared, std::move(path)}; }

    [[nodiscard]] ErrorKind kind() const { return kind_; }
    // The carried path text or I/O error text; empty for kinds that carry nothing.
    [[nodiscard]] const std::string& value() const { return value_; }

    [[nodiscard]] const char* code() const;
    [[nodiscard]] std::string display_text() const;  // for logs and problem lists
    [[nodiscard]] std::string user_message() const;  // for the page
    [[nodiscard]] std::optional<std::string> path() const;

private:
    AppError(ErrorKind kind, std::string value) : kind_(kind), value_(std::move(value)) {}

    ErrorKind kind_;
    std::string value_;
};

struct ErrorResponse {
    std::string code;
    std::string message;
    std::optional<std::string> path;
};

[[nodiscard]] ErrorResponse to_error_response(const AppError& error);
// Compact JSON text of the ErrorResponse; the plain user message should writing fail.
[[nodiscard]] std::string to_error_json(const AppError& error);

// The text of an OS error as the program shows it: "<message> (os error N)".
[[nodiscard]] std::string os_error_text(int errnum);

// Either a value or an AppError.
template <class T>
class Result {
public:
    Result(T value) : v_(std::in_place_index<0>, std::move(value)) {}        // NOLINT: implicit by design
    Result(AppError error) : v_(std::in_place_index<1>, std::move(error)) {}  // NOLINT: implicit by design

    [[nodiscard]] bool ok() const { return v_.index() == 0; }
    explicit operator bool() const { return ok(); }
    [[nodiscard]] T& value() & { return std::get<0>(v_); }
    [[nodiscard]] const T& value() const& { return std::get<0>(v_); }
    [[nodiscard]] T&& value() && { return std::get<0>(std::move(v_)); }
    [[nodiscard]] const AppError& error() const { return std::get<1>(v_); }

private:
    std::variant<T, AppError> v_;
};

}  // namespace pairwick
