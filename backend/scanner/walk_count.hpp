// How far a walk has got: the files and folders it has met, counted by the walking thread and
// read by whoever reports progress. Relaxed counters: a reader wants a recent figure, not a
// synchronised one, and the walk must not pay for more than an uncontended increment.
#pragma once

#include <atomic>
#include <cstdint>

namespace pairwick {

struct WalkCount {
    std::atomic<std::uint64_t> files{0};    // every file the walk met, before any filter
    std::atomic<std::uint64_t> folders{0};  // every folder it entered, roots included
    const std::atomic<bool>* stop = nullptr;  // raised: the walk ends where it is

    void file_met() { files.fetch_add(1, std::memory_order_relaxed); }
    void folder_entered() { folders.fetch_add(1, std::memory_order_relaxed); }
};

}  // namespace pairwick
