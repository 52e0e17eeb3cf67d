#include "views/style.h"

#include <QColor>
#include <cmath>

namespace larkeno::app::style {

QString rgba(const QString& hex, double alpha) {
    const QColor c(hex);
    // Qt style sheets take the alpha as 0-255.
    return QStringLiteral("rgba(%1, %2, %3, %4)")
        .arg(c.red())
        .arg(c.green())
        .arg(c.blue())
        .arg(static_cast<int>(std::lround(alpha * 255)));
}

}  // namespace larkeno::app::style
