#include "io_ring.hpp"

#include <liburing.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include "log.hpp"

#if defined(__SANITIZE_THREAD__)
#include <sanitizer/tsan_interface.h>
#endif

namespace pairwick {
namespace {

// liburing maps a ring's memory with raw system calls that ThreadSanitizer does not see, so a
// ring mapped where a closed one was would seem to race with the old ring's last writes. The
// unmapping orders them; these two tell ThreadSanitizer so.
#if defined(__SANITIZE_THREAD__)
char ring_memory_handover;
void ring_mapped() { __tsan_acquire(&ring_memory_handover); }
void ring_unmapping() { __tsan_release(&ring_memory_handover); }
#else
void ring_mapped() {}
void ring_unmapping() {}
#endif

}  // namespace

bool io_uring_allowed() {
    const char* setting = std::getenv("PAIRWICK_IO_URING");
    return setting == nullptr || std::string_view(setting) != "off";
}

IoRing::IoRing() : ring_(std::make_unique<io_uring>()) {}

std::unique_ptr<IoRing> IoRing::open(unsigned submissions, unsigned completions) {
    if (!io_uring_allowed()) return nullptr;
    std::unique_ptr<IoRing> ring(new IoRing());
    io_uring_params params{};
    params.flags = IORING_SETUP_CQSIZE | IORING_SETUP_SINGLE_ISSUER | IORING_SETUP_COOP_TASKRUN |
                   IORING_SETUP_TASKRUN_FLAG;
    params.cq_entries = completions;
    int rc = ::io_uring_queue_init_params(submissions, ring->get(), &params);
    if (rc == -EINVAL) {
        // Kernels before 6.0 refuse some of these flags; they only make completions cheaper.
        params = {};
        params.flags = IORING_SETUP_CQSIZE;
        params.cq_entries = completions;
        rc = ::io_uring_queue_init_params(submissions, ring->get(), &params);
    }
    if (rc < 0) {
        log::debug(log::target::lib, "io_uring unavailable: {}", std::strerror(-rc));
        return nullptr;
    }
    ring_mapped();
    ring->live_ = true;
    return ring;
}

IoRing::~IoRing() {
    if (!live_) return;
    // Registered files would otherwise close when the kernel frees the ring, some time later; a
    // caller may unmount their folder right after hashing.
    ::io_uring_unregister_files(get());
    ring_unmapping();
    ::io_uring_queue_exit(get());
}

}  // namespace pairwick
