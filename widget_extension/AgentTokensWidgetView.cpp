#include "AgentTokensWidgetView.h"

#include "WidgetLanguage.h"
#include "WidgetPalette.h"
#include "WidgetViewModels.h"
#include "WidgetViews.h"

#include <QFontMetricsF>
#include <QPainter>

#include <cmath>

namespace widget {

namespace {

constexpr qreal kSmallFigure = 30;
constexpr qreal kMinimumScale = 0.7;
constexpr qreal kSpacing = 12;

void drawText(QPainter& p, const QRectF& r, const QString& text, const QFont& font, const QColor& colour,
    Qt::Alignment alignment)
{
    p.setFont(font);
    p.setPen(colour);
    p.drawText(r, int(alignment | Qt::AlignVCenter | Qt::TextSingleLine),
        QFontMetricsF(font).elidedText(text, Qt::ElideRight, r.width()));
}

} // namespace

qreal AgentTokensWidgetView::fittedFigureSize(const QString& text, qreal width, qreal height)
{
    qreal size = kSmallFigure;
    const qreal natural = QFontMetricsF(widgetFont(kSmallFigure, QFont::Bold)).horizontalAdvance(text);
    if (natural > width && natural > 0)
        size = kSmallFigure * width / natural;
    if (lineHeight(size) > height)
        size = height / 1.2;
    return qBound(kSmallFigure * kMinimumScale, std::floor(size), kSmallFigure);
}

void AgentTokensWidgetView::paint(QPainter& painter, const QRectF& rect) const
{
    const AgentTokensContent content = agentTokensContent(entry.snapshot, environment.family);
    if (content.showsEmptyState) {
        WidgetEmptyState{QStringLiteral("sparkles"), QStringLiteral("打开 Morrowdial"),
            QStringLiteral("启动应用后汇总 Agent Token")}
            .paint(painter, rect);
        return;
    }

    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::TextAntialiasing);
    const QRectF inner = rect.adjusted(content.inset, content.inset, -content.inset, -content.inset);
    QList<StackItem> items;
    items.append(StackItem::fixed(WidgetHeader::kHeight, [](QPainter& p, const QRectF& r) {
        WidgetHeader{QStringLiteral("Agent Token"), QStringLiteral("sparkles"), WidgetPalette::coral()}.paint(p, r);
    }));
    const QString todayCaption = WidgetLanguage::string(QStringLiteral("今日 Token"));

    if (content.compact) {
        const LimitBarItem bar = content.bars.value(0);
        const qreal captionHeight = lineHeight(10);
        // Six children, five spacings; the two spaces may close up completely.
        const qreal fixedOthers = WidgetHeader::kHeight + captionHeight + LimitBar::height() + 5 * kSpacing;
        const qreal figureSize = fittedFigureSize(content.todayText, inner.width(), inner.height() - fixedOthers);
        items.append(StackItem::space(0));
        items.append(StackItem::fixed(lineHeight(figureSize), [&](QPainter& p, const QRectF& r) {
            drawText(p, r, content.todayText, widgetFont(figureSize, QFont::Bold), WidgetPalette::text(), Qt::AlignLeft);
        }));
        items.append(StackItem::fixed(captionHeight, [&](QPainter& p, const QRectF& r) {
            drawText(p, r, todayCaption, widgetFont(10, QFont::Medium), WidgetPalette::coralText(), Qt::AlignLeft);
        }));
        items.append(StackItem::space(0));
        items.append(StackItem::fixed(LimitBar::height(), [&bar](QPainter& p, const QRectF& r) {
            LimitBar{bar.title, bar.value}.paint(p, r);
        }));
        // The children draw from this block's locals: lay out before they go.
        paintVertically(painter, inner, items, kSpacing);
    } else {
        const qreal todayHeight = lineHeight(31) + 2 + lineHeight(10);
        const qreal weekHeight = lineHeight(18) + 2 + lineHeight(10);
        const qreal rowHeight = qMax(todayHeight, weekHeight);
        items.append(StackItem::fixed(rowHeight, [&](QPainter& p, const QRectF& r) {
            const QString weekCaption = WidgetLanguage::string(QStringLiteral("本周"));
            const QFont weekFont = widgetFont(18, QFont::DemiBold);
            const QString weekText = content.weekText.value_or(QString());
            const qreal weekWidth = qMax(QFontMetricsF(weekFont).horizontalAdvance(weekText),
                QFontMetricsF(widgetFont(10)).horizontalAdvance(weekCaption));
            // The left figure is never shrunk; the right column keeps its own width.
            const qreal leftWidth = qMax<qreal>(0, r.width() - weekWidth - 8);
            qreal y = r.top() + (r.height() - todayHeight) / 2;
            drawText(p, QRectF(r.left(), y, leftWidth, lineHeight(31)), content.todayText, widgetFont(31, QFont::Bold),
                WidgetPalette::text(), Qt::AlignLeft);
            y += lineHeight(31) + 2;
            drawText(p, QRectF(r.left(), y, leftWidth, lineHeight(10)), todayCaption, widgetFont(10),
                WidgetPalette::secondaryText(), Qt::AlignLeft);
            y = r.top() + (r.height() - weekHeight) / 2;
            const QRectF right(r.right() - weekWidth, y, weekWidth, weekHeight);
            drawText(p, QRectF(right.left(), y, weekWidth, lineHeight(18)), weekText, weekFont, WidgetPalette::text(),
                Qt::AlignRight);
            y += lineHeight(18) + 2;
            drawText(p, QRectF(right.left(), y, weekWidth, lineHeight(10)), weekCaption, widgetFont(10),
                WidgetPalette::secondaryText(), Qt::AlignRight);
        }));
        items.append(StackItem::fixed(LimitBar::height(), [&content](QPainter& p, const QRectF& r) {
            const qreal gap = 16;
            const qreal width = (r.width() - gap) / 2;
            for (qsizetype i = 0; i < content.bars.size() && i < 2; ++i) {
                const LimitBarItem& bar = content.bars[i];
                LimitBar{bar.title, bar.value}.paint(p, QRectF(r.left() + qreal(i) * (width + gap), r.top(), width, r.height()));
            }
        }));
        paintVertically(painter, inner, items, kSpacing);
    }
    painter.restore();
}

} // namespace widget
