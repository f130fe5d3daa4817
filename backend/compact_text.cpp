// Texts are packed into blocks of BLOCK bytes, aligned to BLOCK, so a text finds its block by
// masking its address. A block counts the texts in it (and the thread still filling it) and goes
// back to the system with the last; each thread fills a block of its own, so making a text takes
// no lock. A text longer than a block gets a block of its own, aligned the same way.
#include "compact_text.hpp"

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>
#include <ostream>

namespace pairwick {

namespace {

constexpr std::size_t BLOCK = 64 * 1024;

struct Block {
    std::atomic<std::uint32_t> holders;
};
constexpr std::size_t HEADER = sizeof(Block);

Block* block_of(const char* text) {
    return reinterpret_cast<Block*>(reinterpret_cast<std::uintptr_t>(text) & ~std::uintptr_t{BLOCK - 1});
}

Block* new_block(std::size_t bytes) {
    void* memory = std::aligned_alloc(BLOCK, bytes);
    if (memory == nullptr) throw std::bad_alloc();
    return new (memory) Block{1};
}

void release(Block* block) {
    if (block->holders.fetch_sub(1, std::memory_order_acq_rel) == 1) {
        block->~Block();
        std::free(block);
    }
}

// The block this thread is filling.
class Filling {
public:
    Filling() = default;
    Filling(const Filling&) = delete;
    Filling& operator=(const Filling&) = delete;
    ~Filling() {
        if (block_ != nullptr) release(block_);
    }

    char* take(std::size_t bytes) {
        if (bytes > BLOCK - HEADER) {
            Block* own = new_block((HEADER + bytes + BLOCK - 1) / BLOCK * BLOCK);  // held by the text alone
            return reinterpret_cast<char*>(own) + HEADER;
        }
        if (block_ == nullptr || used_ + bytes > BLOCK) {
            Block* next = new_block(BLOCK);
            if (block_ != nullptr) release(block_);
            block_ = next;
            used_ = HEADER;
        }
        block_->holders.fetch_add(1, std::memory_order_relaxed);
        char* at = reinterpret_cast<char*>(block_) + used_;
        used_ += bytes;
        return at;
    }

private:
    Block* block_ = nullptr;
    std::size_t used_ = 0;
};

thread_local Filling filling;

}  // namespace

CompactText::CompactText(std::string_view text) {
    text = text.substr(0, text.find('\0'));
    if (text.empty()) return;
    text_ = filling.take(text.size() + 1);
    std::memcpy(text_, text.data(), text.size());
    text_[text.size()] = '\0';
}

CompactText::CompactText(const CompactText& other) noexcept : text_(other.text_) {
    if (text_ != nullptr) block_of(text_)->holders.fetch_add(1, std::memory_order_relaxed);
}

CompactText& CompactText::operator=(const CompactText& other) {
    if (this != &other) *this = CompactText(other);
    return *this;
}

CompactText& CompactText::operator=(CompactText&& other) noexcept {
    if (this != &other) {
        if (text_ != nullptr) release(block_of(text_));
        text_ = other.text_;
        other.text_ = nullptr;
    }
    return *this;
}

CompactText::~CompactText() {
    if (text_ != nullptr) release(block_of(text_));
}

std::ostream& operator<<(std::ostream& stream, const CompactText& text) { return stream << text.view(); }

}  // namespace pairwick
