#pragma once

#include <QDate>
#include <QDateTime>
#include <QLocale>
#include <QTimeZone>

namespace widget {

// Where local days and weeks begin, as the main program counts them.
struct WidgetCalendar {
    QTimeZone timeZone = QTimeZone::utc();
    Qt::DayOfWeek firstWeekday = Qt::Monday;

    // The first day of the week that holds `day`.
    QDate weekStart(QDate day) const { return day.addDays(-((day.dayOfWeek() - int(firstWeekday) + 7) % 7)); }
};

// The wall clock and the local calendar, injected so that the timeline schedule can be tested.
class WidgetClock {
public:
    virtual ~WidgetClock() = default;
    virtual QDateTime now() const = 0;
    virtual WidgetCalendar calendar() const = 0;
};

class SystemWidgetClock final : public WidgetClock {
public:
    QDateTime now() const override { return QDateTime::currentDateTimeUtc(); }
    // Read anew each time, so a change of the system's zone shows at the next timeline. The week
    // starts on the system locale's first weekday, whatever the interface language.
    WidgetCalendar calendar() const override { return {QTimeZone::systemTimeZone(), QLocale::system().firstDayOfWeek()}; }
};

} // namespace widget
