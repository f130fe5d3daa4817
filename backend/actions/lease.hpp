// A read lease (fcntl F_SETLEASE F_RDLCK) on a file about to be unlinked or replaced: the kernel
// grants one only while nobody has the file open for writing, and holds back a writer's open
// until it is let go, so a program writing into the copy never goes on writing into an inode
// that lost its name. Where no lease can be had (another user's file, a file system without
// leases), the action goes on as before.
#pragma once

#include <string_view>
#include <variant>

#include "actions/file_checks.hpp"
#include "unique_fd.hpp"

namespace pairwick::actions {

inline constexpr std::string_view OPEN_FOR_WRITING = "Open for writing by another program";

// A refusal when someone has the checked file open for writing; otherwise the descriptor that
// holds the lease until it closes (none when no lease could be taken).
[[nodiscard]] std::variant<UniqueFd, std::string_view> hold_read_lease(const CheckedFile& file);

}  // namespace pairwick::actions
