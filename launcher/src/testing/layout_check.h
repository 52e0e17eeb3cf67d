#pragma once
// Measures a window's widgets as the user sees them: text that does not fit
// the place it was given, a line edit's text outside the middle of its field,
// widgets of one layout drawn over each other, widgets cut off by a parent
// that is not a scrolling page, a page that scrolls past its last row, a
// shown empty row that doubles a column's gap, text drawn over a picture,
// and a wrapped text narrower than the column it is alone on.
#include <QWidget>
#include <string>
#include <vector>

namespace larkeno::app::testing {

// One description per fault found among the shown widgets below `root`.
// Labels that cut their text on purpose (the property "elides", or
// "maxLines" for a text clamped to a number of lines) are left out.
std::vector<std::string> layout_faults(QWidget* root);

}  // namespace larkeno::app::testing
