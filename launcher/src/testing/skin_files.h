#pragma once
// Skin PNG files built for tests.
#include "skin.h"

#include <QBuffer>
#include <QImage>
#include <string>

namespace larkeno::app::testing {

// A PNG of `width` × `height` opaque pixels of one colour.
inline std::string skin_png(int width = 64, int height = 64, QColor color = QColor(200, 40, 40)) {
    QImage image(width, height, QImage::Format_RGBA8888);
    image.fill(color);
    QByteArray out;
    QBuffer buffer(&out);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return out.toStdString();
}

// The canvas pixel (x, y) of a body preview drawn at scale 20.
inline QColor preview_pixel(const QImage& preview, int x, int y) { return preview.pixelColor(x * 20, y * 20); }

}  // namespace larkeno::app::testing
