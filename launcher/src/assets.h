#pragma once
// The source every image and icon path of the views resolves through: the
// launcher's own embedded files first (two logos, six social icons), then the
// widget kit's icon set. Both live in the program's Qt resources, so bytes
// are handed out in place, without a copy or a file access.
#include "error.h"

#include <QByteArray>
#include <QImage>
#include <QString>
#include <QStringList>
#include <optional>
#include <vector>

namespace larkeno::app {

class Assets {
public:
    // The bytes of the file at `path` ("/" or "\" as separator, exact
    // case); nothing for the empty path; otherwise the error
    // `could not find asset at path "<path>"`.
    static Result<std::optional<QByteArray>> load(const QString& path);
    // Every path that starts with `prefix`: the embedded files in byte
    // order, then the kit's icons in the set's own order.
    static QStringList list(const QString& prefix);
};

// A PNG file's picture, decoded by Qt's own PNG reader; a null image when the
// bytes are no PNG. Qt, when asked for a format, first loads every image
// plugin to ask it: this reader loads none.
QImage decode_png(const QByteArray& bytes);
// The same for an embedded file (":/..." or an asset path's bytes).
QImage read_png(const QString& resource);

// The widget kit's built-in icon set: "icons/<name>.svg".
namespace kit_icons {

// The icon's bytes, by the same path rules as `Assets::load`.
std::optional<QByteArray> load(const QString& path);
// Every path of the set, in byte order.
const QStringList& paths();

}  // namespace kit_icons

// An icon as drawn from its SVG file when the program was built, at each
// pixel size the views ask for on screens scaled 100 % to 200 %. Only the
// coverage (alpha) means anything: the caller paints it in its colour.
class IconRasters {
public:
    // The rasters of "icons/<name>.svg" ("globe", "social/x"); null when
    // there is no such icon.
    static const IconRasters* find(const QString& name);
    // The icon as a side × side image: the raster of that size, else the
    // nearest larger one (the largest when none is) scaled smoothly.
    QImage image(int side) const;

private:
    QString dir_;             // ":/icon-rasters/<name>/"
    std::vector<int> sides_;  // ascending
    friend struct IconRasterIndex;
};

}  // namespace larkeno::app
