// MD5 lanes on ymm registers, two sets of 8 interleaved with the AVX-512VL forms of vprold and vpternlogd: nearly the
// instruction count of the 16-lane kernel per lane, without running 512-bit instructions.
// Built with -mavx512f -mavx512vl -mavx512bw; reached only after a CPU check.
#include <immintrin.h>

#include <cstdint>

#include "hasher/lanes/kernels.hpp"

namespace pairwick::lanes::kernels {
namespace {

#include "hasher/lanes/md5_rounds.inl"
#include "hasher/lanes/ymm_transpose.inl"

struct YmmVl {
    using Vec = __m256i;
    static Vec add(Vec x, Vec y) { return _mm256_add_epi32(x, y); }
    template <int S>
    static Vec rotl(Vec x) {
        return _mm256_rol_epi32(x, S);
    }
    template <int Round>
    static Vec plus(Vec t, Vec b, Vec c, Vec d) {
        constexpr int imm = Round == 0 ? TERN_F : Round == 1 ? TERN_G : Round == 2 ? TERN_H : TERN_I;
        return _mm256_add_epi32(t, _mm256_ternarylogic_epi32(b, c, d, imm));
    }
    static Vec constant(int step) { return _mm256_load_si256(reinterpret_cast<const __m256i*>(BROADCAST_ROUND_CONSTANTS.v[step])); }
    static void pin(Vec& x) { __asm__("" : "+v"(x)); }
};

}  // namespace

void compress_avx512vl(LaneStates& states, const std::byte* const* inputs, std::size_t blocks) {
    compress_ymm<YmmVl>(states, inputs, blocks);
}

}  // namespace pairwick::lanes::kernels
