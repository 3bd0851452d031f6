#pragma once

#include <QDateTime>
#include <QTimeZone>

#include <chrono>
#include <cstdint>

// The wall clock, the monotonic clock and the user's calendar, injected wherever a result
// depends on them.
class Clock {
public:
    virtual ~Clock() = default;
    // The present time (UTC).
    virtual QDateTime now() const = 0;
    // A clock that never goes backwards, for rates and intervals.
    virtual std::chrono::nanoseconds monotonic() const = 0;

    // The process-wide system clock.
    static const Clock& system();
};

class SystemClock final : public Clock {
public:
    QDateTime now() const override { return QDateTime::currentDateTimeUtc(); }
    std::chrono::nanoseconds monotonic() const override
    {
        return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch());
    }
};

// A clock that only moves when told to; for tests and benchmarks.
class ManualClock final : public Clock {
public:
    explicit ManualClock(QDateTime now = QDateTime::fromSecsSinceEpoch(1'765'000'000, Qt::UTC))
        : m_now(std::move(now))
    {
    }
    QDateTime now() const override { return m_now; }
    std::chrono::nanoseconds monotonic() const override { return m_monotonic; }

    void setNow(const QDateTime& now) { m_now = now; }
    // Moves both clocks forward.
    void advance(std::chrono::milliseconds step)
    {
        m_now = m_now.addMSecs(step.count());
        m_monotonic += step;
    }
    void advanceMonotonic(std::chrono::nanoseconds step) { m_monotonic += step; }

private:
    QDateTime m_now;
    std::chrono::nanoseconds m_monotonic{std::chrono::seconds(1000)};
};

// The user's calendar: time zone and first weekday, taken once by whoever needs them.
struct UserCalendar {
    QTimeZone timeZone = QTimeZone::systemTimeZone();
    Qt::DayOfWeek firstWeekday = Qt::Monday;

    // The first day of the week that holds `day`.
    QDate weekStart(QDate day) const { return day.addDays(-((day.dayOfWeek() - int(firstWeekday) + 7) % 7)); }

    // The system's time zone and the first weekday of the system locale.
    static UserCalendar current();
};
