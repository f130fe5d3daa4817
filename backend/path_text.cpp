/*
 * Copies text into a null-terminated malloc block that one object owns and frees; moving hands the
 * block over.
 */
#include "path_text.hpp"

#include <cstdlib>
#include <cstring>
#include <new>
#include <ostream>

namespace pairwick {

PathText::PathText(std::string_view text) {
    // Text after a null byte would be out of reach in a C string, so it is dropped here.
    text = text.substr(0, text.find('\0'));
    if (text.empty()) return;
    // malloc rather than new[]: the block is sized to the byte, and freed the same way.
    block_ = static_cast<char*>(std::malloc(text.size() + 1));
    if (block_ == nullptr) throw std::bad_alloc();
    std::memcpy(block_, text.data(), text.size());
    block_[text.size()] = '\0';
}

PathText& PathText::operator=(const PathText& other) {
    // The copy is made before the old block is freed, so if copying throws, this text is
    // unchanged.
    if (this != &other) *this = PathText(other);
    return *this;
}

PathText& PathText::operator=(PathText&& other) noexcept {
    if (this != &other) {
        std::free(block_);
        block_ = other.block_;
        other.block_ = nullptr;
    }
    return *this;
}

PathText::~PathText() { std::free(block_); }

std::ostream& operator<<(std::ostream& stream, const PathText& text) { return stream << text.view(); }

}  // namespace pairwick
