#include "actions/lease.hpp"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>

#include <cerrno>

namespace pairwick::actions {

std::variant<UniqueFd, std::string_view> hold_read_lease(const CheckedFile& file) {
    if (!S_ISREG(file.metadata.st_mode)) return UniqueFd();
    // O_NONBLOCK: another program's lease makes the open fail at once instead of waiting.
    UniqueFd fd(::openat(file.parent.fd(), file.parent.name().c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    struct stat st {};
    if (fd.get() < 0 || ::fstat(fd.get(), &st) != 0) {
        if (errno == EWOULDBLOCK) return OPEN_FOR_WRITING;
        return UniqueFd();
    }
    if (!unchanged(st, file.metadata)) return CHANGED_SINCE_SCAN;
    // A writer's open breaks the lease with a signal, SIGIO by default, whose default action
    // ends the process: SIGURG is ignored unless a handler asks for it.
    ::fcntl(fd.get(), F_SETSIG, SIGURG);
    if (::fcntl(fd.get(), F_SETLEASE, F_RDLCK) != 0) {
        if (errno == EAGAIN) return OPEN_FOR_WRITING;
        return UniqueFd();  // not the owner, or no leases on this file system
    }
    return fd;
}

}  // namespace pairwick::actions
