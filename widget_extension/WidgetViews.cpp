#include "WidgetViews.h"

#include "WidgetLanguage.h"
#include "WidgetPalette.h"
#include "WidgetViewModels.h"

#include <QFontMetricsF>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <QSvgRenderer>

#include <algorithm>
#include <cmath>

namespace widget {

namespace {

void drawLine(QPainter& painter, const QRectF& rect, const QString& text, const QFont& font, const QColor& colour,
    Qt::Alignment alignment)
{
    painter.save();
    painter.setFont(font);
    painter.setPen(colour);
    const QString shown = QFontMetricsF(font).elidedText(text, Qt::ElideRight, rect.width());
    painter.drawText(rect, int(alignment | Qt::AlignVCenter | Qt::TextSingleLine), shown);
    painter.restore();
}

} // namespace

namespace {

// Quotes, dashes and middle dots take the form of the first family that has them, and the CJK
// face draws them full-width: right in Chinese text, wrong in English.
const QStringList& latinFirst()
{
    static const QStringList families{QStringLiteral("Noto Sans"), QStringLiteral("DejaVu Sans"),
                                      QStringLiteral("Noto Sans CJK SC")};
    return families;
}

bool english()
{
    return WidgetLanguage::table() == WidgetLanguage::Table::English;
}

} // namespace

QFont widgetFont(qreal pixelSize, QFont::Weight weight)
{
    QFont font = QGuiApplication::font();
    if (english())
        font.setFamilies(latinFirst());
    else
        font.setFamilies({font.family(), QStringLiteral("Noto Sans CJK SC")});
    font.setPixelSize(qMax(1, qRound(pixelSize)));
    font.setWeight(weight);
    return font;
}

QFont interfaceFont(qreal pixelSize, QFont::Weight weight)
{
    QFont font = QGuiApplication::font();
    font.setFamilies(english() ? latinFirst()
                               : QStringList{QStringLiteral("Noto Sans CJK SC"), QStringLiteral("Noto Sans"),
                                             QStringLiteral("DejaVu Sans")});
    font.setPixelSize(qMax(1, qRound(pixelSize)));
    font.setWeight(weight);
    return font;
}

qreal lineHeight(qreal pixelSize)
{
    return std::round(pixelSize * 1.2);
}

void paintSymbol(QPainter& painter, const QRectF& box, const QString& name, const QColor& tint)
{
    QSvgRenderer renderer(QStringLiteral(":/widgets_symbols/%1.svg").arg(name));
    if (!renderer.isValid() || box.isEmpty())
        return;
    const qreal ratio = painter.device() ? painter.device()->devicePixelRatioF() : 1.0;
    QImage image((box.size() * ratio).toSize(), QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    {
        QPainter p(&image);
        p.setRenderHint(QPainter::Antialiasing);
        renderer.render(&p);
        p.setCompositionMode(QPainter::CompositionMode_SourceIn);
        p.fillRect(image.rect(), tint);
    }
    image.setDevicePixelRatio(ratio);
    painter.drawImage(box.topLeft(), image);
}

QList<QRectF> layoutVertically(const QRectF& rect, const QList<StackItem>& items, qreal spacing)
{
    QList<qreal> heights;
    QList<qsizetype> open;
    qreal left = rect.height() - spacing * qreal(qMax<qsizetype>(0, items.size() - 1));
    for (qsizetype i = 0; i < items.size(); ++i) {
        heights.append(items[i].height);
        if (items[i].flexible)
            open.append(i);
        else
            left -= items[i].height;
    }
    // A space whose minimum is above an equal share keeps its minimum; the others share the rest.
    while (!open.isEmpty()) {
        const qreal share = left / qreal(open.size());
        const auto above = std::find_if(open.begin(), open.end(), [&](qsizetype i) { return items[i].height > share; });
        if (above == open.end()) {
            for (const qsizetype i : std::as_const(open))
                heights[i] = share;
            break;
        }
        left -= items[*above].height;
        open.erase(above);
    }
    qreal total = spacing * qreal(qMax<qsizetype>(0, items.size() - 1));
    for (const qreal h : std::as_const(heights))
        total += h;
    QList<QRectF> rects;
    qreal y = rect.top() + (rect.height() - total) / 2;
    for (qsizetype i = 0; i < items.size(); ++i) {
        rects.append(QRectF(rect.left(), y, rect.width(), heights[i]));
        y += heights[i] + spacing;
    }
    return rects;
}

void paintVertically(QPainter& painter, const QRectF& rect, const QList<StackItem>& items, qreal spacing)
{
    const QList<QRectF> rects = layoutVertically(rect, items, spacing);
    for (qsizetype i = 0; i < items.size(); ++i) {
        if (items[i].paint)
            items[i].paint(painter, rects[i]);
    }
}

void WidgetHeader::paint(QPainter& painter, const QRectF& rect) const
{
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF tile(rect.left(), rect.top() + (rect.height() - kHeight) / 2, kHeight, kHeight);
    QColor tileColour = tint;
    tileColour.setAlphaF(0.13f);
    painter.setPen(Qt::NoPen);
    painter.setBrush(tileColour);
    painter.drawRoundedRect(tile, 8, 8);
    // An 11-pixel symbol font draws its glyph in a box of about 13 pixels.
    const qreal glyph = 13;
    paintSymbol(painter, QRectF(tile.center() - QPointF(glyph / 2, glyph / 2), QSizeF(glyph, glyph)), symbol, tint);
    const qreal x = tile.right() + 7;
    drawLine(painter, QRectF(x, tile.top(), qMax<qreal>(0, rect.right() - x), kHeight),
        WidgetLanguage::string(title), widgetFont(11, QFont::DemiBold), WidgetPalette::text(), Qt::AlignLeft);
    painter.restore();
}

qreal WidgetRing::height(qreal gauge)
{
    return gauge + 6 + lineHeight(9);
}

void WidgetRing::paint(QPainter& painter, const QRectF& rect) const
{
    const GaugeModel model = ringModel(value);
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    const qreal scale = this->gauge / kGauge;
    const qreal lineWidth = kLineWidth * scale;
    const QRectF gauge(rect.center().x() - this->gauge / 2, rect.top(), this->gauge, this->gauge);

    QColor trackColour = tint;
    trackColour.setAlphaF(0.13f);
    painter.setBrush(Qt::NoBrush);
    painter.setPen(QPen(trackColour, lineWidth, Qt::SolidLine, Qt::FlatCap));
    painter.drawEllipse(gauge);
    if (model.fill > 0) {
        painter.setPen(QPen(tint, lineWidth, Qt::SolidLine, Qt::RoundCap));
        if (model.fill >= 1) {
            painter.drawEllipse(gauge);
        } else {
            // From 12 o'clock, clockwise: Qt counts angles anticlockwise in 1/16 degrees.
            painter.drawArc(gauge, 90 * 16, -qRound(model.fill * 360 * 16));
            if (qRound(model.fill * 360 * 16) == 0) {
                // Too short for an arc: the round cap alone marks the start.
                painter.drawPoint(QPointF(gauge.center().x(), gauge.top()));
            }
        }
    }
    drawLine(painter, gauge, model.text, widgetFont(std::round(13 * scale), QFont::Bold), WidgetPalette::text(), Qt::AlignHCenter);
    drawLine(painter, QRectF(rect.left(), gauge.bottom() + 6, rect.width(), lineHeight(9)),
        WidgetLanguage::string(label), widgetFont(9, QFont::Medium), WidgetPalette::secondaryText(), Qt::AlignHCenter);
    painter.restore();
}

qreal LimitBar::height()
{
    return lineHeight(9) + 4 + kBarHeight;
}

void LimitBar::paint(QPainter& painter, const QRectF& rect) const
{
    const GaugeModel model = limitBarModel(value);
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    const qreal captionHeight = lineHeight(9);
    const QFont valueFont = widgetFont(9, QFont::DemiBold);
    const qreal valueWidth = QFontMetricsF(valueFont).horizontalAdvance(model.text);
    drawLine(painter, QRectF(rect.left(), rect.top(), qMax<qreal>(0, rect.width() - valueWidth - 8), captionHeight),
        WidgetLanguage::string(title), widgetFont(9), WidgetPalette::secondaryText(), Qt::AlignLeft);
    drawLine(painter, QRectF(rect.left(), rect.top(), rect.width(), captionHeight), model.text, valueFont,
        WidgetPalette::text(), Qt::AlignRight);

    const QRectF bar(rect.left(), rect.top() + captionHeight + 4, rect.width(), kBarHeight);
    QColor track = WidgetPalette::primary();
    track.setAlphaF(0.07f);
    painter.setPen(Qt::NoPen);
    painter.setBrush(track);
    painter.drawRoundedRect(bar, kBarHeight / 2, kBarHeight / 2);
    if (model.fill > 0) {
        const QRectF fill(bar.left(), bar.top(), bar.width() * model.fill, kBarHeight);
        const qreal radius = qMin(fill.width(), fill.height()) / 2;
        painter.setBrush(WidgetPalette::coral());
        painter.drawRoundedRect(fill, radius, radius);
    }
    painter.restore();
}

void WidgetEmptyState::paint(QPainter& painter, const QRectF& widgetRect) const
{
    const QRectF frame = widgetRect.adjusted(kInset, kInset, -kInset, -kInset);
    if (frame.isEmpty())
        return;
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    const QFont detailFont = widgetFont(9);
    const QString detailText = WidgetLanguage::string(detail);
    const QRectF detailBounds = QFontMetricsF(detailFont).boundingRect(
        QRectF(0, 0, frame.width(), 1000), int(Qt::AlignHCenter | Qt::TextWordWrap), detailText);
    const qreal symbolSize = 24;
    const qreal symbolBox = lineHeight(24);
    const qreal titleHeight = lineHeight(13);
    const qreal total = symbolBox + 9 + titleHeight + 9 + detailBounds.height();
    qreal y = frame.top() + (frame.height() - total) / 2;

    paintSymbol(painter, QRectF(frame.center().x() - symbolSize / 2, y + (symbolBox - symbolSize) / 2, symbolSize, symbolSize),
        symbol, WidgetPalette::coral());
    y += symbolBox + 9;
    drawLine(painter, QRectF(frame.left(), y, frame.width(), titleHeight), WidgetLanguage::string(title),
        widgetFont(13, QFont::DemiBold), WidgetPalette::text(), Qt::AlignHCenter);
    y += titleHeight + 9;
    painter.setFont(detailFont);
    painter.setPen(WidgetPalette::secondaryText());
    painter.drawText(QRectF(frame.left(), y, frame.width(), detailBounds.height()),
        int(Qt::AlignHCenter | Qt::AlignTop | Qt::TextWordWrap), detailText);
    painter.restore();
}

} // namespace widget
