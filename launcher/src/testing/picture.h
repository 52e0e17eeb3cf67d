#pragma once
// A picture for fixtures that stand in for downloaded images: a diagonal
// gradient whose colours follow `seed`, so that neighbouring pictures differ.
#include <QColor>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>

namespace larkeno::app::testing {

inline QImage gradient_picture(int width, int height, int seed) {
    QImage image(width, height, QImage::Format_ARGB32_Premultiplied);
    QPainter painter(&image);
    QLinearGradient gradient(0, 0, width, height);
    gradient.setColorAt(0, QColor::fromHsv((seed * 47) % 360, 200, 180));
    gradient.setColorAt(1, QColor::fromHsv((seed * 47 + 120) % 360, 160, 60));
    painter.fillRect(image.rect(), gradient);
    return image;
}

}  // namespace larkeno::app::testing
