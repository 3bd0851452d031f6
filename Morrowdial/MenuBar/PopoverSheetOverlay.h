#pragma once

#include <QWidget>

class ActiveSessionsSheet;

// The sheet over the popover: a dimmed backdrop that takes every click, with the sheet centred.
// The overlay takes the sheet as its child.
class PopoverSheetOverlay : public QWidget {
public:
    PopoverSheetOverlay(ActiveSessionsSheet* sheet, QWidget* parent);

protected:
    void resizeEvent(QResizeEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    // Clicks beside the sheet go nowhere, as with any sheet.
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    ActiveSessionsSheet* m_sheet;
};
