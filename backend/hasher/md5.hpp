// MD5 (RFC 1321) behind a small interface, so faster kernels can stand in for OpenSSL.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>

namespace pairwick {

using Md5Digest = std::array<std::uint8_t, 16>;

class Md5 {
public:
    Md5();
    ~Md5();
    Md5(const Md5&) = delete;
    Md5& operator=(const Md5&) = delete;
    Md5(Md5&&) noexcept;
    Md5& operator=(Md5&&) noexcept;

    void update(std::span<const std::byte> data);
    [[nodiscard]] Md5Digest finish();

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

// 32 lowercase hexadecimal digits, high nibble first.
[[nodiscard]] std::string to_hex(const Md5Digest& digest);

}  // namespace pairwick
