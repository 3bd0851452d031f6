#include "ScreenTimeMonitor/ActivityRecorder.h"

#include <QHashFunctions>

#include <algorithm>
#include <cmath>
#include <limits>
#include <utility>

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

std::optional<ActivityStorageError> ActivityRecorder::restoreBefore(QList<ActivitySpan> earlier)
{
    if (auto error = check(earlier))
        return error;
    if (!m_spans.isEmpty()) {
        const ActivityInstant first = m_spans.constFirst().start;
        earlier.removeIf([first](const ActivitySpan& span) { return span.start >= first; });
        if (!earlier.isEmpty() && earlier.constLast().end > first)
            earlier.last().end = first;
    }
    earlier.append(std::exchange(m_spans, {}));
    m_spans = std::move(earlier);
    return std::nullopt;
}

void ActivityRecorder::relabel(ActivityInstant since, const ActivityApp& from, const ActivityApp& to)
{
    if (from == to)
        return;
    if (m_previous && m_previous->app == from)
        m_previous->app = to;
    // Spans follow each other, so their ends rise: the ones after `since` are the last few.
    const qsizetype first = std::partition_point(m_spans.cbegin(), m_spans.cend(),
                                                 [since](const ActivitySpan& span) { return span.end <= since; })
        - m_spans.cbegin();
    const auto touched = [&](const ActivitySpan& span) { return span.app == from; };
    if (std::none_of(m_spans.cbegin() + first, m_spans.cend(), touched))
        return;
    QList<ActivitySpan> tail;
    for (qsizetype i = first; i < m_spans.size(); ++i) {
        ActivitySpan span = m_spans.at(i);
        if (span.app == from) {
            if (span.start < since) {
                tail.append(ActivitySpan{span.start, since, from});
                span.start = since;
            }
            span.app = to;
        }
        // Joined with the span before as append() joins pieces.
        if (!tail.isEmpty() && tail.constLast().app == span.app && std::fabs(span.start - tail.constLast().end) < 0.001)
            tail.last().end = span.end;
        else
            tail.append(span);
    }
    m_spans.resize(first);
    if (!m_spans.isEmpty() && !tail.isEmpty() && m_spans.constLast().app == tail.constFirst().app
        && std::fabs(tail.constFirst().start - m_spans.constLast().end) < 0.001) {
        m_spans.last().end = tail.constFirst().end;
        tail.removeFirst();
    }
    m_spans.append(tail);
}
