#include "Core/Clock.h"

#include <QLocale>

const Clock& Clock::system()
{
    static const SystemClock clock;
    return clock;
}

UserCalendar UserCalendar::current()
{
    return UserCalendar{QTimeZone::systemTimeZone(), QLocale::system().firstDayOfWeek()};
}
