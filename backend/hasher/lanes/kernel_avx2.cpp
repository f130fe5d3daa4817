// MD5 lanes on ymm registers, two sets of 8 interleaved with AVX2 only: rotates as two shifts and an or, and the round
// functions arranged so at most two operations depend on the previous step.
// Built with -mavx2; reached only after a CPU check.
#include <immintrin.h>

#include <cstdint>

#include "hasher/lanes/kernels.hpp"

namespace pairwick::lanes::kernels {
namespace {

#include "hasher/lanes/md5_rounds.inl"
#include "hasher/lanes/ymm_transpose.inl"

struct Ymm {
    using Vec = __m256i;
    static Vec add(Vec x, Vec y) { return _mm256_add_epi32(x, y); }
    template <int S>
    static Vec rotl(Vec x) {
        return _mm256_or_si256(_mm256_slli_epi32(x, S), _mm256_srli_epi32(x, 32 - S));
    }
    // b is the previous step's result; c and d are older, so terms of c and d alone are off the chain.
    template <int Round>
    static Vec plus(Vec t, Vec b, Vec c, Vec d) {
        if constexpr (Round == 0) {  // F = ((c ^ d) & b) ^ d
            return _mm256_add_epi32(t, _mm256_xor_si256(_mm256_and_si256(_mm256_xor_si256(c, d), b), d));
        } else if constexpr (Round == 1) {  // G = (b & d) + (c & ~d): the two terms share no bit
            return _mm256_add_epi32(_mm256_add_epi32(t, _mm256_andnot_si256(d, c)), _mm256_and_si256(b, d));
        } else if constexpr (Round == 2) {  // H = b ^ (c ^ d)
            return _mm256_add_epi32(t, _mm256_xor_si256(b, _mm256_xor_si256(c, d)));
        } else {  // I = c ^ (b | ~d)
            const __m256i not_d = _mm256_xor_si256(d, _mm256_set1_epi32(-1));
            return _mm256_add_epi32(t, _mm256_xor_si256(c, _mm256_or_si256(b, not_d)));
        }
    }
    static Vec constant(int step) { return _mm256_load_si256(reinterpret_cast<const __m256i*>(BROADCAST_ROUND_CONSTANTS.v[step])); }
    static void pin(Vec& x) { __asm__("" : "+x"(x)); }
};

}  // namespace

void compress_avx2(LaneStates& states, const std::byte* const* inputs, std::size_t blocks) {
    compress_ymm<Ymm>(states, inputs, blocks);
}

}  // namespace pairwick::lanes::kernels
