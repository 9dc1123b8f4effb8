// Writes messages into a store for as long as it lives, saying after each flush how many are
// committed; the crash test kills it at an unknown moment. With "full" the files it may write are
// capped (RLIMIT_FSIZE), as on a full disk: it writes until a batch fails, shows that the store
// still reads, and ends.
#include <sys/resource.h>

#include <atomic>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <string>

#include "store/store.hpp"

int main(int argc, char** argv) {
    if (argc < 2) return 2;
    const bool full = argc > 2 && std::strcmp(argv[2], "full") == 0;
    std::atomic<bool> failed{false};
    norvane::store::StoreOptions options;
    if (full) {
        options.on_event = [&failed](const norvane::store::StoreEvent& e) {
            if (e.kind == norvane::store::StoreEvent::Kind::write_failed) {
                std::printf("write_failed %s\n", e.text.c_str());
                std::fflush(stdout);
                failed = true;
            }
        };
    }
    auto opened = norvane::store::MessageStore::open(argv[1], options);
    if (full) {
        // Opened first: the cap then meets the writes of the messages only.
        std::signal(SIGXFSZ, SIG_IGN);
        rlimit cap{1 << 20, 1 << 20};
        setrlimit(RLIMIT_FSIZE, &cap);
    }
    if (!opened.ok()) {
        std::fprintf(stderr, "%s\n", opened.error().c_str());
        return 1;
    }
    auto& store = **opened;
    for (std::int64_t id = 1;; ++id) {
        norvane::gotify::GotifyMessage m;
        m.id = id;
        m.appid = 1;
        m.title = "Crash test " + std::to_string(id);
        m.message = std::string(200, 'x');
        m.date = "2026-12-01T10:00:00Z";
        store.add_live("home", m);
        if (id % 500 == 0) {
            store.flush();
            if (failed) {
                // Reads go on, and so do later writes once there is room.
                std::printf("still reads %zu\n", store.newest("home", 10).size());
                return 0;
            }
            if (id > 200'000) return 3;
            std::printf("committed %lld\n", static_cast<long long>(id));
            std::fflush(stdout);
        }
    }
}
