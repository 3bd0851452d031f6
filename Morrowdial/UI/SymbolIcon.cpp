#include "UI/SymbolIcon.h"

#include <QCache>
#include <QFile>
#include <QPainter>
#include <QSvgRenderer>

#include <cmath>

namespace {

QString resourcePath(const QString& name)
{
    return QStringLiteral(":/symbols/") + name + QStringLiteral(".svg");
}

// Symbols are redrawn on every refresh tick; keep the tinted pixmaps.
QCache<QString, QPixmap>& pixmapCache()
{
    static QCache<QString, QPixmap> cache(512);
    return cache;
}

} // namespace

namespace SymbolIcon {

bool exists(const QString& name)
{
    return !name.isEmpty() && !name.contains(QLatin1Char('/')) && QFile::exists(resourcePath(name));
}

QPixmap pixmap(const QString& name, const QColor& tint, int logicalSize, qreal devicePixelRatio)
{
    if (!exists(name) || logicalSize <= 0)
        return QPixmap();
    const qreal ratio = devicePixelRatio > 0 && std::isfinite(devicePixelRatio) ? devicePixelRatio : 1.0;
    const QString key = name + QLatin1Char('|') + tint.name(QColor::HexArgb) + QLatin1Char('|')
        + QString::number(logicalSize) + QLatin1Char('|') + QString::number(ratio);
    if (QPixmap* cached = pixmapCache().object(key))
        return *cached;

    const int side = std::max(1, int(std::lround(logicalSize * ratio)));
    QImage image(side, side, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    {
        QSvgRenderer renderer(resourcePath(name));
        QPainter painter(&image);
        painter.setRenderHint(QPainter::Antialiasing);
        renderer.render(&painter, QRectF(0, 0, side, side));
        // The set is drawn in one colour; replace it by the tint, keeping coverage.
        painter.setCompositionMode(QPainter::CompositionMode_SourceIn);
        painter.fillRect(image.rect(), tint);
    }
    QPixmap result = QPixmap::fromImage(image);
    result.setDevicePixelRatio(ratio);
    pixmapCache().insert(key, new QPixmap(result));
    return result;
}

bool paint(QPainter& painter, const QRectF& rect, const QString& name, const QColor& tint)
{
    const qreal side = std::min(rect.width(), rect.height());
    if (!(side > 0))
        return false;
    const qreal ratio = painter.device() ? painter.device()->devicePixelRatioF() : 1.0;
    const QPixmap image = pixmap(name, tint, int(std::ceil(side)), ratio);
    if (image.isNull())
        return false;
    const QRectF target(rect.center().x() - side / 2, rect.center().y() - side / 2, side, side);
    painter.drawPixmap(target, image, QRectF(image.rect()));
    return true;
}

} // namespace SymbolIcon
