// The block loop shared by the two ymm kernels; included inside their unnamed namespace.
// Set s of the interleaved lanes covers lanes 8s..8s+7.

// Lane l's 16 bytes at `offset` in the low half, lane l+4's in the high half.
[[gnu::always_inline]] inline __m256i load_row(const std::byte* const* in, int l, std::size_t offset) {
    const __m256i row = _mm256_zextsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(in[l] + offset)));
    return _mm256_inserti128_si256(row, _mm_loadu_si128(reinterpret_cast<const __m128i*>(in[l + 4] + offset)), 1);
}

// Words 4q..4q+3 of 8 lanes' blocks, as "word j of every lane" vectors (lane l in dword l).
template <class Vec>
[[gnu::always_inline]] inline void load_quad(const std::byte* const* in, std::size_t offset, Vec* x, int set) {
    const __m256i r0 = load_row(in, 0, offset);
    const __m256i r1 = load_row(in, 1, offset);
    const __m256i r2 = load_row(in, 2, offset);
    const __m256i r3 = load_row(in, 3, offset);
    const __m256i t0 = _mm256_unpacklo_epi32(r0, r1);
    const __m256i t1 = _mm256_unpackhi_epi32(r0, r1);
    const __m256i t2 = _mm256_unpacklo_epi32(r2, r3);
    const __m256i t3 = _mm256_unpackhi_epi32(r2, r3);
    x[0].v[set] = _mm256_unpacklo_epi64(t0, t2);
    x[1].v[set] = _mm256_unpackhi_epi64(t0, t2);
    x[2].v[set] = _mm256_unpacklo_epi64(t1, t3);
    x[3].v[set] = _mm256_unpackhi_epi64(t1, t3);
}

template <class Base>
[[gnu::always_inline]] inline void compress_ymm(LaneStates& states, const std::byte* const* inputs,
                                                std::size_t blocks) {
    using Ops = Interleaved<Base, SETS>;
    typename Ops::Vec s[4];
    for (int w = 0; w < 4; ++w) {
        for (int set = 0; set < SETS; ++set) {
            s[w].v[set] = _mm256_load_si256(reinterpret_cast<const __m256i*>(states.words[w] + 8 * set));
        }
    }
    for (std::size_t n = 0; n < blocks; ++n) {
        const std::size_t offset = n * 64;
        typename Ops::Vec x[16];
        for (int set = 0; set < SETS; ++set) {
            for (int q = 0; q < 4; ++q) load_quad(inputs + 8 * set, offset + 16 * std::size_t(q), x + 4 * q, set);
        }
        md5_block<Ops>(s[0], s[1], s[2], s[3], x);
    }
    for (int w = 0; w < 4; ++w) {
        for (int set = 0; set < SETS; ++set) {
            _mm256_store_si256(reinterpret_cast<__m256i*>(states.words[w] + 8 * set), s[w].v[set]);
        }
    }
}
