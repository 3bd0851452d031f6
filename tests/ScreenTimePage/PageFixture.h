#pragma once

#include "ScreenTimeMonitor/Page/ScreenTimePageState.h"

#include <QDateTime>
#include <QTimeZone>

// A page state over spans, a clock and a calendar that the test sets by hand.
struct StateRig {
    QTimeZone zone = QTimeZone(QByteArrayLiteral("Europe/Berlin"));
    ActivityInstant now = at(QDate(2026, 3, 10), QTime(15, 0));
    QList<ActivitySpan> spans;

    ActivityInstant at(QDate date, QTime time) const
    {
        return double(QDateTime(date, time, zone).toMSecsSinceEpoch()) / 1000.0 - kActivityEpochOffset;
    }

    ScreenTimePageState::Environment environment()
    {
        ScreenTimePageState::Environment env;
        env.clock = [this] { return now; };
        env.calendar = [this] { return UserCalendar{zone, Qt::Monday}; };
        env.spans = [this] { return spans; };
        return env;
    }
};

inline ActivityApp app(const char* id, const char* name = nullptr)
{
    return ActivityApp{QString::fromUtf8(id), QString::fromUtf8(name ? name : id)};
}
