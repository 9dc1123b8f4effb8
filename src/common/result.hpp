#pragma once
// Errors are values: a fallible function returns its value or an error text.
#include <cassert>
#include <string>
#include <utility>
#include <variant>

namespace norvane {

struct Unit {};

// [[nodiscard]]: a result left unread is an error nobody handles.
template <class T>
class [[nodiscard]] Result {
public:
    Result(T value) : v_(std::in_place_index<0>, std::move(value)) {}
    static Result err(std::string text) { return Result(std::in_place_index<1>, std::move(text)); }

    bool ok() const { return v_.index() == 0; }
    explicit operator bool() const { return ok(); }

    T& value() & {
        assert(ok());
        return std::get<0>(v_);
    }
    const T& value() const& {
        assert(ok());
        return std::get<0>(v_);
    }
    T&& value() && {
        assert(ok());
        return std::get<0>(std::move(v_));
    }
    T* operator->() { return &value(); }
    const T* operator->() const { return &value(); }
    T& operator*() & { return value(); }
    const T& operator*() const& { return value(); }

    const std::string& error() const {
        assert(!ok());
        return std::get<1>(v_);
    }

private:
    template <std::size_t I>
    Result(std::in_place_index_t<I> tag, std::string text) : v_(tag, std::move(text)) {}
    std::variant<T, std::string> v_;
};

using Status = Result<Unit>;

inline Status ok_status() {
    return Status(Unit{});
}

// Builds the error side of any Result: `return Err("...");`
struct Err {
    std::string text;
    explicit Err(std::string t) : text(std::move(t)) {}
    template <class T>
    operator Result<T>() && {
        return Result<T>::err(std::move(text));
    }
};

}  // namespace norvane
