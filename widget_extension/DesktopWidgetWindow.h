#pragma once

#include "WidgetBundle.h"
#include "WidgetPlacements.h"

#include <QImage>
#include <QPoint>
#include <QWidget>

namespace widget {

class TimelineHost;

// One placed widget: a frameless window kept below other windows, dragged with the mouse,
// drawing the host's current entry. Its context menu adds a widget or removes this one.
class DesktopWidgetWindow : public QWidget {
    Q_OBJECT
public:
    DesktopWidgetWindow(const WidgetPlacement& placement, const WidgetConfiguration& configuration,
        const TimelineHost& host, QWidget* parent = nullptr);

    const WidgetPlacement& placement() const { return m_placement; }
    // The image on screen, redrawn for every new timeline.
    const QImage& image() const { return m_image; }

    // Moves the window and its placement at once, without waiting for the window system.
    void place(const QPoint& position);

public Q_SLOTS:
    void refresh();

Q_SIGNALS:
    void addRequested();
    void removeRequested(const QString& id);
    void moved(const QString& id, const QPoint& position);

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void moveEvent(QMoveEvent* event) override;

private:
    WidgetPlacement m_placement;
    WidgetConfiguration m_configuration;
    const TimelineHost& m_host;
    QImage m_image;
    bool m_dragging = false;
    QPoint m_dragOffset;
};

} // namespace widget
