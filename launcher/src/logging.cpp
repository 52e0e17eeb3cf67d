#include "logging.h"

namespace larkeno::app {

void setup_logging(const std::filesystem::path&) {}

}  // namespace larkeno::app
