/*
 * Hashes one MD5 stream fed in pieces, compressing whole blocks at once and holding the remainder
 * for the next call. Between calls update() keeps fewer than 64 bytes pending, and finish() pads
 * those using the total length. finish() advances the state and resets nothing, so an object
 * serves one message only.
 */
#include "hasher/md5.hpp"

#include <algorithm>
#include <cstring>

#include "hasher/lanes/md5_block.hpp"

namespace pairwick {

void Md5::update(std::span<const std::byte> data) {
    length_ += data.size();
    if (partial_size_ > 0) {
        const std::size_t take = std::min(data.size(), partial_.size() - partial_size_);
        std::memcpy(partial_.data() + partial_size_, data.data(), take);
        partial_size_ += take;
        data = data.subspan(take);
        // Still short of a block: 10 pending bytes and 20 new ones leave 30 waiting, with the
        // state untouched.
        if (partial_size_ < partial_.size()) return;
        lanes::compress_scalar(state_, partial_.data(), 1);
        partial_size_ = 0;
    }
    const std::size_t blocks = data.size() / lanes::BLOCK_SIZE;
    if (blocks > 0) lanes::compress_scalar(state_, data.data(), blocks);
    const auto rest = data.subspan(blocks * lanes::BLOCK_SIZE);
    std::memcpy(partial_.data(), rest.data(), rest.size());
    partial_size_ = rest.size();
}

Md5Digest Md5::finish() {
    std::byte last[2 * lanes::BLOCK_SIZE];
    const std::size_t blocks = lanes::pad_final_blocks({partial_.data(), partial_size_}, length_, last);
    lanes::compress_scalar(state_, last, blocks);
    return lanes::digest_of(state_);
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
