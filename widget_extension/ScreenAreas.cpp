#include "ScreenAreas.h"

#include <QGuiApplication>
#include <QScreen>

namespace widget {

ScreenAreas::ScreenAreas(QObject* parent)
    : QObject(parent)
{
    for (QScreen* screen : QGuiApplication::screens())
        watch(screen);
    connect(qGuiApp, &QGuiApplication::screenAdded, this, [this](QScreen* screen) {
        watch(screen);
        report();
    });
    // Sent while the screen is still listed: report once it is gone.
    connect(qGuiApp, &QGuiApplication::screenRemoved, this, &ScreenAreas::report, Qt::QueuedConnection);
    connect(qGuiApp, &QGuiApplication::primaryScreenChanged, this, &ScreenAreas::report);
}

QList<QRect> ScreenAreas::current()
{
    QList<QRect> areas;
    if (QScreen* primary = QGuiApplication::primaryScreen())
        areas.append(primary->availableGeometry());
    for (QScreen* screen : QGuiApplication::screens()) {
        if (screen != QGuiApplication::primaryScreen())
            areas.append(screen->availableGeometry());
    }
    return areas;
}

void ScreenAreas::watch(QScreen* screen)
{
    connect(screen, &QScreen::availableGeometryChanged, this, &ScreenAreas::report);
}

void ScreenAreas::report()
{
    Q_EMIT changed(current());
}

} // namespace widget
