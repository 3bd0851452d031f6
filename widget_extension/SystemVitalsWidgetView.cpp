#include "SystemVitalsWidgetView.h"

#include "WidgetLanguage.h"
#include "WidgetPalette.h"
#include "WidgetViewModels.h"
#include "WidgetViews.h"

#include <QFontMetricsF>
#include <QPainter>

namespace widget {

SystemVitalsLayout SystemVitalsWidgetView::layout(const SystemVitalsContent& content, const QRectF& rect)
{
    const QRectF inner = rect.adjusted(content.padding, content.padding, -content.padding, -content.padding);
    QList<StackItem> items{StackItem::fixed(WidgetHeader::kHeight, {}), StackItem::fixed(WidgetRing::height(), {})};
    if (content.showsTitleAndNote)
        items << StackItem::space(4) << StackItem::fixed(lineHeight(18), {}) << StackItem::fixed(lineHeight(11), {});
    items << StackItem::space(0) << StackItem::fixed(lineHeight(9), {});
    const QList<QRectF> rects = layoutVertically(inner, items, content.spacing);
    SystemVitalsLayout l{rects[0], rects[1], std::nullopt, std::nullopt, rects.constLast()};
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

    const qsizetype n = content.rings.size();
    const qreal width = (l.rings.width() - content.ringSpacing * qreal(n - 1)) / qreal(n);
    for (qsizetype i = 0; i < n; ++i) {
        const RingItem& ring = content.rings[i];
        WidgetRing{ring.label, ring.value, ring.tint}.paint(
            painter, QRectF(l.rings.left() + qreal(i) * (width + content.ringSpacing), l.rings.top(), width, l.rings.height()));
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
