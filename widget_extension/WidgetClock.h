#pragma once

#include <QDateTime>
#include <QTimeZone>

namespace widget {

// The wall clock and the local time zone, injected so that the timeline schedule can be tested.
class WidgetClock {
public:
    virtual ~WidgetClock() = default;
    virtual QDateTime now() const = 0;
    // Where the local day begins and ends.
    virtual QTimeZone timeZone() const = 0;
};

class SystemWidgetClock final : public WidgetClock {
public:
    QDateTime now() const override { return QDateTime::currentDateTimeUtc(); }
    // Read anew each time, so a change of the system's zone shows at the next timeline.
    QTimeZone timeZone() const override { return QTimeZone::systemTimeZone(); }
};

} // namespace widget
