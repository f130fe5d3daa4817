// MD5 lanes on zmm registers, two sets of 16 interleaved: vprold for the rotates, vpternlogd for F, G, H and I.
// Built with -mavx512f -mavx512vl -mavx512bw; reached only after a CPU check.
// GCC 12's 512-bit unpack intrinsics pass _mm512_undefined_epi32() as the unused merge source,
// which -Wmaybe-uninitialized reports at every use.
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"

#include <immintrin.h>

#include <cstdint>

#include "hasher/lanes/kernels.hpp"

namespace pairwick::lanes::kernels {
namespace {

#include "hasher/lanes/md5_rounds.inl"

struct Zmm {
    using Vec = __m512i;
    static Vec add(Vec x, Vec y) { return _mm512_add_epi32(x, y); }
    template <int S>
    static Vec rotl(Vec x) {
        return _mm512_rol_epi32(x, S);
    }
    template <int Round>
    static Vec plus(Vec t, Vec b, Vec c, Vec d) {
        constexpr int imm = Round == 0 ? TERN_F : Round == 1 ? TERN_G : Round == 2 ? TERN_H : TERN_I;
        return _mm512_add_epi32(t, _mm512_ternarylogic_epi32(b, c, d, imm));
    }
    static Vec constant(int step) { return _mm512_load_si512(BROADCAST_ROUND_CONSTANTS.v[step]); }
    static void pin(Vec& x) { __asm__("" : "+v"(x)); }
};

// Lane l's 16 bytes at `offset`, lanes l, l+4, l+8, l+12 in the four 128-bit quarters.
[[gnu::always_inline]] inline __m512i load_row(const std::byte* const* in, int l, std::size_t offset) {
    __m512i row = _mm512_zextsi128_si512(_mm_loadu_si128(reinterpret_cast<const __m128i*>(in[l] + offset)));
    row = _mm512_inserti32x4(row, _mm_loadu_si128(reinterpret_cast<const __m128i*>(in[l + 4] + offset)), 1);
    row = _mm512_inserti32x4(row, _mm_loadu_si128(reinterpret_cast<const __m128i*>(in[l + 8] + offset)), 2);
    return _mm512_inserti32x4(row, _mm_loadu_si128(reinterpret_cast<const __m128i*>(in[l + 12] + offset)), 3);
}

// Words 4q..4q+3 of 16 lanes' blocks, as "word j of every lane" vectors (lane l in dword l).
template <class Vec>
[[gnu::always_inline]] inline void load_quad(const std::byte* const* in, std::size_t offset, Vec* x, int set) {
    const __m512i r0 = load_row(in, 0, offset);
    const __m512i r1 = load_row(in, 1, offset);
    const __m512i r2 = load_row(in, 2, offset);
    const __m512i r3 = load_row(in, 3, offset);
    const __m512i t0 = _mm512_unpacklo_epi32(r0, r1);
    const __m512i t1 = _mm512_unpackhi_epi32(r0, r1);
    const __m512i t2 = _mm512_unpacklo_epi32(r2, r3);
    const __m512i t3 = _mm512_unpackhi_epi32(r2, r3);
    x[0].v[set] = _mm512_unpacklo_epi64(t0, t2);
    x[1].v[set] = _mm512_unpackhi_epi64(t0, t2);
    x[2].v[set] = _mm512_unpacklo_epi64(t1, t3);
    x[3].v[set] = _mm512_unpackhi_epi64(t1, t3);
}

}  // namespace

void compress_avx512(LaneStates& states, const std::byte* const* inputs, std::size_t blocks) {
    using Ops = Interleaved<Zmm, SETS>;
    Ops::Vec s[4];
    for (int w = 0; w < 4; ++w) {
        for (int set = 0; set < SETS; ++set) s[w].v[set] = _mm512_load_si512(states.words[w] + 16 * set);
    }
    for (std::size_t n = 0; n < blocks; ++n) {
        const std::size_t offset = n * 64;
        Ops::Vec x[16];
        for (int set = 0; set < SETS; ++set) {
            for (int q = 0; q < 4; ++q) load_quad(inputs + 16 * set, offset + 16 * std::size_t(q), x + 4 * q, set);
        }
        md5_block<Ops>(s[0], s[1], s[2], s[3], x);
    }
    for (int w = 0; w < 4; ++w) {
        for (int set = 0; set < SETS; ++set) _mm512_store_si512(states.words[w] + 16 * set, s[w].v[set]);
    }
}

}  // namespace pairwick::lanes::kernels
