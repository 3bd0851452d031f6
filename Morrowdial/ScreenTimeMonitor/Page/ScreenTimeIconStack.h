#pragma once

#include "ScreenTimeMonitor/ActivityRecorder.h"

#include <QIcon>
#include <QList>
#include <QStringList>
#include <QWidget>

#include <optional>

// Application icons side by side, each `size` square, overlapping by `overlap`. The icons are
// looked up when the applications are set (a look-up may ask the window system), never while
// painting; setting the same applications again picks up icons found since. An application
// without an icon shows a tile with its `initials` (one per application, in order), else its
// name's own.
class ScreenTimeIconStack : public QWidget {
    Q_OBJECT
public:
    ScreenTimeIconStack(int size, int overlap, QWidget* parent = nullptr);
    void setApps(const QList<ActivityApp>& apps, const QStringList& initials = {});
    const QList<ActivityApp>& apps() const { return m_apps; }
    // The letters each application's tile shows when it has no icon.
    QStringList initials() const;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    int m_size;
    int m_overlap;
    QList<ActivityApp> m_apps;
    QStringList m_initials;
    QList<std::optional<QIcon>> m_icons;
};
