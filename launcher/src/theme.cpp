#include "theme.h"

#include <QApplication>

namespace larkeno::app {

void apply_theme(QApplication&) {}

}  // namespace larkeno::app
