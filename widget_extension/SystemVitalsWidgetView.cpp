#include "SystemVitalsWidgetView.h"

#include "WidgetLanguage.h"
#include "WidgetPalette.h"
#include "WidgetViewModels.h"
#include "WidgetViews.h"

#include <QFontMetricsF>
#include <QPainter>

#include <algorithm>
#include <cmath>

namespace widget {

SystemVitalsLayout SystemVitalsWidgetView::layout(const SystemVitalsContent& content, const QRectF& rect)
{
    const QRectF inner = rect.adjusted(content.padding, content.padding, -content.padding, -content.padding);
    const qsizetype n = content.rings.size();
    // Rows of two in the large family, else one row of all.
    const qsizetype perRow = content.showsTitleAndNote ? 2 : std::max<qsizetype>(n, 1);
    const qsizetype rows = std::max<qsizetype>(1, (n + perRow - 1) / perRow);
    const qreal cellWidth = (inner.width() - content.ringSpacing * qreal(perRow - 1)) / qreal(perRow);
    qreal gauge = WidgetRing::kGauge;
    if (content.showsTitleAndNote) {
        // The height the other children and all spacings leave, with both spaces at their least.
        const qreal others = WidgetHeader::kHeight + 4 + lineHeight(18) + lineHeight(11) + 0 + lineHeight(9) + 6 * content.spacing;
        const qreal rowHeight = (inner.height() - others - content.ringSpacing * qreal(rows - 1)) / qreal(rows);
        gauge = std::clamp(std::floor(std::min(rowHeight - WidgetRing::height(0), cellWidth)), WidgetRing::kGauge, kLargestGauge);
    }
    const qreal ringsHeight = WidgetRing::height(gauge) * qreal(rows) + content.ringSpacing * qreal(rows - 1);

    QList<StackItem> items{StackItem::fixed(WidgetHeader::kHeight, {}), StackItem::fixed(ringsHeight, {})};
    if (content.showsTitleAndNote)
        items << StackItem::space(4) << StackItem::fixed(lineHeight(18), {}) << StackItem::fixed(lineHeight(11), {});
    items << StackItem::space(0) << StackItem::fixed(lineHeight(9), {});
    const QList<QRectF> rects = layoutVertically(inner, items, content.spacing);
    SystemVitalsLayout l{rects[0], rects[1], {}, gauge, std::nullopt, std::nullopt, rects.constLast()};
    for (qsizetype i = 0; i < n; ++i) {
        const qsizetype row = i / perRow;
        const qsizetype inRow = std::min(perRow, n - row * perRow);
        // A row short of rings is centred.
        const qreal rowLeft = l.rings.left() + (l.rings.width() - (cellWidth * qreal(inRow) + content.ringSpacing * qreal(inRow - 1))) / 2;
        l.ringCells.append(QRectF(rowLeft + qreal(i % perRow) * (cellWidth + content.ringSpacing),
            l.rings.top() + qreal(row) * (WidgetRing::height(gauge) + content.ringSpacing), cellWidth, WidgetRing::height(gauge)));
    }
    if (content.showsTitleAndNote) {
        l.title = rects[3];
        l.note = rects[4];
    }
    return l;
}

void SystemVitalsWidgetView::paint(QPainter& painter, const QRectF& rect) const
{
    const MonitorWidgetSnapshot& snapshot = entry.snapshot;
    const SystemVitalsContent content = systemVitalsContent(snapshot, environment.family);
    if (content.showsEmptyState) {
        WidgetEmptyState{QStringLiteral("waveform.path.ecg"), QStringLiteral("打开 Morrowdial"),
            QStringLiteral("启动应用后显示系统数据")}
            .paint(painter, rect);
        return;
    }

    const SystemVitalsLayout l = layout(content, rect);
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::TextAntialiasing);
    WidgetHeader{QStringLiteral("Morrowdial"), QStringLiteral("waveform.path.ecg"), WidgetPalette::blue()}.paint(painter, l.header);

    for (qsizetype i = 0; i < content.rings.size() && i < l.ringCells.size(); ++i) {
        const RingItem& ring = content.rings[i];
        WidgetRing{ring.label, ring.value, ring.tint, l.gauge}.paint(painter, l.ringCells[i]);
    }

    const auto drawLine = [&painter](const QRectF& r, const QString& text, const QFont& font, const QColor& colour) {
        painter.setFont(font);
        painter.setPen(colour);
        painter.drawText(r, int(Qt::AlignLeft | Qt::AlignVCenter), QFontMetricsF(font).elidedText(text, Qt::ElideRight, r.width()));
    };
    if (l.title && l.note) {
        drawLine(*l.title, WidgetLanguage::string(QStringLiteral("系统资源")), widgetFont(18, QFont::Bold), WidgetPalette::text());
        drawLine(*l.note, WidgetLanguage::string(QStringLiteral("数据由 Morrowdial 主应用更新。")), widgetFont(11),
            WidgetPalette::secondaryText());
    }
    drawLine(l.footer, systemVitalsFooter(snapshot.updatedAt, environment.locale), widgetFont(9), WidgetPalette::secondaryText());
    painter.restore();
}

} // namespace widget
