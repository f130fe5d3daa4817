// The SIMD kernels, each in its own translation unit built for its instruction set.
// Call them only through compress_lanes(), which checks the CPU first.
#pragma once

#include <cstddef>

#include "hasher/lanes/md5_lanes.hpp"

namespace pairwick::lanes::kernels {

void compress_x8_avx2(LaneStates& states, const std::byte* const* inputs, std::size_t blocks);
void compress_x8_avx512vl(LaneStates& states, const std::byte* const* inputs, std::size_t blocks);
void compress_x16_avx512(LaneStates& states, const std::byte* const* inputs, std::size_t blocks);

}  // namespace pairwick::lanes::kernels
