#pragma once
// Text that must not outlive its use, such as a password: overwritten before its memory is freed.
#include <string>
#include <string_view>
#include <utility>

namespace norvane {

// Overwrites every byte the string holds (its capacity too) and empties it. The writes go through
// a volatile pointer so that the compiler cannot drop them as dead stores.
inline void wipe(std::string& s) {
    volatile char* p = s.data();
    for (std::size_t i = 0; i < s.capacity(); ++i) p[i] = 0;
    s.clear();
}

class Secret {
public:
    Secret() = default;
    explicit Secret(std::string text) : text_(std::move(text)) {}
    Secret(Secret&& other) noexcept : text_(std::move(other.text_)) { wipe(other.text_); }
    Secret& operator=(Secret&& other) noexcept {
        if (this != &other) {
            wipe(text_);
            text_ = std::move(other.text_);
            wipe(other.text_);
        }
        return *this;
    }
    Secret(const Secret&) = delete;
    Secret& operator=(const Secret&) = delete;
    ~Secret() { wipe(text_); }

    std::string_view view() const { return text_; }
    bool empty() const { return text_.empty(); }
    void clear() { wipe(text_); }

private:
    std::string text_;
};

}  // namespace norvane
