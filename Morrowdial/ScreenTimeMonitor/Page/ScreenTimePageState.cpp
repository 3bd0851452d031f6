#include "ScreenTimeMonitor/Page/ScreenTimePageState.h"

#include "Core/Clock.h"
#include "ScreenTimeMonitor/Page/ScreenTimePageText.h"
#include "ScreenTimeMonitor/ScreenTimeMonitor.h"

#include <QDateTime>
#include <QTimer>

#include <algorithm>
#include <cmath>

namespace {

QDateTime toDateTime(ActivityInstant instant, const QTimeZone& zone)
{
    return QDateTime::fromMSecsSinceEpoch(static_cast<qint64>(std::floor((instant + kActivityEpochOffset) * 1000.0)),
                                          zone);
}

ActivityInstant toInstant(const QDateTime& at)
{
    return static_cast<double>(at.toMSecsSinceEpoch()) / 1000.0 - kActivityEpochOffset;
}

ActivityInstant wallClockNow()
{
    return static_cast<double>(QDateTime::currentMSecsSinceEpoch()) / 1000.0 - kActivityEpochOffset;
}

} // namespace

ScreenTimePageState::ScreenTimePageState(ScreenTimeMonitor* monitor, Environment environment, QObject* parent)
    : QObject(parent)
    , m_monitor(monitor)
    , m_env(std::move(environment))
    , m_summary({}, 0, 0, true, QTimeZone(Qt::UTC))
{
    if (!m_env.clock)
        m_env.clock = wallClockNow;
    m_day = m_env.clock();
    m_summary = ActivitySummary({}, m_day, m_day, true, calendar());
    if (m_monitor) {
        // Recompute on the next turn so the new spans are read, not the ones being replaced.
        connect(m_monitor, &ScreenTimeMonitor::spansPublished, this, &ScreenTimePageState::scheduleRefresh);
    }
}

UserCalendar ScreenTimePageState::userCalendar() const
{
    return m_env.calendar ? m_env.calendar() : UserCalendar::current();
}

QTimeZone ScreenTimePageState::calendar() const
{
    return userCalendar().timeZone;
}

ActivityInstant ScreenTimePageState::now() const
{
    return m_env.clock();
}

std::pair<ActivityInstant, ActivityInstant> ScreenTimePageState::interval() const
{
    const QTimeZone zone = calendar();
    const QDateTime reference = toDateTime(m_weekly ? now() : m_day, zone);
    const QDateTime base = reference.date().startOfDay(zone);
    if (!reference.isValid() || !base.isValid()) {
        // A calendar that yields no date: fall back to fixed-length days around the instant.
        const ActivityInstant at = m_weekly ? now() : m_day;
        const ActivityInstant start = std::floor(at / 86400.0) * 86400.0;
        return {m_weekly ? start - 6 * 86400.0 : start, start + 86400.0};
    }
    const QDateTime start = m_weekly ? base.date().addDays(-6).startOfDay(zone) : base;
    const QDateTime end = base.date().addDays(1).startOfDay(zone);
    return {toInstant(start), toInstant(end)};
}

void ScreenTimePageState::refreshSummary()
{
    m_refreshQueued = false;
    m_stale = false;
    const QList<ActivitySpan> spans = m_env.spans ? m_env.spans() : (m_monitor ? m_monitor->spans() : QList<ActivitySpan>{});
    const auto [start, end] = interval();
    m_summary = ActivitySummary(spans, start, end, !m_weekly, calendar());
    QStringList names;
    names.reserve(m_summary.apps.size());
    for (const ActivitySummary::AppTotal& total : std::as_const(m_summary.apps))
        names.append(total.app.name);
    // The monitor publishes every second; the names change far less often.
    names.sort();
    if (names != m_initialsFor) {
        m_initialsFor = names;
        m_initials = ScreenTimePageText::placeholderInitials(names);
    }
    emit summaryChanged();
}

QString ScreenTimePageState::initials(const QString& name) const
{
    const auto found = m_initials.constFind(name);
    return found != m_initials.cend() ? found.value() : ScreenTimePageText::placeholderInitials(name);
}

QList<ActivitySpan> ScreenTimePageState::timeline() const
{
    auto [windowStart, windowEnd] = interval();
    if (m_selectedBucket) {
        for (const ActivitySummary::Bucket& bucket : m_summary.buckets) {
            if (bucket.start == *m_selectedBucket) {
                windowStart = bucket.start;
                windowEnd = bucket.end;
                break;
            }
        }
    }
    QList<ActivitySpan> kept;
    for (const ActivitySpan& span : m_summary.spans) {
        if (m_selectedApp && span.app.id != *m_selectedApp)
            continue;
        const ActivityInstant s = std::max(span.start, windowStart);
        const ActivityInstant e = std::min(span.end, windowEnd);
        if (e > s)
            kept.append(ActivitySpan{s, e, span.app});
    }
    std::reverse(kept.begin(), kept.end());
    return kept;
}

QList<ActivitySpan> ScreenTimePageState::searchedDetails(const QList<ActivitySpan>& spans) const
{
    const QString needle = m_detailSearch.trimmed();
    if (needle.isEmpty())
        return spans;
    QList<ActivitySpan> kept;
    for (const ActivitySpan& span : spans) {
        if (span.app.name.contains(needle, Qt::CaseInsensitive))
            kept.append(span);
    }
    return kept;
}

qint64 ScreenTimePageState::pageCount(qint64 count)
{
    return std::max<qint64>(1, (std::max<qint64>(0, count) + detailPageSize - 1) / detailPageSize);
}

void ScreenTimePageState::setWeekly(bool weekly)
{
    if (m_weekly == weekly)
        return;
    m_weekly = weekly;
    m_showCalendar = false;
    m_selectedBucket.reset();
    m_selectedApp.reset();
    refreshSummary();
    emit changed();
}

void ScreenTimePageState::setDay(ActivityInstant day)
{
    if (m_day == day || !std::isfinite(day))
        return;
    m_day = day;
    m_selectedBucket.reset();
    m_selectedApp.reset();
    refreshSummary();
    emit changed();
}

void ScreenTimePageState::toggleBucket(ActivityInstant bucketStart)
{
    if (m_selectedBucket == bucketStart)
        m_selectedBucket.reset();
    else
        m_selectedBucket = bucketStart;
    emit changed();
}

void ScreenTimePageState::toggleApp(const QString& appId)
{
    if (m_selectedApp == appId)
        m_selectedApp.reset();
    else
        m_selectedApp = appId;
    emit changed();
}

void ScreenTimePageState::clearFilters()
{
    if (!m_selectedBucket && !m_selectedApp)
        return;
    m_selectedBucket.reset();
    m_selectedApp.reset();
    emit changed();
}

void ScreenTimePageState::setShowAllApps(bool show)
{
    if (m_showAllApps == show)
        return;
    m_showAllApps = show;
    emit changed();
}

void ScreenTimePageState::openAllApps()
{
    m_appSearch.clear();
    m_showAllApps = true;
    emit changed();
}

void ScreenTimePageState::openDetails(const QList<ActivitySpan>& spans, const QString& title)
{
    m_detailSearch.clear();
    m_detailPage = 0;
    m_detailSnapshot = ScreenTimeDetailSnapshot{QUuid::createUuid(), spans, title, now()};
    emit changed();
}

void ScreenTimePageState::closeDetails()
{
    if (!m_detailSnapshot)
        return;
    m_detailSnapshot.reset();
    emit changed();
}

void ScreenTimePageState::setDetailSearch(const QString& text)
{
    if (m_detailSearch == text)
        return;
    m_detailSearch = text;
    m_detailPage = 0;
    emit changed();
}

void ScreenTimePageState::setAppSearch(const QString& text)
{
    if (m_appSearch == text)
        return;
    m_appSearch = text;
    emit changed();
}

void ScreenTimePageState::setDetailPage(qint64 page)
{
    const qint64 count = m_detailSnapshot ? pageCount(searchedDetails(m_detailSnapshot->spans).size()) : 1;
    page = std::clamp<qint64>(page, 0, count - 1);
    if (m_detailPage == page)
        return;
    m_detailPage = page;
    emit changed();
}

void ScreenTimePageState::setConfirmClear(bool confirm)
{
    if (m_confirmClear == confirm)
        return;
    m_confirmClear = confirm;
    emit changed();
}

void ScreenTimePageState::setShowCalendar(bool show)
{
    if (m_showCalendar == show)
        return;
    m_showCalendar = show;
    emit changed();
}

void ScreenTimePageState::clearRecords()
{
    if (m_monitor)
        m_monitor->clear();
    m_selectedBucket.reset();
    m_selectedApp.reset();
    m_confirmClear = false;
    emit changed();
}

void ScreenTimePageState::scheduleRefresh()
{
    if (!m_onScreen) {
        m_stale = true;
        return;
    }
    if (m_refreshQueued)
        return;
    m_refreshQueued = true;
    QTimer::singleShot(0, this, [this] {
        // The page may have left the screen since it asked: then the publication only marks the
        // summary stale, as one made off screen does.
        if (!m_onScreen) {
            m_refreshQueued = false;
            m_stale = true;
            return;
        }
        refreshSummary();
    });
}
