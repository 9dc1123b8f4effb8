#include "common/thread_name.hpp"

#include <pthread.h>

namespace norvane {

void name_this_thread(const char* name) {
    // Linux keeps 15 characters and refuses longer names outright, so a long name is cut instead.
    char cut[16] = {};
    for (int i = 0; i < 15 && name[i]; ++i) cut[i] = name[i];
    pthread_setname_np(pthread_self(), cut);
}

}  // namespace norvane
