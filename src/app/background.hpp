#pragma once
// Network calls leave the UI thread: `work` runs on a short-lived thread of its own, and `apply`
// gets its result on the UI thread, from the event loop, while the context still exists. Every
// such thread (and the stream worker's) is owned here and joined before the program ends.
#include <functional>
#include <memory>
#include <string>
#include <system_error>
#include <thread>
#include <type_traits>
#include <utility>

#include "log/log.hpp"
#include "ui/ui_thread.hpp"

namespace norvane::app {

struct AppContext;

// Starts `body` on a thread that join_background_threads() waits for; throws std::system_error
// when no thread can be made. Threads that have finished are joined as new ones start.
void start_owned_thread(std::function<void()> body);
// Waits for every owned thread to end; the caller has asked them to stop (the stream's stop
// request, the REST client's abort). Call on the UI thread, at the end.
void join_background_threads();

// False when no thread could be started; `apply` is then never called. The context must be
// owned by a std::shared_ptr (start-up's is).
template <class T, class Ctx = AppContext>
bool run_in_background(Ctx& ctx, std::type_identity_t<std::function<T()>> work,
                       std::type_identity_t<std::function<void(Ctx&, T)>> apply) {
    std::weak_ptr<Ctx> weak = ctx.weak_from_this();
    if (weak.expired()) return false;
    try {
        start_owned_thread([weak, work = std::move(work), apply = std::move(apply)]() mutable {
            auto result = std::make_shared<T>(work());
            ui::post_to_ui_thread([weak, result, apply] {
                if (auto c = weak.lock()) apply(*c, std::move(*result));
            });
        });
        return true;
    } catch (const std::system_error&) {
        return false;
    }
}

// Background work for the active server: its result is applied only while the server (and, with
// `same_feed`, the feed) it was asked for is still the current one; otherwise it is dropped with a
// debug line naming `what`. The context type provides ticket(), current() and current_feed().
template <class T, class Ctx = AppContext>
bool run_for_session(Ctx& ctx, const char* what, bool same_feed, std::type_identity_t<std::function<T()>> work,
                     std::type_identity_t<std::function<void(Ctx&, T)>> apply) {
    const auto ticket = ctx.ticket();
    return run_in_background<T, Ctx>(
        ctx, std::move(work), [ticket, what, same_feed, apply = std::move(apply)](Ctx& c, T result) {
            if (same_feed ? !c.current_feed(ticket) : !c.current(ticket)) {
                constexpr log::Logger logger{"norvane::app::background"};
                logger.debug("background: result for a server or feed no longer shown, dropped", {{"work", what}});
                return;
            }
            apply(c, std::move(result));
        });
}

}  // namespace norvane::app
