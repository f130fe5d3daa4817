// A text behind one pointer: its bytes and a NUL, packed with other texts in shared blocks. A
// scan keeps a few per file found (its path, its digest), where std::string takes 32 bytes of
// its own and, past 15 bytes, a block of malloc's rounding besides (64 bytes for a 41-byte path).
// Reads like a const std::string; the text never changes, so a copy shares it. For texts that
// never hold a NUL (paths, digests, messages), so the length is not stored.
#pragma once

#include <compare>
#include <cstddef>
#include <iosfwd>
#include <string>
#include <string_view>

#include <fmt/format.h>

namespace pairwick {

class CompactText {
public:
    using size_type = std::size_t;
    static constexpr size_type npos = std::string_view::npos;

    CompactText() noexcept = default;
    // Stops at a NUL, as the system would with a path.
    CompactText(std::string_view text);
    CompactText(const std::string& text) : CompactText(std::string_view(text)) {}
    CompactText(const char* text) : CompactText(std::string_view(text)) {}
    CompactText(const CompactText& other) noexcept;
    CompactText(CompactText&& other) noexcept : text_(other.text_) { other.text_ = nullptr; }
    CompactText& operator=(const CompactText& other);
    CompactText& operator=(CompactText&& other) noexcept;
    ~CompactText();

    [[nodiscard]] std::string_view view() const noexcept {
        return text_ == nullptr ? std::string_view() : std::string_view(text_);
    }
    operator std::string_view() const noexcept { return view(); }
    operator std::string() const { return std::string(view()); }
    [[nodiscard]] std::string str() const { return std::string(view()); }

    // Always ends with a NUL, so it can go straight to the system.
    [[nodiscard]] const char* c_str() const noexcept { return text_ == nullptr ? "" : text_; }
    [[nodiscard]] const char* data() const noexcept { return c_str(); }
    [[nodiscard]] size_type size() const noexcept { return view().size(); }
    [[nodiscard]] size_type length() const noexcept { return size(); }
    [[nodiscard]] bool empty() const noexcept { return size() == 0; }
    [[nodiscard]] const char* begin() const noexcept { return c_str(); }
    [[nodiscard]] const char* end() const noexcept { return c_str() + size(); }
    [[nodiscard]] char operator[](size_type i) const noexcept { return c_str()[i]; }
    [[nodiscard]] char front() const noexcept { return c_str()[0]; }
    [[nodiscard]] char back() const noexcept { return c_str()[size() - 1]; }

    [[nodiscard]] std::string substr(size_type at, size_type count = npos) const {
        return std::string(view().substr(at, count));
    }
    [[nodiscard]] size_type find(std::string_view text, size_type at = 0) const noexcept { return view().find(text, at); }
    [[nodiscard]] size_type find(char c, size_type at = 0) const noexcept { return view().find(c, at); }
    [[nodiscard]] size_type rfind(std::string_view text, size_type at = npos) const noexcept {
        return view().rfind(text, at);
    }
    [[nodiscard]] size_type rfind(char c, size_type at = npos) const noexcept { return view().rfind(c, at); }
    [[nodiscard]] bool starts_with(std::string_view text) const noexcept { return view().starts_with(text); }
    [[nodiscard]] bool starts_with(char c) const noexcept { return view().starts_with(c); }
    [[nodiscard]] bool ends_with(std::string_view text) const noexcept { return view().ends_with(text); }
    [[nodiscard]] bool ends_with(char c) const noexcept { return view().ends_with(c); }
    [[nodiscard]] int compare(std::string_view text) const noexcept { return view().compare(text); }

    friend bool operator==(const CompactText& a, const CompactText& b) noexcept { return a.view() == b.view(); }
    friend bool operator==(const CompactText& a, std::string_view b) noexcept { return a.view() == b; }
    friend bool operator==(const CompactText& a, const std::string& b) noexcept { return a.view() == b; }
    friend bool operator==(const CompactText& a, const char* b) noexcept { return a.view() == b; }
    friend std::strong_ordering operator<=>(const CompactText& a, const CompactText& b) noexcept {
        return a.view() <=> b.view();
    }
    friend std::strong_ordering operator<=>(const CompactText& a, std::string_view b) noexcept { return a.view() <=> b; }
    friend std::strong_ordering operator<=>(const CompactText& a, const std::string& b) noexcept {
        return a.view() <=> std::string_view(b);
    }
    friend std::strong_ordering operator<=>(const CompactText& a, const char* b) noexcept {
        return a.view() <=> std::string_view(b);
    }
    friend std::string operator+(const CompactText& a, std::string_view b) { return a.str().append(b); }
    friend std::string operator+(std::string_view a, const CompactText& b) { return std::string(a).append(b.view()); }
    friend std::string operator+(const CompactText& a, char b) { return a.str() + b; }
    friend std::string operator+(const CompactText& a, const char* b) { return a.str().append(b); }
    friend std::string operator+(const char* a, const CompactText& b) { return std::string(a).append(b.view()); }
    friend std::string operator+(const std::string& a, const CompactText& b) { return std::string(a).append(b.view()); }
    friend std::string operator+(const CompactText& a, const std::string& b) { return a.str().append(b); }

private:
    char* text_ = nullptr;  // in its block; none for the empty text
};
static_assert(sizeof(CompactText) == sizeof(void*));

std::ostream& operator<<(std::ostream& stream, const CompactText& text);

}  // namespace pairwick

template <>
struct std::hash<pairwick::CompactText> {
    std::size_t operator()(const pairwick::CompactText& text) const noexcept { return std::hash<std::string_view>{}(text); }
};

template <>
struct fmt::formatter<pairwick::CompactText> : fmt::formatter<std::string_view> {
    template <class Context>
    auto format(const pairwick::CompactText& text, Context& context) const {
        return fmt::formatter<std::string_view>::format(text.view(), context);
    }
};
