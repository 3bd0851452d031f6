#include "DesktopWidgetWindow.h"

#include "TimelineHost.h"
#include "WidgetLanguage.h"

#include <QContextMenuEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QWindow>

namespace widget {

DesktopWidgetWindow::DesktopWidgetWindow(const WidgetPlacement& placement, const WidgetConfiguration& configuration,
    const TimelineHost& host, QWidget* parent)
    : QWidget(parent, Qt::Window | Qt::FramelessWindowHint | Qt::WindowStaysOnBottomHint | Qt::NoDropShadowWindowHint)
    , m_placement(placement)
    , m_configuration(configuration)
    , m_host(host)
{
    setAttribute(Qt::WA_DeleteOnClose, false);
    setWindowTitle(configuration.displayName());
    const QSize size = WidgetFamilies::size(placement.family);
    setFixedSize(size);
    move(placement.position);
    // Corners cut without a compositor; with one the image's transparent corners match.
    QPainterPath shape;
    shape.addRoundedRect(QRectF(QPointF(0, 0), QSizeF(size)), kWidgetCornerRadius, kWidgetCornerRadius);
    setMask(QRegion(shape.toFillPolygon().toPolygon()));
    refresh();
}

void DesktopWidgetWindow::refresh()
{
    setWindowTitle(m_configuration.displayName());
    m_image = m_configuration.render(m_host.currentEntry(), m_placement.family, devicePixelRatioF());
    update();
}

void DesktopWidgetWindow::place(const QPoint& position)
{
    m_placement.position = position;
    move(position);
}

void DesktopWidgetWindow::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.drawImage(QPointF(0, 0), m_image);
}

void DesktopWidgetWindow::mousePressEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton)
        return QWidget::mousePressEvent(event);
    // The window manager moves the window where it can; otherwise it follows the mouse here.
    if (windowHandle() && windowHandle()->startSystemMove())
        return;
    m_dragging = true;
    m_dragOffset = event->globalPosition().toPoint() - frameGeometry().topLeft();
}

void DesktopWidgetWindow::mouseMoveEvent(QMouseEvent* event)
{
    if (m_dragging)
        move(event->globalPosition().toPoint() - m_dragOffset);
}

void DesktopWidgetWindow::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton)
        m_dragging = false;
}

void DesktopWidgetWindow::contextMenuEvent(QContextMenuEvent* event)
{
    QMenu menu(this);
    QAction* add = menu.addAction(WidgetLanguage::string(QStringLiteral("添加小组件…")));
    QAction* remove = menu.addAction(WidgetLanguage::string(QStringLiteral("移除小组件")));
    QAction* chosen = menu.exec(event->globalPos());
    if (chosen == add)
        Q_EMIT addRequested();
    else if (chosen == remove)
        Q_EMIT removeRequested(m_placement.id);
}

void DesktopWidgetWindow::moveEvent(QMoveEvent* event)
{
    QWidget::moveEvent(event);
    if (m_placement.position == pos())
        return;
    m_placement.position = pos();
    Q_EMIT moved(m_placement.id, m_placement.position);
}

} // namespace widget
