#include "SystemVitalsWidgetView.h"

#include "WidgetLanguage.h"
#include "WidgetPalette.h"
#include "WidgetViewModels.h"
#include "WidgetViews.h"

#include <QFontMetricsF>
#include <QPainter>

namespace widget {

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

    const QRectF inner = rect.adjusted(content.padding, content.padding, -content.padding, -content.padding);
    QList<StackItem> items;
    items.append(StackItem::fixed(WidgetHeader::kHeight, [](QPainter& p, const QRectF& r) {
        WidgetHeader{QStringLiteral("Morrowdial"), QStringLiteral("waveform.path.ecg"), WidgetPalette::blue()}.paint(p, r);
    }));
    items.append(StackItem::fixed(WidgetRing::height(), [&content](QPainter& p, const QRectF& r) {
        const qsizetype n = content.rings.size();
        const qreal width = (r.width() - content.ringSpacing * qreal(n - 1)) / qreal(n);
        for (qsizetype i = 0; i < n; ++i) {
            const RingItem& ring = content.rings[i];
            WidgetRing{ring.label, ring.value, ring.tint}.paint(
                p, QRectF(r.left() + qreal(i) * (width + content.ringSpacing), r.top(), width, r.height()));
        }
    }));
    if (content.showsTitleAndNote) {
        items.append(StackItem::space(4));
        items.append(StackItem::fixed(lineHeight(18), [](QPainter& p, const QRectF& r) {
            p.setFont(widgetFont(18, QFont::Bold));
            p.setPen(WidgetPalette::text());
            p.drawText(r, int(Qt::AlignLeft | Qt::AlignVCenter), WidgetLanguage::string(QStringLiteral("系统资源")));
        }));
        items.append(StackItem::fixed(lineHeight(11), [](QPainter& p, const QRectF& r) {
            const QFont font = widgetFont(11);
            p.setFont(font);
            p.setPen(WidgetPalette::secondaryText());
            const QString note = WidgetLanguage::string(QStringLiteral("数据由 Morrowdial 主应用更新。"));
            p.drawText(r, int(Qt::AlignLeft | Qt::AlignVCenter), QFontMetricsF(font).elidedText(note, Qt::ElideRight, r.width()));
        }));
    }
    items.append(StackItem::space(0));
    const QString footer = systemVitalsFooter(snapshot.updatedAt, environment.locale);
    items.append(StackItem::fixed(lineHeight(9), [&footer](QPainter& p, const QRectF& r) {
        const QFont font = widgetFont(9);
        p.setFont(font);
        p.setPen(WidgetPalette::secondaryText());
        p.drawText(r, int(Qt::AlignLeft | Qt::AlignVCenter), QFontMetricsF(font).elidedText(footer, Qt::ElideRight, r.width()));
    }));
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::TextAntialiasing);
    paintVertically(painter, inner, items, content.spacing);
    painter.restore();
}

} // namespace widget
