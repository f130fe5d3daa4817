/*
 * Makes or reuses a folder, then checks the opened descriptor rather than the name, so the folder
 * checked is the one returned.
 */
#include "private_folder.hpp"

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>

namespace pairwick {

UniqueFd private_folder(int at, const char* name) {
    if (::mkdirat(at, name, 0700) != 0 && errno != EEXIST) return UniqueFd(-1);
    UniqueFd fd(::openat(at, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    struct stat st {};
    // Mode 0750 & 077 leaves 050, so it is refused.
    if (fd.get() < 0 || ::fstat(fd.get(), &st) != 0 || st.st_uid != ::geteuid() || (st.st_mode & 077) != 0) {
        return UniqueFd(-1);
    }
    return fd;
}

}  // namespace pairwick
