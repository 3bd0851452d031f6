#pragma once

#include "Core/SystemSnapshot.h"

#include <QList>
#include <QWidget>

// The recent fractions the system cards draw as sparklines, oldest first.
struct MonitorHistories {
    QList<double> cpu;
    QList<double> memory;
    QList<double> network;
};

// What a card frame shows under its header. A content is built once with its card and then
// handed new values in place; it never rebuilds itself per refresh. Every hook has an empty
// default, so a content implements only what it shows.
class CardContentView : public QWidget {
    Q_OBJECT
public:
    using QWidget::QWidget;

    // The card's mode (compact in the popover, full on the dashboard) and whether it is small.
    virtual void setCardSize(bool compact, bool small)
    {
        Q_UNUSED(compact);
        Q_UNUSED(small);
    }
    virtual void showSystem(const SystemSnapshot& system) { Q_UNUSED(system); }
    virtual void showHistories(const MonitorHistories& histories) { Q_UNUSED(histories); }
    // The memory ring's clean-up looks: a clean-up running, and the completed look after one.
    virtual void setCleanupLook(bool isCleaning, bool completed)
    {
        Q_UNUSED(isCleaning);
        Q_UNUSED(completed);
    }
};
