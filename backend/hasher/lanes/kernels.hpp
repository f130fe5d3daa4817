// The SIMD kernels, each in its own translation unit built for its instruction set.
// Call them only through compress_lanes(), which checks the CPU first.
#pragma once

#include <cstddef>

#include "hasher/lanes/md5_lanes.hpp"

namespace pairwick::lanes::kernels {

// Two register sets interleaved per kernel: see Interleaved in md5_rounds.inl.
inline constexpr int SETS = 2;
inline constexpr std::size_t AVX2_LANES = 8 * SETS;
inline constexpr std::size_t AVX512VL_LANES = 8 * SETS;
inline constexpr std::size_t AVX512_LANES = 16 * SETS;

void compress_avx2(LaneStates& states, const std::byte* const* inputs, std::size_t blocks);
void compress_avx512vl(LaneStates& states, const std::byte* const* inputs, std::size_t blocks);
void compress_avx512(LaneStates& states, const std::byte* const* inputs, std::size_t blocks);

}  // namespace pairwick::lanes::kernels
