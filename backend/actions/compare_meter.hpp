// Counts the bytes that byte-for-byte comparisons read on this thread while a meter is in place,
// so an action can say how far its checks are while one large copy is compared (a cleanup of
// 13 GB of copies spends most of its time there). Meters nest; the innermost one counts.
#pragma once

#include <cstdint>
#include <functional>

namespace pairwick::actions {

class CompareMeter {
public:
    // `compared` gets each step's bytes (of one of the two files), on this thread.
    explicit CompareMeter(std::function<void(std::uint64_t)> compared);
    ~CompareMeter();
    CompareMeter(const CompareMeter&) = delete;
    CompareMeter& operator=(const CompareMeter&) = delete;

    // Called by the comparison after each step; nothing without a meter.
    static void count(std::uint64_t bytes);

private:
    std::function<void(std::uint64_t)> compared_;
    CompareMeter* outer_;
};

}  // namespace pairwick::actions
