// The single-stream MD5 pieces shared by every kernel: the RFC 1321 constants, the scalar
// block function, padding and the digest's byte order.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

#include "hasher/md5.hpp"

namespace pairwick::lanes {

inline constexpr std::size_t BLOCK_SIZE = 64;

// The sine-derived additive constants T[1..64] of RFC 1321.
inline constexpr std::array<std::uint32_t, 64> ROUND_CONSTANTS = {
    0xd76aa478, 0xe8c7b756, 0x242070db, 0xc1bdceee, 0xf57c0faf, 0x4787c62a, 0xa8304613, 0xfd469501,
    0x698098d8, 0x8b44f7af, 0xffff5bb1, 0x895cd7be, 0x6b901122, 0xfd987193, 0xa679438e, 0x49b40821,
    0xf61e2562, 0xc040b340, 0x265e5a51, 0xe9b6c7aa, 0xd62f105d, 0x02441453, 0xd8a1e681, 0xe7d3fbc8,
    0x21e1cde6, 0xc33707d6, 0xf4d50d87, 0x455a14ed, 0xa9e3e905, 0xfcefa3f8, 0x676f02d9, 0x8d2a4c8a,
    0xfffa3942, 0x8771f681, 0x6d9d6122, 0xfde5380c, 0xa4beea44, 0x4bdecfa9, 0xf6bb4b60, 0xbebfbc70,
    0x289b7ec6, 0xeaa127fa, 0xd4ef3085, 0x04881d05, 0xd9d4d039, 0xe6db99e5, 0x1fa27cf8, 0xc4ac5665,
    0xf4292244, 0x432aff97, 0xab9423a7, 0xfc93a039, 0x655b59c3, 0x8f0ccc92, 0xffeff47d, 0x85845dd1,
    0x6fa87e4f, 0xfe2ce6e0, 0xa3014314, 0x4e0811a1, 0xf7537e82, 0xbd3af235, 0x2ad7d2bb, 0xeb86d391,
};

// The constants repeated across 16 lanes, so a kernel step adds one aligned vector load rather
// than a broadcast. Defined out of line on purpose: a kernel that could see the values would
// rebuild each one from an immediate.
struct alignas(64) BroadcastRoundConstants {
    std::uint32_t v[64][16];
};
extern const BroadcastRoundConstants BROADCAST_ROUND_CONSTANTS;

// The four chaining words A, B, C, D.
using Md5State = std::array<std::uint32_t, 4>;

inline constexpr Md5State INITIAL_STATE = {0x67452301, 0xefcdab89, 0x98badcfe, 0x10325476};

// Advances one state by `blocks` consecutive 64-byte blocks.
void compress_scalar(Md5State& state, const std::byte* data, std::size_t blocks);

// Writes the final one or two blocks of a message into `out` (room for 128 bytes): the last
// `tail.size()` (< 64) bytes of the message, the 0x80 marker, zeros, and the bit length.
// `tail` may start at `out`. Returns the number of blocks written.
std::size_t pad_final_blocks(std::span<const std::byte> tail, std::uint64_t message_bytes, std::byte* out);

[[nodiscard]] Md5Digest digest_of(const Md5State& state);

}  // namespace pairwick::lanes
