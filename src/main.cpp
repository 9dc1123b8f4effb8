#include <cstdio>
#include <cstdlib>

#include "app/entry.hpp"

int main() {
    const int code = norvane::app::main_entry();
    // The stream worker is never joined: leave without running static destructors under its feet.
    std::fflush(stdout);
    std::fflush(stderr);
    std::_Exit(code);
}
