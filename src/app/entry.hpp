#pragma once

namespace norvane::app {

// The process entry: single-instance gate, logging, then `run`. Returns the exit code.
int main_entry();

}  // namespace norvane::app
