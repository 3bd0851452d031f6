#pragma once

#include <QDateTime>

namespace widget {

// The wall clock, injected so that the timeline schedule can be tested.
class WidgetClock {
public:
    virtual ~WidgetClock() = default;
    virtual QDateTime now() const = 0;
};

class SystemWidgetClock final : public WidgetClock {
public:
    QDateTime now() const override { return QDateTime::currentDateTimeUtc(); }
};

} // namespace widget
