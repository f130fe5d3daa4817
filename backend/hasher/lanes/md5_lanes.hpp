// MD5 (RFC 1321) over many independent messages at once: one message per SIMD lane.
//
// MD5 is serial within a message, so the speed comes from width: a kernel advances 16 or 32
// message states by one 64-byte block per lane and step. The caller hands each lane a run of
// whole blocks; padding is the caller's business (see md5_block.hpp). Which kernels exist is
// fixed at build time; which one runs is chosen at run time from the CPU's features.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "hasher/lanes/md5_block.hpp"

namespace pairwick::lanes {

enum class Isa {
    Scalar,     // one stream, portable C++
    Avx2,       // ymm registers
    Avx512Vl,   // ymm registers with AVX-512VL rotates and ternary logic
    Avx512,     // zmm registers
};

inline constexpr std::size_t MAX_LANES = 32;

[[nodiscard]] std::size_t lane_count(Isa isa);
[[nodiscard]] std::string_view isa_name(Isa isa);
// Whether this CPU (and the OS, for the wider registers) can run the kernel.
[[nodiscard]] bool isa_supported(Isa isa);
// The fastest kernel this CPU runs.
[[nodiscard]] Isa best_isa();
// Every kernel, narrowest first.
[[nodiscard]] std::span<const Isa> all_isas();

// Lane states in structure-of-arrays form: word w of lane l at words[w][l].
struct alignas(64) LaneStates {
    std::uint32_t words[4][MAX_LANES];
};

// Advances every lane of `states` (lane_count(isa) of them) by `blocks` blocks, reading lane l's
// blocks from inputs[l] onwards. Every input pointer must be valid for that many blocks.
void compress_lanes(Isa isa, LaneStates& states, const std::byte* const* inputs, std::size_t blocks);

// A set of lanes, each holding one message state and a run of pending blocks. run() advances all
// lanes that have pending blocks by the smallest pending count, so at least one lane drains per
// call and can be refilled; lanes with nothing pending keep their state.
class LaneGroup {
public:
    explicit LaneGroup(Isa isa);

    [[nodiscard]] Isa isa() const { return isa_; }
    [[nodiscard]] std::size_t width() const { return width_; }

    void start(std::size_t lane);  // fresh MD5 state, nothing pending
    void feed(std::size_t lane, const std::byte* blocks, std::size_t count);
    [[nodiscard]] std::size_t pending(std::size_t lane) const { return pending_[lane]; }
    [[nodiscard]] const std::byte* input(std::size_t lane) const { return inputs_[lane]; }
    [[nodiscard]] std::size_t busy_lanes() const;

    // Advances the busy lanes; returns the number of blocks each advanced (0 if none was busy).
    std::size_t run();

    [[nodiscard]] Md5State state(std::size_t lane) const;
    void set_state(std::size_t lane, const Md5State& state);

private:
    Isa isa_;
    std::size_t width_;
    LaneStates states_{};
    const std::byte* inputs_[MAX_LANES]{};
    std::size_t pending_[MAX_LANES]{};
};

// Hashes every message through the given kernel, largest first, refilling lanes as messages end.
// Digests come back in input order. Meant for tests and the benchmark.
[[nodiscard]] std::vector<Md5Digest> hash_messages(Isa isa, std::span<const std::span<const std::byte>> messages);

}  // namespace pairwick::lanes
