#include "hasher/md5.hpp"

#include <openssl/evp.h>

#include <stdexcept>

namespace pairwick {
namespace {

// Fetched once: an implicit fetch on every init costs more than hashing a small file.
const EVP_MD* md5_algorithm() {
    static const EVP_MD* const algorithm = [] {
        EVP_MD* md = EVP_MD_fetch(nullptr, "MD5", nullptr);
        if (md == nullptr) throw std::runtime_error("OpenSSL offers no MD5");
        return md;
    }();
    return algorithm;
}

}  // namespace

struct Md5::Impl {
    EVP_MD_CTX* ctx = nullptr;

    Impl() : ctx(EVP_MD_CTX_new()) {
        if (ctx == nullptr || EVP_DigestInit_ex(ctx, md5_algorithm(), nullptr) != 1) {
            EVP_MD_CTX_free(ctx);
            throw std::runtime_error("cannot start an MD5 computation");
        }
    }
    ~Impl() { EVP_MD_CTX_free(ctx); }
    Impl(const Impl&) = delete;
    Impl& operator=(const Impl&) = delete;
};

Md5::Md5() : impl_(std::make_unique<Impl>()) {}
Md5::~Md5() = default;
Md5::Md5(Md5&&) noexcept = default;
Md5& Md5::operator=(Md5&&) noexcept = default;

void Md5::update(std::span<const std::byte> data) {
    if (!data.empty()) EVP_DigestUpdate(impl_->ctx, data.data(), data.size());
}

Md5Digest Md5::finish() {
    Md5Digest digest{};
    unsigned int length = 0;
    EVP_DigestFinal_ex(impl_->ctx, digest.data(), &length);
    return digest;
}

std::string to_hex(const Md5Digest& digest) {
    static constexpr char digits[] = "0123456789abcdef";
    std::string text(digest.size() * 2, '0');
    for (std::size_t i = 0; i < digest.size(); ++i) {
        text[2 * i] = digits[digest[i] >> 4];
        text[2 * i + 1] = digits[digest[i] & 0x0f];
    }
    return text;
}

}  // namespace pairwick
