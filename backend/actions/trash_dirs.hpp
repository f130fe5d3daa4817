// The trash folders of the freedesktop.org layout and the checks that make one safe to use: the
// home trash ($XDG_DATA_HOME/Trash); at the top of another mount $topdir/.Trash/$uid (only when
// .Trash is a real, sticky folder and $uid in it a folder of the user's, neither a link) and
// $topdir/.Trash-$uid (made 0700; a folder of the user's without access for others, not a link).
// Every folder is opened by descriptor without following a link, and used only through it.
#pragma once

#include <sys/types.h>

#include <optional>
#include <string>

#include "unique_fd.hpp"

namespace pairwick::actions {

struct TrashDir {
    UniqueFd files;     // the items
    UniqueFd info;      // NAME.trashinfo for each item
    std::string path;   // the trash folder as text
    std::string top;    // relative Paths in its info files are under this; empty for the home trash
    dev_t device = 0;
};

// The home trash, made when missing and `create` says so; none with errno set.
[[nodiscard]] std::optional<TrashDir> open_home_trash(bool create);

// The trash at the top of a mount (`top_fd`, whose path is `top_path`); none with errno set.
[[nodiscard]] std::optional<TrashDir> open_top_trash(int top_fd, const std::string& top_path);

// A trash folder named by its path (the folder that holds files/ and info/), when it is one of
// the three kinds and passes its checks.
[[nodiscard]] std::optional<TrashDir> open_trash_folder(const std::string& trash_path);

// The path of the folder an open descriptor names; none when the system cannot say.
[[nodiscard]] std::optional<std::string> path_of(int fd);

}  // namespace pairwick::actions
