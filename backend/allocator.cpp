#include "allocator.hpp"

#include <malloc.h>

namespace pairwick {

void give_large_blocks_back() {
    // A fixed threshold also turns off glibc's dynamic raising of it.
    ::mallopt(M_MMAP_THRESHOLD, 128 * 1024);
}

}  // namespace pairwick
