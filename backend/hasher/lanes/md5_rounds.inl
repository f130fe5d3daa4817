// The 64 steps of the MD5 block function (RFC 1321, section 3.4), written once over an
// "Ops" type that supplies the vector (or scalar) operations:
//   Vec, add(x, y), rotl<S>(x), plus<Round>(t, b, c, d) = t + F/G/H/I(b, c, d),
//   constant(i) = T[i+1] in every lane, pin(x) (an optimisation barrier).
//
// Each step computes  a = b + rotl(a + (T[i] + X[k]) + fn(b, c, d), s).  Only fn depends on the
// previous step's result, so the sum a + T + X is formed first and pinned: left alone, the
// compiler may reassociate the adds so that the constant joins after fn, which puts two more
// adds on the dependency chain of every step.
//
// Included only by the kernel translation units, and only inside an unnamed namespace: each of
// them is compiled for a different instruction set, so no function here may be shared (merged
// by the linker) between them.

constexpr int message_index(int step) {
    switch (step / 16) {
        case 0: return step;
        case 1: return (1 + 5 * step) % 16;
        case 2: return (5 + 3 * step) % 16;
        default: return (7 * step) % 16;
    }
}

inline constexpr int SHIFTS[4][4] = {{7, 12, 17, 22}, {5, 9, 14, 20}, {4, 11, 16, 23}, {6, 10, 15, 21}};

template <class Ops, int Step>
[[gnu::always_inline]] inline void md5_step(typename Ops::Vec& a, typename Ops::Vec b, typename Ops::Vec c,
                                            typename Ops::Vec d, const typename Ops::Vec* x) {
    constexpr int round = Step / 16;
    typename Ops::Vec t = Ops::add(a, Ops::add(Ops::constant(Step), x[message_index(Step)]));
    Ops::pin(t);
    t = Ops::template plus<round>(t, b, c, d);
    a = Ops::add(b, Ops::template rotl<SHIFTS[round][Step % 4]>(t));
}

// Four steps with the roles of a, b, c, d rotating as in the RFC's listing.
template <class Ops, int First>
[[gnu::always_inline]] inline void md5_quad(typename Ops::Vec& a, typename Ops::Vec& b, typename Ops::Vec& c,
                                            typename Ops::Vec& d, const typename Ops::Vec* x) {
    md5_step<Ops, First + 0>(a, b, c, d, x);
    md5_step<Ops, First + 1>(d, a, b, c, x);
    md5_step<Ops, First + 2>(c, d, a, b, x);
    md5_step<Ops, First + 3>(b, c, d, a, x);
}

// Runs one block's 64 steps over the message words x[0..15] and adds the result into the state.
template <class Ops>
[[gnu::always_inline]] inline void md5_block(typename Ops::Vec& sa, typename Ops::Vec& sb, typename Ops::Vec& sc,
                                             typename Ops::Vec& sd, const typename Ops::Vec* x) {
    typename Ops::Vec a = sa, b = sb, c = sc, d = sd;
    md5_quad<Ops, 0>(a, b, c, d, x);
    md5_quad<Ops, 4>(a, b, c, d, x);
    md5_quad<Ops, 8>(a, b, c, d, x);
    md5_quad<Ops, 12>(a, b, c, d, x);
    md5_quad<Ops, 16>(a, b, c, d, x);
    md5_quad<Ops, 20>(a, b, c, d, x);
    md5_quad<Ops, 24>(a, b, c, d, x);
    md5_quad<Ops, 28>(a, b, c, d, x);
    md5_quad<Ops, 32>(a, b, c, d, x);
    md5_quad<Ops, 36>(a, b, c, d, x);
    md5_quad<Ops, 40>(a, b, c, d, x);
    md5_quad<Ops, 44>(a, b, c, d, x);
    md5_quad<Ops, 48>(a, b, c, d, x);
    md5_quad<Ops, 52>(a, b, c, d, x);
    md5_quad<Ops, 56>(a, b, c, d, x);
    md5_quad<Ops, 60>(a, b, c, d, x);
    sa = Ops::add(sa, a);
    sb = Ops::add(sb, b);
    sc = Ops::add(sc, c);
    sd = Ops::add(sd, d);
}

// N independent lane sets stepped together. One set's step is a chain of dependent operations
// whose latency, not the number of execution units, bounds the speed; a second set's operations
// fill the idle units. Same interface as Base, so md5_block runs it unchanged.
template <class Base, int N>
struct Interleaved {
    struct Vec {
        typename Base::Vec v[N];
    };
    [[gnu::always_inline]] static Vec add(Vec x, Vec y) {
        for (int i = 0; i < N; ++i) x.v[i] = Base::add(x.v[i], y.v[i]);
        return x;
    }
    template <int S>
    [[gnu::always_inline]] static Vec rotl(Vec x) {
        for (int i = 0; i < N; ++i) x.v[i] = Base::template rotl<S>(x.v[i]);
        return x;
    }
    template <int Round>
    [[gnu::always_inline]] static Vec plus(Vec t, Vec b, Vec c, Vec d) {
        for (int i = 0; i < N; ++i) t.v[i] = Base::template plus<Round>(t.v[i], b.v[i], c.v[i], d.v[i]);
        return t;
    }
    [[gnu::always_inline]] static Vec constant(int step) {
        Vec k;
        k.v[0] = Base::constant(step);
        for (int i = 1; i < N; ++i) k.v[i] = k.v[0];
        return k;
    }
    [[gnu::always_inline]] static void pin(Vec& x) {
        for (int i = 0; i < N; ++i) Base::pin(x.v[i]);
    }
};

// Ternary-logic immediates: the function's truth table, read off the canonical operands.
constexpr int ternary_imm(std::uint8_t (*fn)(std::uint8_t, std::uint8_t, std::uint8_t)) {
    return fn(0xf0, 0xcc, 0xaa);
}
constexpr std::uint8_t fn_f(std::uint8_t x, std::uint8_t y, std::uint8_t z) {
    return static_cast<std::uint8_t>((x & y) | (~x & z));
}
constexpr std::uint8_t fn_g(std::uint8_t x, std::uint8_t y, std::uint8_t z) {
    return static_cast<std::uint8_t>((x & z) | (y & ~z));
}
constexpr std::uint8_t fn_h(std::uint8_t x, std::uint8_t y, std::uint8_t z) {
    return static_cast<std::uint8_t>(x ^ y ^ z);
}
constexpr std::uint8_t fn_i(std::uint8_t x, std::uint8_t y, std::uint8_t z) {
    return static_cast<std::uint8_t>(y ^ (x | static_cast<std::uint8_t>(~z)));
}
inline constexpr int TERN_F = ternary_imm(fn_f);
inline constexpr int TERN_G = ternary_imm(fn_g);
inline constexpr int TERN_H = ternary_imm(fn_h);
inline constexpr int TERN_I = ternary_imm(fn_i);
static_assert(TERN_F == 0xca && TERN_H == 0x96);
