#pragma once
// Lengths and colours as the views write them: rem (multiples of the window's
// root text size) and palette colours with an alpha, turned into pixels and
// style-sheet colour texts.
#include <QString>

namespace larkeno::app::style {

inline const QString muted = QStringLiteral("#9f9fa9");
inline const QString text = QStringLiteral("#fafafa");
inline const QString surface = QStringLiteral("#18181b");

// `r` rem in logical pixels.
int rem(double r);
// A style-sheet colour: `hex` (#rrggbb) with `alpha` in [0, 1].
QString rgba(const QString& hex, double alpha);
inline QString white(double alpha) { return rgba(QStringLiteral("#ffffff"), alpha); }

}  // namespace larkeno::app::style
