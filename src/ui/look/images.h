#pragma once

#include <QIcon>
#include <QPixmap>
#include <QString>

// The program's named images: SVG files embedded under :/images, loaded by name.
namespace Images {
QIcon icon(const QString &name);
// The image drawn at the given size in device-independent pixels, sharp on high-density screens.
QPixmap pixmap(const QString &name, const QSize &size, qreal devicePixelRatio = 1.0);
} // namespace Images
