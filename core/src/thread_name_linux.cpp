#include "thread_name.h"

#include <pthread.h>

namespace larkeno::platform {

void set_current_thread_name(std::string_view name) {
    // The kernel keeps 16 bytes including the terminator; longer names are refused.
    std::string cut(name.substr(0, 15));
    pthread_setname_np(pthread_self(), cut.c_str());
}

std::string current_thread_name() {
    char buf[64] = {};
    if (pthread_getname_np(pthread_self(), buf, sizeof buf) != 0) return {};
    return buf;
}

}  // namespace larkeno::platform
