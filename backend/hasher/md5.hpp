// MD5 (RFC 1321) of one stream, on the scalar block function the lane kernels share. Our own
// rather than OpenSSL's: as fast on one stream, and the engine then neither loads nor
// initialises libcrypto (about 1.4 MB of resident pages in every scan).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

namespace pairwick {

using Md5Digest = std::array<std::uint8_t, 16>;

class Md5 {
public:
    Md5() = default;
    // Carries on a message whose first `length` bytes (a whole number of 64-byte blocks) left
    // the chaining words `state`.
    Md5(const std::array<std::uint32_t, 4>& state, std::uint64_t length) : state_(state), length_(length) {}

    void update(std::span<const std::byte> data);
    [[nodiscard]] Md5Digest finish();

private:
    std::array<std::uint32_t, 4> state_ = {0x67452301, 0xefcdab89, 0x98badcfe, 0x10325476};
    std::array<std::byte, 64> partial_{};  // bytes waiting for a whole block
    std::size_t partial_size_ = 0;
    std::uint64_t length_ = 0;
};

// 32 lowercase hexadecimal digits, high nibble first.
[[nodiscard]] std::string to_hex(const Md5Digest& digest);

}  // namespace pairwick
