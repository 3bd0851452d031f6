#pragma once

#include "WidgetFamily.h"
#include "WidgetPlacements.h"

#include <QList>
#include <QObject>
#include <QPointer>
#include <QRect>
#include <QTimer>

namespace widget {

class DesktopWidgetWindow;
class TimelineHost;
class WidgetGallery;

// The placed widgets: one window per placement, kept in the program's placements file and on the
// screens' available areas (the primary screen's first).
class WidgetDesktop : public QObject {
    Q_OBJECT
public:
    WidgetDesktop(TimelineHost& host, QString placementsPath, QList<QRect> availableAreas, QObject* parent = nullptr);
    ~WidgetDesktop() override;

    // Shows the stored widgets, each moved onto a screen if it is off every one; on the first
    // start (no placements file) places a small system-vitals and a small agent-tokens widget
    // and stores them.
    void start();

    QList<DesktopWidgetWindow*> windows() const { return m_windows; }
    QList<WidgetPlacement> placements() const;
    WidgetGallery* gallery() const;

public Q_SLOTS:
    void showGallery();
    void addWidget(const QString& kind, widget::WidgetFamily family);
    void removeWidget(const QString& id);
    // Writes the placements file at once.
    void saveNow();
    // The screens changed: every widget that is no longer on one moves onto one.
    void setAvailableAreas(const QList<QRect>& areas);

Q_SIGNALS:
    void lastWidgetRemoved();

private:
    void createWindow(const WidgetPlacement& placement);
    QPoint freePosition(WidgetFamily family) const;
    QRect primaryArea() const;
    // True when a widget had to move.
    bool keepOnScreen();

    TimelineHost& m_host;
    const QString m_path;
    QList<QRect> m_areas;
    QList<DesktopWidgetWindow*> m_windows;
    QPointer<WidgetGallery> m_gallery;
    QTimer m_saveTimer;
};

} // namespace widget
