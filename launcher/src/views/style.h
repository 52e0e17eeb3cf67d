#pragma once
// Lengths and colours as the views write them: rem (multiples of the window's
// root text size) and palette colours with an alpha, as style-sheet texts.
#include "theme.h"
#include "views/kit.h"

#include <QString>

namespace larkeno::app::style {

inline const QString muted = palette::muted.css();
inline const QString text = palette::text.css();
inline const QString surface = palette::surface.css();

// `r` rem in logical pixels.
inline int rem(double r) { return kit::rem(r); }
// A style-sheet colour: `hex` (#rrggbb) with `alpha` in [0, 1].
QString rgba(const QString& hex, double alpha);
inline QString white(double alpha) { return palette::white.with_alpha(static_cast<float>(alpha)).css(); }

}  // namespace larkeno::app::style
