#include "app/entry.hpp"

int main() {
    return norvane::app::main_entry();
}
