// Owning handles for GLib values, so every exit path releases what it holds.
#pragma once

#include <memory>
#include <utility>

#include <glib-object.h>

namespace pairwick::shell {

// A strong reference to a GObject (or anything released with g_object_unref).
template <class T>
class g_object_ptr {
public:
    g_object_ptr() = default;
    // Takes over a reference the caller owns (a "transfer full" return value).
    explicit g_object_ptr(T* owned) : p_(owned) {}
    g_object_ptr(const g_object_ptr& other) : p_(other.p_) {
        if (p_) g_object_ref(p_);
    }
    g_object_ptr(g_object_ptr&& other) noexcept : p_(std::exchange(other.p_, nullptr)) {}
    g_object_ptr& operator=(g_object_ptr other) noexcept {
        std::swap(p_, other.p_);
        return *this;
    }
    ~g_object_ptr() {
        if (p_) g_object_unref(p_);
    }

    // Adds a reference to a borrowed pointer ("transfer none").
    static g_object_ptr ref(T* borrowed) {
        if (borrowed) g_object_ref(borrowed);
        return g_object_ptr(borrowed);
    }

    [[nodiscard]] T* get() const { return p_; }
    T* operator->() const { return p_; }
    explicit operator bool() const { return p_ != nullptr; }
    [[nodiscard]] T* release() { return std::exchange(p_, nullptr); }

private:
    T* p_ = nullptr;
};

// Holds a GError; pass `out()` where GLib wants a GError**.
class g_error_holder {
public:
    GError** out() { return &raw_; }
    ~g_error_holder() {
        if (raw_) g_error_free(raw_);
    }
    g_error_holder() = default;
    g_error_holder(const g_error_holder&) = delete;
    g_error_holder& operator=(const g_error_holder&) = delete;

    explicit operator bool() const { return raw_ != nullptr; }
    [[nodiscard]] const char* message() const { return raw_ ? raw_->message : ""; }
    [[nodiscard]] const GError* get() const { return raw_; }

private:
    GError* raw_ = nullptr;
};

struct g_free_fn {
    void operator()(void* p) const { g_free(p); }
};
using g_chars = std::unique_ptr<char, g_free_fn>;

}  // namespace pairwick::shell
