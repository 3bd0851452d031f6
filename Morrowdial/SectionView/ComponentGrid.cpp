#include "SectionView/ComponentGrid.h"

#include "SectionView/CardModels.h"
#include "SectionView/MonitorComponentCard.h"

#include "Core/L10n.h"
#include "UI/Appearance.h"
#include "UI/CardSurface.h"
#include "UI/ShadowBleed.h"
#include "UI/OnePalette.h"
#include "UI/SymbolIcon.h"
#include "UI/UiFonts.h"

#include <QEvent>
#include <QFontMetricsF>
#include <QPainter>

#include <algorithm>
#include <cmath>

namespace {

constexpr int kCompactSpacing = 10;
constexpr qreal kFullSpacing = 16;
constexpr qreal kFullMinimumColumn = 230;
constexpr qreal kFullMaximumColumn = 420;

// Black at 0.055, blurred 12 and moved 5 down, under every card.
CardSurfaceStyle shadowStyle(bool compact)
{
    CardSurfaceStyle style;
    style.radius = cardMetrics(compact).cornerRadius;
    style.fill = Qt::transparent;
    style.border = Qt::transparent;
    style.borderWidth = 0;
    style.shadow = QColor(0, 0, 0, int(std::lround(0.055 * 255)));
    style.shadowBlur = 12;
    style.shadowOffsetY = 5;
    return style;
}

} // namespace

namespace ComponentGridModel {

DashboardLayout enabledCards(const DashboardLayout& layout)
{
    DashboardLayout enabled;
    for (const DashboardCardConfig& config : layout)
        if (config.isEnabled)
            enabled.append(config);
    return enabled;
}

QList<CompactRow> compactRows(const DashboardLayout& layout)
{
    QList<CompactRow> rows;
    std::optional<DashboardCardConfig> pending;
    const auto flushPending = [&] {
        if (pending)
            rows.append(CompactRow{{*pending}, true});
        pending.reset();
    };
    for (const DashboardCardConfig& config : enabledCards(layout)) {
        if (config.size == DashboardCardSize::large) {
            flushPending();
            rows.append(CompactRow{{config}, false});
        } else if (!pending) {
            pending = config;
        } else {
            rows.append(CompactRow{{*pending, config}, false});
            pending.reset();
        }
    }
    flushPending();
    return rows;
}

FullColumns fullColumns(qreal availableWidth)
{
    const qreal width = std::isfinite(availableWidth) ? std::max<qreal>(0, availableWidth) : 0;
    const int count = std::max(1, int(std::floor((width + kFullSpacing) / (kFullMinimumColumn + kFullSpacing))));
    const qreal column = (width - (count - 1) * kFullSpacing) / count;
    return FullColumns{count, std::min(std::max<qreal>(0, column), kFullMaximumColumn)};
}

} // namespace ComponentGridModel

EmptyComponentsView::EmptyComponentsView(QWidget* parent)
    : QWidget(parent)
{
}

QSize EmptyComponentsView::sizeHint() const
{
    // 28 of padding around a 24-pixel symbol, a 13-pixel title and a 10-pixel line, 9 apart.
    const int text = int(std::ceil(QFontMetricsF(UiFonts::sans(13, QFont::DemiBold)).height()
                                   + QFontMetricsF(UiFonts::sans(10)).height()));
    return QSize(240, 28 + 24 + 9 + text + 9 + 28);
}

void EmptyComponentsView::paintEvent(QPaintEvent*)
{
    const Appearance appearance = AppearanceManager::shared().current();
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF area = QRectF(rect()).adjusted(28, 28, -28, -28);
    const QFont titleFont = UiFonts::sans(13, QFont::DemiBold);
    const QFont lineFont = UiFonts::sans(10);
    const qreal titleHeight = QFontMetricsF(titleFont).height();
    const qreal lineHeight = QFontMetricsF(lineFont).height();
    const qreal total = 24 + 9 + titleHeight + 9 + lineHeight;
    qreal y = area.center().y() - total / 2;
    SymbolIcon::paint(painter, QRectF(area.center().x() - 12, y, 24, 24), QStringLiteral("square.grid.2x2"), OnePalette::coral());
    y += 24 + 9;
    painter.setFont(titleFont);
    painter.setPen(OnePalette::text().resolve(appearance));
    painter.drawText(QRectF(area.left(), y, area.width(), titleHeight), Qt::AlignHCenter | Qt::TextSingleLine,
                     L10n::string(QStringLiteral("还没有显示组件")));
    y += titleHeight + 9;
    painter.setFont(lineFont);
    painter.setPen(OnePalette::muted().resolve(appearance));
    painter.drawText(QRectF(area.left(), y, area.width(), lineHeight), Qt::AlignHCenter | Qt::TextSingleLine,
                     L10n::string(QStringLiteral("在组件设置中勾选需要的内容")));
}

ComponentGrid::ComponentGrid(bool compact, QWidget* parent)
    : QWidget(parent)
    , m_compact(compact)
    , m_empty(new EmptyComponentsView(this))
{
    QSizePolicy policy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
    // The cards' shadows and the clean-up flash lie around the cards, inside the grid.
    setContentsMargins(ShadowBleed::of(shadowStyle(compact)));
    connect(&AppearanceManager::shared(), &AppearanceManager::changed, this, [this] { update(); });
    relayout();
}

void ComponentGrid::setContentFactory(ContentFactory factory)
{
    m_factory = std::move(factory);
}

void ComponentGrid::setLayout(const DashboardLayout& layout)
{
    m_enabled = ComponentGridModel::enabledCards(layout);
    QHash<MonitorComponentKind, MonitorComponentCard*> kept;
    for (const DashboardCardConfig& config : std::as_const(m_enabled)) {
        if (kept.contains(config.kind))
            continue; // a layout holds each kind once; a repeated kind is shown once
        MonitorComponentCard* card = m_cards.take(config.kind);
        if (card) {
            card->setConfig(config);
        } else {
            CardContentView* content = m_factory ? m_factory(config, m_compact) : nullptr;
            card = new MonitorComponentCard(config, m_compact, content, this);
            card->showSystem(m_system);
            card->showHistories(m_histories);
            card->setPrimaryLimitUsed(m_primaryLimitUsed);
            card->setCleanupState(m_isCleaning, m_cleanupMessage);
            card->setCleanMemoryHandler(m_cleanMemory);
            card->show();
        }
        kept.insert(config.kind, card);
    }
    // Cards whose kind left the layout go; the rest keep their state.
    for (MonitorComponentCard* card : std::as_const(m_cards))
        delete card;
    m_cards = kept;
    DashboardLayout unique;
    for (const DashboardCardConfig& config : std::as_const(m_enabled)) {
        const bool seen = std::any_of(unique.cbegin(), unique.cend(),
                                      [&config](const DashboardCardConfig& c) { return c.kind == config.kind; });
        if (!seen)
            unique.append(config);
    }
    m_enabled = unique;
    relayout();
}

void ComponentGrid::showSystem(const SystemSnapshot& system)
{
    m_system = system;
    for (MonitorComponentCard* card : std::as_const(m_cards))
        card->showSystem(system);
    followContentHeights();
}

void ComponentGrid::showHistories(const MonitorHistories& histories)
{
    m_histories = histories;
    for (MonitorComponentCard* card : std::as_const(m_cards))
        card->showHistories(histories);
    followContentHeights();
}

void ComponentGrid::setPrimaryLimitUsed(std::optional<double> fraction)
{
    m_primaryLimitUsed = fraction;
    for (MonitorComponentCard* card : std::as_const(m_cards))
        card->setPrimaryLimitUsed(fraction);
}

void ComponentGrid::setCleanupState(bool isCleaning, const std::optional<QString>& message)
{
    m_isCleaning = isCleaning;
    m_cleanupMessage = message;
    for (MonitorComponentCard* card : std::as_const(m_cards))
        card->setCleanupState(isCleaning, message);
}

void ComponentGrid::setCleanMemoryHandler(std::function<void()> handler)
{
    m_cleanMemory = std::move(handler);
    for (MonitorComponentCard* card : std::as_const(m_cards))
        card->setCleanMemoryHandler(m_cleanMemory);
}

bool ComponentGrid::event(QEvent* event)
{
    // A card asking for another height (its error line, say) posts this to the grid.
    if (event->type() == QEvent::LayoutRequest)
        followContentHeights();
    return QWidget::event(event);
}

bool ComponentGrid::showsEmptyView() const
{
    return !m_empty->isHidden();
}

QList<MonitorComponentCard*> ComponentGrid::cards() const
{
    QList<MonitorComponentCard*> shown;
    for (const DashboardCardConfig& config : m_enabled)
        shown.append(m_cards.value(config.kind));
    return shown;
}

int ComponentGrid::arrange(int outerWidth, bool apply) const
{
    const QMargins margins = contentsMargins();
    const int width = std::max(0, outerWidth - margins.left() - margins.right());
    const int left0 = margins.left();
    const int top0 = margins.top();
    const int frame = margins.top() + margins.bottom();
    if (m_enabled.isEmpty()) {
        if (apply)
            m_empty->setGeometry(left0, top0, width, m_empty->sizeHint().height());
        return m_empty->sizeHint().height() + frame;
    }
    int y = 0;
    if (m_compact) {
        const QList<ComponentGridModel::CompactRow> rows = ComponentGridModel::compactRows(m_enabled);
        const int half = std::max(0, (width - kCompactSpacing) / 2);
        for (qsizetype r = 0; r < rows.size(); ++r) {
            const ComponentGridModel::CompactRow& row = rows.at(r);
            const bool whole = row.cards.size() == 1 && !row.hasFiller;
            const int cellWidth = whole ? width : half;
            int height = 0;
            for (const DashboardCardConfig& config : row.cards)
                height = std::max(height, m_cards.value(config.kind)->heightForWidth(cellWidth));
            if (apply) {
                int x = left0;
                for (const DashboardCardConfig& config : row.cards) {
                    m_cards.value(config.kind)->setGeometry(x, top0 + y, cellWidth, height);
                    x += cellWidth + kCompactSpacing;
                }
            }
            y += height + (r + 1 < rows.size() ? kCompactSpacing : 0);
        }
        return y + frame;
    }
    const ComponentGridModel::FullColumns columns = ComponentGridModel::fullColumns(width);
    const int cell = int(std::floor(columns.width));
    const int spacing = int(kFullSpacing);
    const int used = columns.count * cell + (columns.count - 1) * spacing;
    const int left = left0 + std::max(0, (width - used) / 2);
    for (qsizetype start = 0; start < m_enabled.size(); start += columns.count) {
        const qsizetype end = std::min<qsizetype>(start + columns.count, m_enabled.size());
        int height = 0;
        for (qsizetype i = start; i < end; ++i)
            height = std::max(height, m_cards.value(m_enabled.at(i).kind)->heightForWidth(cell));
        if (apply) {
            for (qsizetype i = start; i < end; ++i)
                m_cards.value(m_enabled.at(i).kind)->setGeometry(left + int(i - start) * (cell + spacing), top0 + y, cell,
                                                                 height);
        }
        y += height + (end < m_enabled.size() ? spacing : 0);
    }
    return y + frame;
}

void ComponentGrid::followContentHeights()
{
    // New values can change what a card shows (a battery appearing, an error line); the rows
    // follow at once rather than on the next resize.
    const int needed = arrange(width(), false);
    if (needed != m_arrangedHeight)
        relayout();
    else
        arrange(width(), true);
}

void ComponentGrid::relayout()
{
    m_empty->setVisible(m_enabled.isEmpty());
    m_arrangedHeight = arrange(width(), true);
    updateGeometry();
    update();
}

int ComponentGrid::heightForWidth(int width) const
{
    return arrange(width, false);
}

QSize ComponentGrid::sizeHint() const
{
    const QMargins margins = contentsMargins();
    const int width = (m_compact ? 340 : 500) + margins.left() + margins.right();
    return QSize(width, heightForWidth(width));
}

QMargins ComponentGrid::shadowBleed() const
{
    return contentsMargins();
}

void ComponentGrid::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    m_arrangedHeight = arrange(width(), true);
}

void ComponentGrid::paintEvent(QPaintEvent*)
{
    // The cards' shadows lie outside the cards, so the grid paints them under its children.
    QPainter painter(this);
    const CardSurfaceStyle style = shadowStyle(m_compact);
    for (const MonitorComponentCard* card : std::as_const(m_cards)) {
        // A card hidden while its picture moves in (the dashboard's motion) casts no shadow yet.
        if (!card->isHidden())
            CardSurface::paint(painter, QRectF(card->geometry()), style);
    }
}
