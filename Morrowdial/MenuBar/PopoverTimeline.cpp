#include "MenuBar/PopoverTimeline.h"

#include "Core/Clock.h"

PopoverTimeline::PopoverTimeline(const Clock& clock, std::chrono::milliseconds interval, QObject* parent)
    : QObject(parent)
    , m_clock(clock)
    , m_entryDate(clock.now())
{
    m_timer.setInterval(interval);
    connect(&m_timer, &QTimer::timeout, this, &PopoverTimeline::advance);
}

void PopoverTimeline::start()
{
    m_entryDate = m_clock.now();
    m_timer.start();
}

void PopoverTimeline::stop()
{
    m_timer.stop();
}

void PopoverTimeline::advance()
{
    m_entryDate = m_clock.now();
    Q_EMIT advanced();
}
