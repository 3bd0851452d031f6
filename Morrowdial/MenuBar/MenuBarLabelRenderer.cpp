#include "MenuBar/MenuBarLabelRenderer.h"

#include "Core/MetricFormatter.h"
#include "UI/SymbolIcon.h"
#include "UI/UiFonts.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QStringList>

#include <algorithm>
#include <cmath>

namespace {

const QFont& stripFont()
{
    static const QFont font = UiFonts::figures(11, QFont::Medium);
    return font;
}

qreal validRatio(qreal ratio)
{
    return ratio > 0 && std::isfinite(ratio) ? ratio : 1.0;
}

QImage transparentImage(QSizeF logical, qreal ratio)
{
    const int width = std::max(1, int(std::lround(logical.width() * ratio)));
    const int height = std::max(1, int(std::lround(logical.height() * ratio)));
    QImage image(width, height, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    return image;
}

// The largest pixel size at which `text` fits a square of `side` pixels, with its glyph bounds.
QFont fittedFont(const QString& text, int side, QRectF& bounds)
{
    const int reference = 100;
    const QRectF measured = QFontMetricsF(UiFonts::figures(reference, QFont::Medium)).tightBoundingRect(text);
    int pixelSize = side;
    if (measured.width() > 0 && measured.height() > 0)
        pixelSize = int(reference * std::min(side / measured.width(), side / measured.height())) + 1;
    // Hinting and rounding make glyph bounds grow unevenly with the size; step down until it fits.
    for (; pixelSize > 1; --pixelSize) {
        const QFont font = UiFonts::figures(pixelSize, QFont::Medium);
        bounds = QFontMetricsF(font).tightBoundingRect(text);
        if (bounds.width() <= side && bounds.height() <= side)
            return font;
    }
    const QFont font = UiFonts::figures(1, QFont::Medium);
    bounds = QFontMetricsF(font).tightBoundingRect(text);
    return font;
}

} // namespace

namespace MenuBarLabelRenderer {

Layout layout(const QList<MenuBarLabelEntry>& entries)
{
    const QFontMetricsF metrics(stripFont());
    struct Measured {
        bool hasSymbol;
        double textWidth;
        double textHeight;
    };
    QList<Measured> measured;
    double height = 0;
    double width = 0;
    for (qsizetype i = 0; i < entries.size(); ++i) {
        const MenuBarLabelEntry& entry = entries[i];
        Measured m{SymbolIcon::exists(entry.symbol), metrics.horizontalAdvance(entry.value), metrics.height()};
        if (m.hasSymbol) {
            height = std::max(height, symbolSide);
            width += symbolSide + symbolGap;
        }
        height = std::max(height, m.textHeight);
        width += m.textWidth;
        if (i > 0)
            width += entryGap;
        measured.append(m);
    }

    Layout result;
    result.size = QSizeF(std::ceil(width), std::ceil(height));
    const double stripHeight = result.size.height();
    double x = 0;
    for (qsizetype i = 0; i < measured.size(); ++i) {
        const Measured& m = measured[i];
        if (i > 0)
            x += entryGap;
        Layout::Item item;
        if (m.hasSymbol) {
            item.symbol = QRectF(x, (stripHeight - symbolSide) * 0.5, symbolSide, symbolSide);
            x += symbolSide + symbolGap;
        }
        item.text = QRectF(x, (stripHeight - m.textHeight) * 0.5, m.textWidth, m.textHeight);
        x += m.textWidth;
        result.items.append(item);
    }
    return result;
}

QImage image(const QList<MenuBarLabelEntry>& entries, const QColor& foreground, qreal devicePixelRatio)
{
    if (entries.isEmpty())
        return QImage();
    const qreal ratio = validRatio(devicePixelRatio);
    const Layout strip = layout(entries);
    QImage result = transparentImage(strip.size, ratio);
    result.setDevicePixelRatio(ratio);
    {
        QPainter painter(&result);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setRenderHint(QPainter::TextAntialiasing);
        painter.setFont(stripFont());
        painter.setPen(foreground);
        const qreal ascent = QFontMetricsF(stripFont()).ascent();
        for (qsizetype i = 0; i < entries.size(); ++i) {
            const Layout::Item& item = strip.items[i];
            if (item.symbol)
                SymbolIcon::paint(painter, *item.symbol, entries[i].symbol, foreground);
            painter.drawText(QPointF(item.text.x(), item.text.y() + ascent), entries[i].value);
        }
    }
    return result;
}

QImage trayImage(const QList<MenuBarLabelEntry>& entries, double logicalSize, const QColor& foreground,
                 qreal devicePixelRatio)
{
    if (entries.isEmpty() || !std::isfinite(logicalSize) || !(logicalSize > 0))
        return QImage();
    const qreal ratio = validRatio(devicePixelRatio);
    // Fitted in device pixels so the digits use every pixel the tray gives within the margin.
    QImage result = transparentImage(QSizeF(logicalSize, logicalSize), ratio);
    // A little room on every side: a tray packs icons edge to edge, and digits touching the edge
    // read as part of the neighbour.
    const int full = std::min(result.width(), result.height());
    const int inset = int(std::lround(full * 0.08));
    const int side = std::max(1, full - 2 * inset);
    const MenuBarLabelEntry& first = entries.first();
    {
        QPainter painter(&result);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setRenderHint(QPainter::TextAntialiasing);
        if (first.value.isEmpty()) {
            const QString name = SymbolIcon::exists(first.symbol) ? first.symbol : QStringLiteral("waveform.path.ecg");
            SymbolIcon::paint(painter, QRectF(inset, inset, side, side), name, foreground);
        } else {
            QRectF bounds;
            painter.setFont(fittedFont(first.value, side, bounds));
            painter.setPen(foreground);
            const QPointF origin(inset + (side - bounds.width()) * 0.5 - bounds.left(),
                                 inset + (side - bounds.height()) * 0.5 - bounds.top());
            painter.drawText(origin, first.value);
        }
    }
    result.setDevicePixelRatio(ratio);
    return result;
}

QString tooltip(const QString& description, const QList<MenuBarLabelEntry>& entries)
{
    if (entries.isEmpty())
        return description;
    QStringList pairs;
    pairs.reserve(entries.size());
    for (const MenuBarLabelEntry& entry : entries)
        pairs.append(entry.title.isEmpty() ? entry.value : entry.title + QLatin1Char(' ') + entry.value);
    return description + QLatin1Char('\n') + pairs.join(QStringLiteral(" · "));
}

QList<MenuBarLabelEntry> entries(const QList<MonitorComponentKind>& kinds, const SystemSnapshot& system,
                                 const AgentUsageSnapshot& agents)
{
    QList<MenuBarLabelEntry> result;
    for (const MonitorComponentKind kind : kinds) {
        switch (kind) {
        case MonitorComponentKind::cpu:
            result.append({QStringLiteral("cpu"), MetricFormatter::percent(system.cpuUsage), menuBarTitle(kind)});
            break;
        case MonitorComponentKind::memory:
            result.append(
                {QStringLiteral("memorychip"), MetricFormatter::percent(system.memoryUsage), menuBarTitle(kind)});
            break;
        case MonitorComponentKind::battery:
            if (system.batteryLevel) {
                result.append({batterySymbol(*system.batteryLevel, system.batteryIsCharging),
                               MetricFormatter::percent(*system.batteryLevel), menuBarTitle(kind)});
            }
            break;
        case MonitorComponentKind::agentTokens:
            result.append({QStringLiteral("sparkles"), MetricFormatter::tokens(agents.todayMetrics.totalTokens),
                           menuBarTitle(kind)});
            break;
        default:
            break;
        }
    }
    return result;
}

QString batterySymbol(double level, bool charging)
{
    // A non-finite level shows as 0% beside the symbol; the symbol agrees.
    const double l = std::isfinite(level) ? level : 0.0;
    if (charging && l >= 0.995)
        return QStringLiteral("battery.100.bolt");
    if (l < 0.125)
        return QStringLiteral("battery.0");
    if (l < 0.375)
        return QStringLiteral("battery.25");
    if (l < 0.625)
        return QStringLiteral("battery.50");
    if (l < 0.875)
        return QStringLiteral("battery.75");
    return QStringLiteral("battery.100");
}

} // namespace MenuBarLabelRenderer
