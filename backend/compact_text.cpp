#include "compact_text.hpp"

#include <cstdlib>
#include <cstring>
#include <new>
#include <ostream>

namespace pairwick {

CompactText::CompactText(std::string_view text) {
    text = text.substr(0, text.find('\0'));
    if (text.empty()) return;
    // malloc rather than new[]: the block is sized to the byte, and freed the same way.
    block_ = static_cast<char*>(std::malloc(text.size() + 1));
    if (block_ == nullptr) throw std::bad_alloc();
    std::memcpy(block_, text.data(), text.size());
    block_[text.size()] = '\0';
}

CompactText& CompactText::operator=(const CompactText& other) {
    if (this != &other) *this = CompactText(other);
    return *this;
}

CompactText& CompactText::operator=(CompactText&& other) noexcept {
    if (this != &other) {
        std::free(block_);
        block_ = other.block_;
        other.block_ = nullptr;
    }
    return *this;
}

CompactText::~CompactText() { std::free(block_); }

std::ostream& operator<<(std::ostream& stream, const CompactText& text) { return stream << text.view(); }

}  // namespace pairwick
