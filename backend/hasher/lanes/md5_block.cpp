/*
 * Supplies the single-stream half of MD5: block compression in portable C++, final padding and
 * digest bytes. Scalar gives the md5_block template its word operations, and compress_scalar runs
 * that template once per 64-byte block. A caller compresses the whole blocks, pads what is left
 * with pad_final_blocks, compresses that too, and only then calls digest_of.
 */
#include "hasher/lanes/md5_block.hpp"

#include <bit>
#include <cstring>

namespace pairwick::lanes {
namespace {

#include "hasher/lanes/md5_rounds.inl"

struct Scalar {
    using Vec = std::uint32_t;
    static Vec add(Vec x, Vec y) { return x + y; }
    template <int S>
    static Vec rotl(Vec x) {
        return (x << S) | (x >> (32 - S));
    }
    template <int Round>
    static Vec plus(Vec t, Vec b, Vec c, Vec d) {
        // Where a bit of b is set this picks c, elsewhere d. Round 1 may add its two halves
        // because d and ~d never share a bit, so no carry arises.
        if constexpr (Round == 0) return t + (((c ^ d) & b) ^ d);
        else if constexpr (Round == 1) return t + (c & ~d) + (b & d);
        else if constexpr (Round == 2) return t + (b ^ c ^ d);
        else return t + (c ^ (b | ~d));
    }
    static Vec constant(int step) { return ROUND_CONSTANTS[static_cast<std::size_t>(step)]; }
    static void pin(Vec& x) { __asm__("" : "+r"(x)); }
};

std::uint32_t load_le32(const std::byte* p) {
    std::uint32_t v;
    std::memcpy(&v, p, sizeof v);
    if constexpr (std::endian::native == std::endian::big) v = __builtin_bswap32(v);
    return v;
}

}  // namespace

constexpr BroadcastRoundConstants BROADCAST_ROUND_CONSTANTS = [] {
    BroadcastRoundConstants table{};
    for (std::size_t i = 0; i < 64; ++i) {
        for (std::size_t l = 0; l < 16; ++l) table.v[i][l] = ROUND_CONSTANTS[i];
    }
    return table;
}();

void compress_scalar(Md5State& state, const std::byte* data, std::size_t blocks) {
    std::uint32_t a = state[0], b = state[1], c = state[2], d = state[3];
    for (std::size_t n = 0; n < blocks; ++n, data += BLOCK_SIZE) {
        std::uint32_t x[16];
        for (std::size_t j = 0; j < 16; ++j) x[j] = load_le32(data + 4 * j);
        md5_block<Scalar>(a, b, c, d, x);
    }
    state = {a, b, c, d};
}

std::size_t pad_final_blocks(std::span<const std::byte> tail, std::uint64_t message_bytes, std::byte* out) {
    // The marker and the 8-byte length need 9 bytes: a 55-byte tail fills one block exactly, a
    // 56-byte tail needs a second.
    const std::size_t blocks = tail.size() < 56 ? 1 : 2;
    const std::size_t total = blocks * BLOCK_SIZE;
    std::memmove(out, tail.data(), tail.size());  // the tail may already sit at `out`
    out[tail.size()] = std::byte{0x80};
    std::memset(out + tail.size() + 1, 0, total - tail.size() - 1 - 8);
    const std::uint64_t bits = message_bytes * 8;
    for (std::size_t i = 0; i < 8; ++i) out[total - 8 + i] = static_cast<std::byte>(bits >> (8 * i));
    return blocks;
}

Md5Digest digest_of(const Md5State& state) {
    Md5Digest digest{};
    for (std::size_t w = 0; w < 4; ++w) {
        // Low byte first: the word 0x67452301 comes out as 01 23 45 67.
        for (std::size_t i = 0; i < 4; ++i) digest[4 * w + i] = static_cast<std::uint8_t>(state[w] >> (8 * i));
    }
    return digest;
}

}  // namespace pairwick::lanes
