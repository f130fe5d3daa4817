// A process-wide recursive mutex orders the threads of this process; the outermost holder also
// takes flock(LOCK_EX) on $XDG_RUNTIME_DIR/pairwick/actions.lock (per user, gone at logout). The
// file is opened afresh for each hold: flock belongs to the open file, so a descriptor shared
// with a forked child would let both hold it at once. Without a usable runtime folder the lock
// file lives in a 0700 folder of the user's under /tmp, checked so a planted link or a folder of
// another user is never used.
#include "actions/action_lock.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <mutex>
#include <string>

#include <fmt/format.h>

#include "app_error.hpp"
#include "log.hpp"
#include "private_folder.hpp"
#include "unique_fd.hpp"

namespace pairwick::actions {

namespace {

std::recursive_mutex process_lock;
int depth = 0;       // guarded by process_lock
int lock_fd = -1;    // guarded by process_lock; open while depth > 0

UniqueFd lock_folder() {
    if (const char* runtime = std::getenv("XDG_RUNTIME_DIR"); runtime != nullptr && runtime[0] == '/') {
        const UniqueFd base(::open(runtime, O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        struct stat st {};
        if (base.get() >= 0 && ::fstat(base.get(), &st) == 0 && st.st_uid == ::geteuid()) {
            if (auto folder = private_folder(base.get(), "pairwick"); folder.get() >= 0) return folder;
        }
    }
    const UniqueFd tmp(::open("/tmp", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (tmp.get() < 0) return UniqueFd(-1);
    return private_folder(tmp.get(), fmt::format("pairwick-{}", ::geteuid()).c_str());
}

int open_lock_file() {
    const UniqueFd folder = lock_folder();
    if (folder.get() < 0) return -1;
    return ::openat(folder.get(), "actions.lock", O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
}

}  // namespace

ActionLock::ActionLock() {
    process_lock.lock();
    if (depth++ > 0) return;
    lock_fd = open_lock_file();
    if (lock_fd < 0) {
        // Still one action at a time inside this process; say why other processes are not held.
        log::warn(log::target::commands, "No lock file for file actions: {}", os_error_text(errno));
        return;
    }
    while (::flock(lock_fd, LOCK_EX) != 0 && errno == EINTR) {
    }
}

ActionLock::~ActionLock() {
    if (--depth == 0 && lock_fd >= 0) {
        ::close(lock_fd);  // releases the flock
        lock_fd = -1;
    }
    process_lock.unlock();
}

}  // namespace pairwick::actions
