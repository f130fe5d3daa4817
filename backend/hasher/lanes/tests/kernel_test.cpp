// Every kernel against OpenSSL: the RFC 1321 suite, every length across several padding
// boundaries, and long random messages, all hashed in one call so lanes refill mid-run.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <random>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "lanes_test_support.hpp"

namespace pairwick::lanes {
namespace {

using testing::openssl_md5_hex;

// Views the text without copying, so the characters must outlive the span.
std::span<const std::byte> bytes_of(std::string_view text) {
    return std::as_bytes(std::span(text.data(), text.size()));
}

TEST(RoundConstants, AreTheIntegerPartsOfSineTimesTwoToThe32) {
    for (std::size_t i = 0; i < 64; ++i) {
        // Angles are in radians and count from 1, while the table counts from 0. For i = 0, sin(1)
        // is about 0.84147, which times 2^32 and rounded down gives 0xd76aa478.
        const auto expected = static_cast<std::uint32_t>(std::floor(std::fabs(std::sin(double(i + 1))) * 4294967296.0));
        EXPECT_EQ(ROUND_CONSTANTS[i], expected) << "T[" << i + 1 << "]";
    }
}

class Kernel : public ::testing::TestWithParam<Isa> {
protected:
    void SetUp() override { SKIP_UNLESS_SUPPORTED(GetParam()); }
};

TEST_P(Kernel, MatchesTheRfc1321TestSuite) {
    struct Case {
        std::string_view message;
        std::string_view digest;
    };
    static constexpr Case cases[] = {
        {"", "d41d8cd98f00b204e9800998ecf8427e"},
        {"a", "0cc175b9c0f1b6a831c399e269772661"},
        {"abc", "900150983cd24fb0d6963f7d28e17f72"},
        {"message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
        {"abcdefghijklmnopqrstuvwxyz", "c3fcd3d76192e4007dfb496cca67e13b"},
        {"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789", "d174ab98d277d9f5a5611c2c9f419d9f"},
        {"12345678901234567890123456789012345678901234567890123456789012345678901234567890",
         "57edf4a22be3c955ac49da2e2107b67a"},
    };
    std::vector<std::span<const std::byte>> messages;
    for (const Case& c : cases) messages.push_back(bytes_of(c.message));

    // All messages go in together, and the checks below rely on digests coming back in message
    // order, whichever finishes first.
    const auto digests = hash_messages(GetParam(), messages);
    ASSERT_EQ(digests.size(), std::size(cases));
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        EXPECT_EQ(to_hex(digests[i]), cases[i].digest) << '"' << cases[i].message << '"';
    }
}

TEST_P(Kernel, MatchesOpenSslForEveryLengthAroundThePaddingBoundariesAndLongRandomMessages) {
    std::mt19937_64 rng(20240607);
    // The spare 64 bytes make room for the start offsets: the longest message, 200000 bytes at
    // offset 63, ends at 200063, inside the pool.
    std::vector<std::byte> pool(200'000 + 64);
    for (auto& b : pool) b = static_cast<std::byte>(rng());

    std::vector<std::size_t> lengths;
    for (std::size_t n = 0; n <= 4 * 64 + 1; ++n) lengths.push_back(n);  // every length over four blocks
    for (std::size_t base : {1024u, 4096u, 65536u, 131072u, 199936u}) {
        // Each base gives 69 consecutive lengths, 1014 to 1082 for the first, so every remainder
        // modulo 64 occurs, including the step from 55 to 56 where padding needs another block.
        for (std::size_t n = base - 10; n <= base + 58 && n <= 200'000; ++n) lengths.push_back(n);
    }
    std::uniform_int_distribution<std::size_t> any_length(0, 200'000);
    for (int i = 0; i < 120; ++i) lengths.push_back(any_length(rng));
    std::shuffle(lengths.begin(), lengths.end(), rng);  // mixed lengths in neighbouring lanes

    // The spans point into the pool, which therefore must not be resized until hashing is done.
    std::vector<std::span<const std::byte>> messages;
    for (std::size_t i = 0; i < lengths.size(); ++i) {
        const std::size_t offset = i % 64;  // unaligned starts too
        messages.push_back(std::span(pool).subspan(offset, lengths[i]));
    }
    const auto digests = hash_messages(GetParam(), messages);
    ASSERT_EQ(digests.size(), messages.size());
    for (std::size_t i = 0; i < messages.size(); ++i) {
        // ASSERT stops at the first mismatch, since a broken kernel would otherwise print hundreds
        // of failures.
        ASSERT_EQ(to_hex(digests[i]), openssl_md5_hex(messages[i])) << "length " << messages[i].size();
    }
}

// A single message leaves any further lanes without work, and they must not disturb its digest. An
// empty list must give an empty result.
TEST_P(Kernel, HashesFewerMessagesThanLanes) {
    const std::string text(1000, 'x');
    const std::vector<std::span<const std::byte>> one = {bytes_of(text)};
    EXPECT_EQ(to_hex(hash_messages(GetParam(), one).at(0)), openssl_md5_hex(bytes_of(text)));
    EXPECT_TRUE(hash_messages(GetParam(), {}).empty());
}

INSTANTIATE_TEST_SUITE_P(EveryPath, Kernel, ::testing::ValuesIn(all_isas().begin(), all_isas().end()),
                         testing::isa_param_name);

}  // namespace
}  // namespace pairwick::lanes
