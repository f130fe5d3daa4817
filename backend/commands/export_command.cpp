// The page builds the export's text; this asks where it goes and writes it there. The dialog
// answers on its own thread, so the write is handed to a thread that may block.
#include "commands/export_command.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <memory>
#include <random>
#include <utility>

#include <fmt/format.h>

#include "app_error.hpp"
#include "commands/folder_command.hpp"
#include "log.hpp"
#include "wire_path.hpp"

namespace pairwick {

using nlohmann::json;

namespace {

constexpr std::string_view FORMATS = "`csv` or `json`";

std::optional<std::string> read_string(const json& args, std::string_view key, std::string& out) {
    const auto found = args.find(key);
    if (found == args.end()) return missing_key_text(command::save_export, key);
    if (!found->is_string()) return invalid_args_text(key, command::save_export, invalid_type_text(*found, "a string"));
    out = found->get<std::string>();
    return std::nullopt;
}

// The path a save goes to: a link's file, so saving over a link keeps the link.
std::string target_of(const std::string& path) {
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return path;
    std::unique_ptr<char, decltype(&std::free)> resolved(::realpath(path.c_str(), nullptr), &std::free);
    return resolved ? std::string(resolved.get()) : path;  // a dangling link is replaced itself
}

// A new file beside `path`, not there before; -1 with errno set on failure. Its name does not
// grow with the target's, so a target name of up to NAME_MAX bytes still has one.
int create_beside(const std::string& path, std::string& temp) {
    const auto slash = path.rfind('/');
    const std::string folder = slash == std::string::npos ? "." : path.substr(0, slash == 0 ? 1 : slash);
    std::random_device entropy;
    for (int attempt = 0; attempt < 100; ++attempt) {
        temp = fmt::format("{}/.pairwick-export.{:08x}.tmp", folder == "/" ? "" : folder, entropy());
        // 0666: the umask decides, as for any file a program saves.
        const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd >= 0 || errno != EEXIST) return fd;
    }
    return -1;
}

bool write_all(int fd, std::string_view content) {
    while (!content.empty()) {
        const auto written = ::write(fd, content.data(), content.size());
        if (written < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        content.remove_prefix(static_cast<std::size_t>(written));
    }
    return true;
}

}  // namespace

Decoded<ExportRequest> decode_save_export_args(const json& args) {
    using Result = Decoded<ExportRequest>;
    if (!args.is_object()) return Result::failure(missing_key_text(command::save_export, "format"));
    ExportRequest request;
    if (auto problem = read_string(args, "format", request.format)) return Result::failure(*problem);
    if (request.format != "csv" && request.format != "json") {
        return Result::failure(invalid_args_text(
            "format", command::save_export, fmt::format("unknown variant `{}`, expected {}", request.format, FORMATS)));
    }
    if (auto problem = read_string(args, "content", request.content)) return Result::failure(*problem);
    request.suggested_name = "pairwick-duplicates." + request.format;
    if (const auto name = args.find("suggestedName"); name != args.end() && !name->is_null()) {
        if (!name->is_string()) {
            return Result::failure(
                invalid_args_text("suggestedName", command::save_export, invalid_type_text(*name, "a string")));
        }
        request.suggested_name = name->get<std::string>();
    }
    return Result::success(std::move(request));
}

std::optional<std::string> write_file_atomically(const std::string& path, std::string_view content) {
    const std::string target = target_of(path);
    const auto failed = [&](int errnum) {
        return fmt::format("Could not save {}: {}", path, os_error_text(errnum));
    };
    std::string temp;
    const int fd = create_beside(target, temp);
    if (fd < 0) return failed(errno);
    struct stat existing {};
    bool ok = true;
    if (::stat(target.c_str(), &existing) == 0 && S_ISREG(existing.st_mode)) {
        ok = ::fchmod(fd, existing.st_mode & 07777) == 0;
    }
    // Flushed before the rename, so a crash cannot leave the path naming an empty file.
    ok = ok && write_all(fd, content) && ::fsync(fd) == 0;
    int errnum = ok ? 0 : errno;
    if (::close(fd) != 0 && ok) {
        ok = false;
        errnum = errno;
    }
    if (ok && ::rename(temp.c_str(), target.c_str()) != 0) {
        ok = false;
        errnum = errno;
    }
    if (!ok) {
        ::unlink(temp.c_str());
        return failed(errnum);
    }
    return std::nullopt;
}

void save_export(FolderPicker& picker, ExportRequest request, RunElsewhere run_elsewhere, ExportDone done) {
    log::info(log::target::commands, "Export requested ({}, {} bytes)", request.format, request.content.size());
    auto content = std::make_shared<std::string>(std::move(request.content));
    auto choice = std::make_unique<SaveChoice>(
        [content, run_elsewhere = std::move(run_elsewhere), done = std::move(done)](
            std::optional<std::optional<std::string>> answer) {
            if (!answer) {
                done({.path = std::nullopt, .failure = std::string(DIALOG_CHANNEL_CLOSED)});
                return;
            }
            if (!*answer) {
                log::debug(log::target::commands, "Export cancelled");
                done({});
                return;
            }
            run_elsewhere([content, path = std::move(**answer), done] {
                if (auto failure = write_file_atomically(path, *content)) {
                    log::warn(log::target::commands, "{}", *failure);
                    done({.path = std::nullopt, .failure = std::move(failure)});
                    return;
                }
                log::info(log::target::commands, "Exported to {}", path);
                done({.path = to_wire_path(path), .failure = std::nullopt});
            });
        });
    picker.pick_save_file({std::string(SAVE_DIALOG_TITLE), std::move(request.suggested_name)}, std::move(choice));
}

}  // namespace pairwick
