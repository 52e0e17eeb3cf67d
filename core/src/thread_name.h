#pragma once
// Naming the calling thread, so that debuggers and process listings show
// which pool a thread belongs to. One implementation per platform.

#include <string>
#include <string_view>

namespace larkeno::platform {

// Names the calling thread. Linux keeps at most 15 bytes of the name; a longer
// name is cut there. Failures are ignored: a name is only a diagnostic aid.
void set_current_thread_name(std::string_view name);

// The calling thread's name; empty when the system cannot tell.
std::string current_thread_name();

}  // namespace larkeno::platform
