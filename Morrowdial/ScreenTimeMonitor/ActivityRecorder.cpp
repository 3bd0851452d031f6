#include "ScreenTimeMonitor/ActivityRecorder.h"

#include <QHashFunctions>

#include <algorithm>
#include <cmath>
#include <limits>

size_t qHash(const ActivityApp& app, size_t seed) noexcept
{
    return qHashMulti(seed, app.id, app.name);
}

namespace {

bool usableIdle(double idle)
{
    return std::isfinite(idle) && idle >= 0;
}

} // namespace

void ActivityRecorder::sample(const Sample& c)
{
    if (m_previous) {
        const Sample& p = *m_previous;
        const double du = c.uptime - p.uptime;
        const double dw = c.date - p.date;
        // Comparisons are written so that a NaN fails each of them.
        const bool counts = du > 0 && du <= maximumGap && std::fabs(dw - du) < 0.25 && p.available && c.available
            && p.app.has_value() && usableIdle(p.idle) && usableIdle(c.idle);
        if (counts) {
            const ActivityInstant activeUntil = p.date + std::max(idleLimit - p.idle, 0.0);
            const ActivityInstant end1 = std::min(activeUntil, c.date);
            if (end1 > p.date)
                append(p.date, end1, *p.app);
            if (c.idle < (du + p.idle) - 0.01 && c.idle < idleLimit) {
                const ActivityInstant start2 = std::max({c.date - c.idle, p.date, end1});
                if (start2 < c.date)
                    append(start2, c.date, *p.app);
            }
        }
    }
    m_previous = c;
}

void ActivityRecorder::append(ActivityInstant start, ActivityInstant end, const ActivityApp& app)
{
    ActivityInstant cs = start;
    if (!m_spans.isEmpty() && m_spans.constLast().end > start)
        cs = m_spans.constLast().end;
    if (!(end > cs))
        return;
    if (!m_spans.isEmpty()) {
        ActivitySpan& last = m_spans.last();
        if (last.app == app && std::fabs(cs - last.end) < 0.001) {
            last.end = end;
            return;
        }
    }
    m_spans.append(ActivitySpan{cs, end, app});
}

std::optional<ActivityStorageError> ActivityRecorder::check(const QList<ActivitySpan>& spans)
{
    double bound = -std::numeric_limits<double>::infinity();
    for (const ActivitySpan& span : spans) {
        if (!std::isfinite(span.start) || !std::isfinite(span.end) || !(span.end > span.start) || span.start < bound
            || span.app.id.isEmpty() || span.app.name.isEmpty())
            return ActivityStorageError::invalidData;
        bound = span.end;
    }
    return std::nullopt;
}

std::optional<ActivityStorageError> ActivityRecorder::restore(const QList<ActivitySpan>& spans)
{
    if (auto error = check(spans))
        return error;
    m_spans = spans;
    m_previous.reset();
    return std::nullopt;
}

void ActivityRecorder::prune(ActivityInstant cutoff)
{
    m_spans.removeIf([cutoff](const ActivitySpan& span) { return span.end <= cutoff; });
    // Written only when it moves: the spans may be shared with a save being written, and a write
    // would copy a month of them.
    if (!m_spans.isEmpty() && m_spans.constFirst().start < cutoff)
        m_spans.first().start = cutoff;
}

void ActivityRecorder::clear()
{
    m_spans.clear();
    m_previous.reset();
}

void ActivityRecorder::truncate(ActivityInstant instant)
{
    m_spans.removeIf([instant](const ActivitySpan& span) { return span.start >= instant; });
    if (!m_spans.isEmpty() && m_spans.constLast().end > instant)
        m_spans.last().end = instant;
}
