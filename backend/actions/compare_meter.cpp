/*
 * Stacks each thread's live meters through outer_, with current as the top.
 */
#include "actions/compare_meter.hpp"

#include <utility>

namespace pairwick::actions {

namespace {
thread_local CompareMeter* current = nullptr;
}  // namespace

CompareMeter::CompareMeter(std::function<void(std::uint64_t)> compared)
    : compared_(std::move(compared)), outer_(current) {
    current = this;
}

// Meters must end newest first, on their own thread, or current dangles.
CompareMeter::~CompareMeter() { current = outer_; }

void CompareMeter::count(std::uint64_t bytes) {
    // An empty function in the innermost meter still hides outer ones.
    if (current != nullptr && current->compared_) current->compared_(bytes);
}

}  // namespace pairwick::actions
