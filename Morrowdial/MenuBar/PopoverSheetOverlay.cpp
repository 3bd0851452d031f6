#include "MenuBar/PopoverSheetOverlay.h"

#include "MenuBar/ActiveSessionsSheet.h"
#include "MenuBar/PopoverButtons.h"

#include "UI/Appearance.h"

#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>

PopoverSheetOverlay::PopoverSheetOverlay(ActiveSessionsSheet* sheet, QWidget* parent) : QWidget(parent), m_sheet(sheet)
{
    sheet->setParent(this);
}

void PopoverSheetOverlay::resizeEvent(QResizeEvent*)
{
    m_sheet->move((width() - m_sheet->width()) / 2, std::max(0, (height() - m_sheet->height()) / 2));
}

void PopoverSheetOverlay::paintEvent(QPaintEvent*)
{
    const Appearance appearance = AppearanceManager::shared().current();
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.fillRect(rect(), QColor(0, 0, 0, appearance == Appearance::Dark ? 110 : 60));
    // A soft edge so the sheet stands off the dimmed popover.
    const QRectF sheet = QRectF(m_sheet->geometry()).adjusted(-1, -1, 1, 1);
    QPainterPath edge;
    edge.addRoundedRect(sheet, 13, 13);
    painter.fillPath(edge, PopoverButtonStyles::primary(appearance, 0.12));
}

void PopoverSheetOverlay::mousePressEvent(QMouseEvent* event)
{
    event->accept();
}

void PopoverSheetOverlay::mouseReleaseEvent(QMouseEvent* event)
{
    event->accept();
}
