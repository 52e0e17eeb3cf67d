#pragma once
// The launcher's log file (logs/launcher.log) and its filter.
#include <filesystem>

namespace larkeno::app {

// Opens the log file in `logs_dir` and sends every event that passes the
// LARKENO_LOG filter to it; without a usable file every event is dropped.
void setup_logging(const std::filesystem::path& logs_dir);

}  // namespace larkeno::app
