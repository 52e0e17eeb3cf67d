#pragma once
// The launcher palette, applied to the whole application.
class QApplication;

namespace larkeno::app {

void apply_theme(QApplication& app);

}  // namespace larkeno::app
