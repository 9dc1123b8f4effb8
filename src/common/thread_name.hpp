#pragma once
// Names the calling thread for debuggers and process tools ("gotify-ws"). Best effort: a system
// without the call keeps the thread unnamed. Implemented in src/windows and src/linux.

namespace norvane {

void name_this_thread(const char* name);

}  // namespace norvane
