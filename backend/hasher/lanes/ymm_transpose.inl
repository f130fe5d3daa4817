// The 8-lane block loop shared by the two ymm kernels; included inside their unnamed namespace.

// Lane l's 16 bytes at `offset` in the low half, lane l+4's in the high half.
[[gnu::always_inline]] inline __m256i load_row(const std::byte* const* in, int l, std::size_t offset) {
    const __m256i row = _mm256_zextsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(in[l] + offset)));
    return _mm256_inserti128_si256(row, _mm_loadu_si128(reinterpret_cast<const __m128i*>(in[l + 4] + offset)), 1);
}

// Words 4q..4q+3 of every lane's block, as "word j of every lane" vectors (lane l in dword l).
[[gnu::always_inline]] inline void load_quad(const std::byte* const* in, std::size_t offset, __m256i* x) {
    const __m256i r0 = load_row(in, 0, offset);
    const __m256i r1 = load_row(in, 1, offset);
    const __m256i r2 = load_row(in, 2, offset);
    const __m256i r3 = load_row(in, 3, offset);
    const __m256i t0 = _mm256_unpacklo_epi32(r0, r1);
    const __m256i t1 = _mm256_unpackhi_epi32(r0, r1);
    const __m256i t2 = _mm256_unpacklo_epi32(r2, r3);
    const __m256i t3 = _mm256_unpackhi_epi32(r2, r3);
    x[0] = _mm256_unpacklo_epi64(t0, t2);
    x[1] = _mm256_unpackhi_epi64(t0, t2);
    x[2] = _mm256_unpacklo_epi64(t1, t3);
    x[3] = _mm256_unpackhi_epi64(t1, t3);
}

template <class Ops>
[[gnu::always_inline]] inline void compress_x8(LaneStates& states, const std::byte* const* inputs,
                                               std::size_t blocks) {
    auto* words = reinterpret_cast<__m256i*>(states.words);
    // Each row of LaneStates holds 16 lanes; these kernels use the first 8 of each.
    __m256i a = _mm256_load_si256(words + 0);
    __m256i b = _mm256_load_si256(words + 2);
    __m256i c = _mm256_load_si256(words + 4);
    __m256i d = _mm256_load_si256(words + 6);
    for (std::size_t n = 0; n < blocks; ++n) {
        const std::size_t offset = n * 64;
        __m256i x[16];
        load_quad(inputs, offset, x);
        load_quad(inputs, offset + 16, x + 4);
        load_quad(inputs, offset + 32, x + 8);
        load_quad(inputs, offset + 48, x + 12);
        md5_block<Ops>(a, b, c, d, x);
    }
    _mm256_store_si256(words + 0, a);
    _mm256_store_si256(words + 2, b);
    _mm256_store_si256(words + 4, c);
    _mm256_store_si256(words + 6, d);
}
