#pragma once

#include "Core/SystemSnapshot.h"

#include <QString>
#include <QWidget>

class PanelIconButton;
class PanelMenuButton;

// The popover's header row: the mascot, the product name over a live CPU and memory line, the
// refresh button and the "more" menu button.
class MenuBarPopoverHeader : public QWidget {
    Q_OBJECT
public:
    explicit MenuBarPopoverHeader(QWidget* parent = nullptr);

    // "CPU 12% · 内存 48%", looked up, from the latest sample.
    static QString statusLine(const SystemSnapshot& system);

    void showSystem(const SystemSnapshot& system);
    QString shownStatusLine() const { return m_status; }

    PanelIconButton* refreshButton() const { return m_refresh; }
    PanelMenuButton* moreButton() const { return m_more; }

private:
    class Titles;

    Titles* m_titles;
    QString m_status;
    PanelIconButton* m_refresh;
    PanelMenuButton* m_more;
};
