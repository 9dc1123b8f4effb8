#include "app/background.hpp"

#include <atomic>
#include <list>
#include <mutex>

namespace norvane::app {
namespace {

struct OwnedThread {
    std::thread thread;
    std::shared_ptr<std::atomic<bool>> done = std::make_shared<std::atomic<bool>>(false);
};

// What the program did not join by its end (a test that ends while work runs) is let go with
// the process rather than ending it with std::terminate.
struct OwnedThreads : std::list<OwnedThread> {
    ~OwnedThreads() {
        for (auto& t : *this)
            if (t.thread.joinable()) t.thread.detach();
    }
};

// Started and joined on the UI thread; the lock is for the threads' own end marks only.
std::mutex owned_mutex;
OwnedThreads owned;

void join_finished() {
    for (auto it = owned.begin(); it != owned.end();) {
        if (it->done->load()) {
            it->thread.join();
            it = owned.erase(it);
        } else {
            ++it;
        }
    }
}

}  // namespace

void start_owned_thread(std::function<void()> body) {
    std::lock_guard lock(owned_mutex);
    join_finished();
    OwnedThread t;
    t.thread = std::thread([body = std::move(body), done = t.done] {
        body();
        done->store(true);
    });
    owned.push_back(std::move(t));
}

void join_background_threads() {
    OwnedThreads all;
    {
        std::lock_guard lock(owned_mutex);
        all.swap(owned);
    }
    for (auto& t : all) t.thread.join();
}

}  // namespace norvane::app
