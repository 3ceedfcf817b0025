/*
 * Turns an image's name into its embedded SVG, either as an icon or drawn into a pixmap.
 */
#include "ui/look/images.h"

#include <QFile>
#include <QPainter>
#include <QSvgRenderer>

namespace {
QString pathFor(const QString &name)
{
    return QStringLiteral(":/images/%1.svg").arg(name);
}
} // namespace

namespace Images {

QIcon icon(const QString &name)
{
    return QIcon(pathFor(name));
}

QPixmap pixmap(const QString &name, const QSize &size, qreal devicePixelRatio)
{
    // Sized in real pixels: 24 by 24 at a ratio of 1.5 gives 36 by 36.
    QPixmap pm(size * devicePixelRatio);
    // A new pixmap's content is undefined; an image that cannot be loaded thus stays fully
    // transparent.
    pm.fill(Qt::transparent);
    QSvgRenderer renderer(pathFor(name));
    if (renderer.isValid()) {
        QPainter p(&pm);
        renderer.render(&p);
    }
    // Set after drawing, so the painter above works in real pixels.
    pm.setDevicePixelRatio(devicePixelRatio);
    return pm;
}

} // namespace Images
