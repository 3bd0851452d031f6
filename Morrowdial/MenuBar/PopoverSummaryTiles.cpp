#include "MenuBar/PopoverSummaryTiles.h"

#include "MenuBar/PopoverButtons.h"

#include "Core/L10n.h"
#include "Core/MetricFormatter.h"
#include "UI/KeyboardFocus.h"
#include "UI/OnePalette.h"
#include "UI/SymbolIcon.h"
#include "UI/UiFonts.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QPainterPath>
#include <QTextLayout>

#include <cmath>

namespace PopoverSummaryTiles {

QList<CodexQuotaWindow> codexQuotaWindows(const AgentUsageSnapshot& agents)
{
    QList<CodexQuotaWindow> windows;
    if (agents.primaryLimitUsed && std::isfinite(*agents.primaryLimitUsed))
        windows.append({QStringLiteral("5 小时"), *agents.primaryLimitUsed, agents.primaryResetAt});
    if (agents.weeklyLimitUsed && std::isfinite(*agents.weeklyLimitUsed))
        windows.append({QStringLiteral("一周"), *agents.weeklyLimitUsed, agents.weeklyResetAt});
    return windows;
}

QString windowValue(const CodexQuotaWindow& window, const QDateTime& entryDate)
{
    const std::optional<double> used = AgentUsageSnapshot::limitUsedAt(window.used, window.resetAt, entryDate);
    return used ? MetricFormatter::percent(*used) : QStringLiteral("—");
}

int windowValuePixelSize(int windowCount)
{
    return windowCount == 1 ? 27 : 19;
}

QString codexQuotaDetailKey(const CodexState& state, const QList<CodexQuotaWindow>& windows, const QDateTime& now)
{
    if (!state.tokenMonitoringEnabled || !state.codexMonitoringEnabled)
        return QStringLiteral("启用 Codex 查看额度");
    if (!state.codexFolderConnected)
        return QStringLiteral("连接 Codex 查看额度");
    if (windows.isEmpty())
        return QStringLiteral("日志暂未提供额度");
    for (const CodexQuotaWindow& window : windows)
        if (!window.resetAt.isValid() || window.resetAt > now)
            return QStringLiteral("Codex 已用 · 查看详情");
    return QStringLiteral("等待新的额度记录");
}

QString activeTaskCount(const AgentUsageSnapshot& agents, const QDateTime& entryDate)
{
    return QString::number(agents.activeSessions(entryDate).size());
}

Tile codexTile(const AgentUsageSnapshot& agents, const CodexState& state, const QDateTime& entryDate, const QDateTime& now)
{
    const QList<CodexQuotaWindow> windows = codexQuotaWindows(agents);
    Tile tile;
    tile.title = L10n::string(QStringLiteral("Codex 额度"));
    tile.detail = L10n::string(codexQuotaDetailKey(state, windows, now));
    tile.symbol = QStringLiteral("gauge.with.dots.needle.50percent");
    tile.tint = OnePalette::coral();
    if (windows.isEmpty()) {
        tile.single = QStringLiteral("—");
        return tile;
    }
    for (const CodexQuotaWindow& window : windows)
        tile.rows.append({L10n::string(window.title), windowValue(window, entryDate)});
    tile.valuePixelSize = windowValuePixelSize(int(windows.size()));
    return tile;
}

Tile activeTasksTile(const AgentUsageSnapshot& agents, const QDateTime& entryDate)
{
    Tile tile;
    tile.title = L10n::string(QStringLiteral("活跃任务"));
    tile.detail = L10n::string(QStringLiteral("最近 5 分钟的会话"));
    tile.symbol = QStringLiteral("bolt.fill");
    tile.tint = OnePalette::blue();
    tile.single = activeTaskCount(agents, entryDate);
    return tile;
}

} // namespace PopoverSummaryTiles

namespace {

constexpr int padding = 13;
constexpr qreal tileRadius = 17;
constexpr int lineSpacing = 8;
constexpr int rowSpacing = 5;
constexpr int minimumTileHeight = 92;
constexpr int maximumDetailLines = 2;

QFont headingFont()
{
    return UiFonts::sans(10, QFont::Medium);
}
QFont rowLabelFont()
{
    return UiFonts::sans(10, QFont::Medium);
}
QFont valueFont(int pixelSize)
{
    return UiFonts::figures(pixelSize, QFont::Bold);
}
QFont detailFont()
{
    return UiFonts::sans(9);
}

// The detail's lines at `width`: at most two, the second elided when text is left over.
QStringList detailLines(const QString& text, const QFont& font, qreal width)
{
    QStringList lines;
    if (text.isEmpty() || width <= 0)
        return lines;
    QTextLayout layout(text, font);
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    layout.beginLayout();
    for (;;) {
        QTextLine line = layout.createLine();
        if (!line.isValid())
            break;
        line.setLineWidth(width);
        if (lines.size() == maximumDetailLines - 1) {
            const QString rest = text.mid(line.textStart());
            lines.append(QFontMetricsF(font).elidedText(rest, Qt::ElideRight, width));
            break;
        }
        lines.append(text.mid(line.textStart(), line.textLength()));
    }
    layout.endLayout();
    return lines;
}

} // namespace

PopoverSummaryTile::PopoverSummaryTile(QWidget* parent) : QAbstractButton(parent)
{
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::TabFocus);
    KeyboardFocus::addRing(this, tileRadius);
    // As tall as its content at least, and as tall as the row when the tile beside it is taller.
    QSizePolicy policy(QSizePolicy::Expanding, QSizePolicy::Minimum);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
}

void PopoverSummaryTile::setTile(const PopoverSummaryTiles::Tile& tile)
{
    const bool reshaped = tile.rows.size() != m_tile.rows.size() || tile.valuePixelSize != m_tile.valuePixelSize
        || tile.detail != m_tile.detail;
    m_tile = tile;
    setAccessibleName(tile.title);
    if (reshaped)
        updateGeometry();
    update();
}

int PopoverSummaryTile::contentHeight() const
{
    if (m_tile.rows.isEmpty())
        return qCeil(QFontMetricsF(valueFont(m_tile.valuePixelSize)).height());
    const qreal row = std::max(QFontMetricsF(rowLabelFont()).height(), QFontMetricsF(valueFont(m_tile.valuePixelSize)).height());
    return qCeil(row * m_tile.rows.size() + rowSpacing * (m_tile.rows.size() - 1));
}

int PopoverSummaryTile::detailHeight(int innerWidth) const
{
    const int lines = int(detailLines(m_tile.detail, detailFont(), innerWidth).size());
    return qCeil(QFontMetricsF(detailFont()).lineSpacing() * lines);
}

int PopoverSummaryTile::naturalHeight(int width) const
{
    const int inner = std::max(0, width - 2 * padding);
    const int heading = qCeil(QFontMetricsF(headingFont()).height());
    return padding + heading + lineSpacing + contentHeight() + lineSpacing + detailHeight(inner) + padding;
}

int PopoverSummaryTile::heightForWidth(int width) const
{
    return std::max(minimumTileHeight, naturalHeight(width));
}

QSize PopoverSummaryTile::sizeHint() const
{
    return QSize(188, heightForWidth(188));
}

QSize PopoverSummaryTile::minimumSizeHint() const
{
    return QSize(92, heightForWidth(92));
}

QRectF PopoverSummaryTile::headingRect() const
{
    // The content starts at the top padding however tall the tile is, so that the titles of tiles
    // of one row line up when one tile needs more height than the other.
    const QRectF inner = QRectF(rect()).adjusted(padding, padding, -padding, -padding);
    return QRectF(inner.left(), inner.top(), inner.width(), QFontMetricsF(headingFont()).height());
}

bool PopoverSummaryTile::hitButton(const QPoint& pos) const
{
    QPainterPath shape;
    shape.addRoundedRect(QRectF(rect()), tileRadius, tileRadius);
    return shape.contains(QPointF(pos) + QPointF(0.5, 0.5));
}

void PopoverSummaryTile::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::TextAntialiasing);
    const QRectF box(rect());
    PopoverButtonStyles::applySummaryPress(painter, box, isDown());

    const Appearance appearance = AppearanceManager::shared().current();
    const QColor text = OnePalette::text().resolve(appearance);
    const QColor muted = OnePalette::muted().resolve(appearance);

    QPainterPath shape;
    shape.addRoundedRect(box, tileRadius, tileRadius);
    QColor wash = m_tile.tint;
    wash.setAlphaF(0.085f);
    painter.fillPath(shape, wash);

    const QRectF inner = box.adjusted(padding, padding, -padding, -padding);
    const QRectF headingLine = headingRect();
    qreal y = headingLine.top();

    // Heading: symbol, title, a flexible gap of at least 2, chevron; spacing 6.
    const QFont heading = headingFont();
    const QFontMetricsF headingMetrics(heading);
    const qreal headingHeight = headingLine.height();
    const qreal symbolSide = 12;
    const qreal chevronSide = 9;
    SymbolIcon::paint(painter, QRectF(inner.left(), y + (headingHeight - symbolSide) / 2, symbolSide, symbolSide),
                      m_tile.symbol, m_tile.tint);
    const qreal titleLeft = inner.left() + symbolSide + 6;
    const qreal titleRight = inner.right() - chevronSide - 6 - 2;
    painter.setFont(heading);
    painter.setPen(muted);
    painter.drawText(QRectF(titleLeft, y, std::max<qreal>(0, titleRight - titleLeft), headingHeight),
                     Qt::AlignLeft | Qt::AlignVCenter,
                     headingMetrics.elidedText(m_tile.title, Qt::ElideRight, std::max<qreal>(0, titleRight - titleLeft)));
    SymbolIcon::paint(painter, QRectF(inner.right() - chevronSide, y + (headingHeight - chevronSide) / 2, chevronSide, chevronSide),
                      QStringLiteral("chevron.right"), muted);
    y += headingHeight + lineSpacing;

    // The figures.
    const QFont value = valueFont(m_tile.valuePixelSize);
    const QFontMetricsF valueMetrics(value);
    if (m_tile.rows.isEmpty()) {
        painter.setFont(value);
        painter.setPen(text);
        painter.drawText(QRectF(inner.left(), y, inner.width(), valueMetrics.height()), Qt::AlignLeft | Qt::AlignVCenter,
                         valueMetrics.elidedText(m_tile.single, Qt::ElideRight, inner.width()));
        y += valueMetrics.height();
    } else {
        const QFont label = rowLabelFont();
        const QFontMetricsF labelMetrics(label);
        const qreal rowHeight = std::max(labelMetrics.height(), valueMetrics.height());
        for (qsizetype i = 0; i < m_tile.rows.size(); ++i) {
            const PopoverSummaryTiles::QuotaRow& row = m_tile.rows.at(i);
            const qreal valueWidth = valueMetrics.horizontalAdvance(row.value);
            const QRectF rowRect(inner.left(), y, inner.width(), rowHeight);
            painter.setFont(value);
            painter.setPen(text);
            painter.drawText(rowRect, Qt::AlignRight | Qt::AlignVCenter, row.value);
            // The label keeps at least 4 from the value.
            const qreal labelWidth = std::max<qreal>(0, inner.width() - valueWidth - 4);
            painter.setFont(label);
            painter.setPen(muted);
            painter.drawText(QRectF(inner.left(), y, labelWidth, rowHeight), Qt::AlignLeft | Qt::AlignVCenter,
                             labelMetrics.elidedText(row.label, Qt::ElideRight, labelWidth));
            y += rowHeight + (i + 1 < m_tile.rows.size() ? rowSpacing : 0);
        }
    }
    y += lineSpacing;

    // The detail, at most two lines.
    const QFont detail = detailFont();
    const QFontMetricsF detailMetrics(detail);
    painter.setFont(detail);
    painter.setPen(muted);
    for (const QString& line : detailLines(m_tile.detail, detail, inner.width())) {
        painter.drawText(QRectF(inner.left(), y, inner.width(), detailMetrics.height()), Qt::AlignLeft | Qt::AlignVCenter, line);
        y += detailMetrics.lineSpacing();
    }
}
