#include "MenuBar/PopoverContent.h"

#include "MenuBar/MenuBarPopoverHeader.h"
#include "MenuBar/PopoverButtons.h"
#include "MenuBar/PopoverSummaryTiles.h"
#include "SectionView/ComponentGrid.h"
#include "SectionView/QuickAndAgentCardContents.h"

#include "QuickStatus/QuickStatusMonitor.h"
#include "UI/Appearance.h"
#include "UI/ShadowBleed.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QPainter>
#include <QScrollArea>
#include <QVBoxLayout>

#include <algorithm>

namespace {

// The hairline under the header.
class Divider : public QWidget {
public:
    explicit Divider(QWidget* parent) : QWidget(parent) { setFixedHeight(1); }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.fillRect(rect(), PopoverButtonStyles::primary(AppearanceManager::shared().current(), 0.1 * 0.5));
    }
};

// The scroll area asks for its content's height, kept between the popover's bounds. On a screen
// too short for even the lower bound it gives way, and its scroll bar reaches the rest.
class PopoverScrollArea : public QScrollArea {
public:
    explicit PopoverScrollArea(QWidget* parent) : QScrollArea(parent)
    {
        // Tab goes through the tiles and the cards' buttons, which scroll into view; the area
        // itself would be a stop that shows nothing.
        setFocusPolicy(Qt::NoFocus);
        setFrameShape(QFrame::NoFrame);
        setWidgetResizable(true);
        setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
        viewport()->setAutoFillBackground(false);
        setMaximumHeight(PopoverContent::maximumScrollHeight);
    }

    QSize sizeHint() const override
    {
        const int content = widget() ? widget()->heightForWidth(PopoverContent::fixedWidth) : 0;
        return QSize(PopoverContent::fixedWidth,
                     std::clamp(content, PopoverContent::minimumScrollHeight, PopoverContent::maximumScrollHeight));
    }

    QSize minimumSizeHint() const override { return QSize(PopoverContent::fixedWidth, PopoverContent::leastScrollHeight); }
};

} // namespace

PopoverContent::PopoverContent(QuickStatusMonitor& quickStatus, QWidget* parent) : QWidget(parent)
{
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    m_header = new MenuBarPopoverHeader(this);
    column->addWidget(m_header);
    column->addWidget(new Divider(this));

    m_scroll = new PopoverScrollArea(this);
    auto* inner = new QWidget;
    inner->setAutoFillBackground(false);
    auto* stack = new QVBoxLayout(inner);
    stack->setContentsMargins(14, 14, 14, 14);
    stack->setSpacing(13);

    auto* tiles = new QHBoxLayout;
    tiles->setSpacing(10);
    m_codexTile = new PopoverSummaryTile(inner);
    m_activeTile = new PopoverSummaryTile(inner);
    tiles->addWidget(m_codexTile, 1);
    tiles->addWidget(m_activeTile, 1);
    stack->addLayout(tiles);

    m_grid = new ComponentGrid(true, inner);
    QuickStatusMonitor* monitor = &quickStatus;
    m_grid->setContentFactory([monitor](const DashboardCardConfig& config, bool compact) {
        return makeQuickAndAgentCardContent(config, compact, *monitor);
    });
    ShadowBleed::addWidget(stack, m_grid, m_grid->shadowBleed());
    stack->addStretch(1);
    m_scroll->setWidget(inner);
    // The popover's height follows the content: whenever it lays out anew, ask again.
    inner->installEventFilter(this);
    column->addWidget(m_scroll, 1);
}

bool PopoverContent::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::LayoutRequest && watched == m_scroll->widget())
        m_scroll->updateGeometry();
    return QWidget::eventFilter(watched, event);
}
