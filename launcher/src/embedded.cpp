#include "embedded.h"

#include <QtGlobal>
#include <mutex>

// The resource name is the .qrc file's base name (CMake's AUTORCC always sets
// it). Q_INIT_RESOURCE declares its function in the enclosing namespace, so it
// is called from the global one.
static void init_resources() { Q_INIT_RESOURCE(resources); }

namespace larkeno::app {

void register_embedded_resources() {
    static std::once_flag once;
    std::call_once(once, init_resources);
}

}  // namespace larkeno::app
