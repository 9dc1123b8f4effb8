#pragma once
// Network calls leave the UI thread: `work` runs on a short-lived thread of its own, and `apply`
// gets its result on the UI thread, from the event loop, while the context still exists.
#include <functional>
#include <memory>
#include <string>
#include <system_error>
#include <thread>
#include <type_traits>
#include <utility>

#include "ui/ui_thread.hpp"

namespace norvane::app {

struct AppContext;

// False when no thread could be started; `apply` is then never called. The context must be
// owned by a std::shared_ptr (start-up's is).
template <class T, class Ctx = AppContext>
bool run_in_background(Ctx& ctx, std::type_identity_t<std::function<T()>> work,
                       std::type_identity_t<std::function<void(Ctx&, T)>> apply) {
    std::weak_ptr<Ctx> weak = ctx.weak_from_this();
    if (weak.expired()) return false;
    try {
        std::thread([weak, work = std::move(work), apply = std::move(apply)]() mutable {
            auto result = std::make_shared<T>(work());
            ui::post_to_ui_thread([weak, result, apply] {
                if (auto c = weak.lock()) apply(*c, std::move(*result));
            });
        }).detach();
        return true;
    } catch (const std::system_error&) {
        return false;
    }
}

}  // namespace norvane::app
