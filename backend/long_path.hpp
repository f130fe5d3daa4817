// File access that works past PATH_MAX. The walk reaches any depth through directory
// descriptors, so a path it lists may be longer than open(2) takes; such a path is opened one
// chunk of folders at a time, and the file is then reached relative to its folder.
#pragma once

#include <sys/types.h>

#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "compact_text.hpp"

namespace pairwick {

// An open folder (O_PATH) and the name of an entry in it. Closes its descriptor.
class ParentDir {
public:
    // The folder holding `path`'s last component; none with errno set when it cannot be opened.
    [[nodiscard]] static std::optional<ParentDir> open(std::string_view path);
    // Takes over `fd`, a folder already opened by other means.
    [[nodiscard]] static ParentDir adopt(int fd, std::string name) { return ParentDir(fd, std::move(name)); }

    ParentDir(ParentDir&& other) noexcept;
    ParentDir& operator=(ParentDir&&) = delete;
    ParentDir(const ParentDir&) = delete;
    ParentDir& operator=(const ParentDir&) = delete;
    ~ParentDir();

    [[nodiscard]] int fd() const { return fd_; }
    [[nodiscard]] const std::string& name() const { return name_; }

private:
    ParentDir(int fd, std::string name) : fd_(fd), name_(std::move(name)) {}
    int fd_;
    std::string name_;
};

// open(2), and past PATH_MAX openat(2) from the folder: -1 with errno set on failure.
[[nodiscard]] int open_any_length(const std::string& path, int flags);
[[nodiscard]] int open_any_length(const CompactText& path, int flags);

// readlink(2) likewise.
[[nodiscard]] ssize_t readlink_any_length(const std::string& path, char* buffer, std::size_t size);
[[nodiscard]] ssize_t readlink_any_length(const CompactText& path, char* buffer, std::size_t size);

}  // namespace pairwick
