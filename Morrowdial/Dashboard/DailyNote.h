#pragma once

#include "Core/Clock.h"

#include <QDateTime>
#include <QList>
#include <QLocale>
#include <QString>

// The day's verse on the overview's welcome banner: one of twelve built-in entries picked by the
// day of the year, so the same day of the year shows the same entry. Nothing is stored or random.
struct DailyNote {
    struct Entry {
        QString text;
        QString source;
    };

    QString text;
    QString source;
    QString dateText;

    // The twelve (verse, source) pairs as Chinese source texts, in the order the days walk them.
    static const QList<Entry>& entries();
    // The entry index for a day of the year (1 for the first day).
    static int entryIndex(int dayOfYear);
    // The note for now in the user's calendar and the chosen interface language.
    static DailyNote today();
    // The note for `moment` counted in `calendar`'s time zone; the date in `locale`.
    static DailyNote at(const QDateTime& moment, const UserCalendar& calendar, const QLocale& locale);
};
