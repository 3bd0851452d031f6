#pragma once

#include <QWidget>

class ComponentGrid;
class MenuBarPopoverHeader;
class PopoverSummaryTile;
class QScrollArea;
class QuickStatusMonitor;

// The popover's widgets: the header, a hairline, and in a scroll area the two summary tiles over
// the compact card grid. It shows nothing by itself; the popover hands it values. The width is
// fixed and the scroll area asks for its content's height between the bounds below; where the
// screen is shorter it can shrink to the least height and scroll.
class PopoverContent : public QWidget {
public:
    static constexpr int fixedWidth = 414;
    static constexpr int minimumScrollHeight = 420;
    static constexpr int maximumScrollHeight = 590;
    static constexpr int leastScrollHeight = 120;

    PopoverContent(QuickStatusMonitor& quickStatus, QWidget* parent);

    MenuBarPopoverHeader* header() const { return m_header; }
    PopoverSummaryTile* codexTile() const { return m_codexTile; }
    PopoverSummaryTile* activeTasksTile() const { return m_activeTile; }
    ComponentGrid* grid() const { return m_grid; }
    QScrollArea* scrollArea() const { return m_scroll; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    MenuBarPopoverHeader* m_header = nullptr;
    QScrollArea* m_scroll = nullptr;
    PopoverSummaryTile* m_codexTile = nullptr;
    PopoverSummaryTile* m_activeTile = nullptr;
    ComponentGrid* m_grid = nullptr;
};
