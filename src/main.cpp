#include <cstdio>

#include "app/entry.hpp"

int main() {
    // Every thread of the program is joined before main_entry returns: an ordinary end, with the
    // destructors run and the log flushed.
    const int code = norvane::app::main_entry();
    std::fflush(stdout);
    return code;
}
