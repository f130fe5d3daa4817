// An io_uring instance for one thread, where the kernel allows one. The hasher uses it to hand
// the kernel many small file reads in one system call, and falls back to one system call per
// file when it is unavailable (an old kernel, a seccomp filter, kernel.io_uring_disabled) or
// turned off with PAIRWICK_IO_URING=off.
#pragma once

#include <memory>

// liburing.h stays out of headers: through <linux/fs.h> it defines BLOCK_SIZE as a macro.
struct io_uring;

namespace pairwick {

// False when PAIRWICK_IO_URING is "off".
[[nodiscard]] bool io_uring_allowed();

class IoRing {
public:
    // A ring used only from the calling thread, with room for `submissions` queued entries and
    // `completions` unread completions; none when io_uring is unavailable or not allowed.
    [[nodiscard]] static std::unique_ptr<IoRing> open(unsigned submissions, unsigned completions);

    IoRing(const IoRing&) = delete;
    IoRing& operator=(const IoRing&) = delete;
    // Closes any files registered with the ring at once, then the ring.
    ~IoRing();

    [[nodiscard]] io_uring* get() { return ring_.get(); }

private:
    IoRing();
    std::unique_ptr<io_uring> ring_;
    bool live_ = false;
};

}  // namespace pairwick
