#include "AgentUsage/AgentUsageCollector.h"

#include <QTimeZone>

AgentUsageCollector::AgentUsageCollector(UserCalendar calendar, AgentUsageAdapterList adapters,
                                         std::shared_ptr<FolderAccessGate> access)
    : m_calendar(std::move(calendar))
    , m_adapters(std::move(adapters))
    , m_access(access ? std::move(access) : FolderAccessGate::readability())
{
}

AgentUsageCollector::~AgentUsageCollector() = default;

AgentUsageAdapter* AgentUsageCollector::adapterFor(AgentLogProvider provider) const
{
    for (const auto& [owner, adapter] : m_adapters) {
        if (owner == provider)
            return adapter.get();
    }
    return nullptr;
}

QDateTime AgentUsageCollector::startOfDay(const QDateTime& date) const
{
    return date.toTimeZone(m_calendar.timeZone).date().startOfDay(m_calendar.timeZone).toUTC();
}

QDateTime AgentUsageCollector::addDays(const QDateTime& date, int days) const
{
    // Calendar days: the same wall-clock time that many days on, whatever the day lengths.
    return date.toTimeZone(m_calendar.timeZone).addDays(days).toUTC();
}

AgentUsageCollector::RangeStarts AgentUsageCollector::rangeStarts(const QDateTime& now) const
{
    const QTimeZone& zone = m_calendar.timeZone;
    const QDate day = now.toTimeZone(zone).date();
    const int back = (day.dayOfWeek() - int(m_calendar.firstWeekday) + 7) % 7;
    return RangeStarts{
        day.startOfDay(zone).toUTC(),
        day.addDays(-back).startOfDay(zone).toUTC(),
        QDate(day.year(), day.month(), 1).startOfDay(zone).toUTC(),
    };
}

void AgentUsageCollector::clearCaches()
{
    m_codexCache.clear();
    m_claudeCache.clear();
    for (const auto& entry : m_adapters)
        entry.second->clearCache();
    m_activitySessions.clear();
    m_streamer.releaseMemory();
}

AgentUsageSnapshot AgentUsageCollector::collect(const QList<AgentLogSource>& sources, const QDateTime& now)
{
    m_activitySessions.clear();
    const RangeStarts starts = rangeStarts(now);

    QStringList missing;
    QList<AgentProviderUsage> providers;
    QList<AgentUsageEvent> events;
    CodexLimits limits;

    for (const AgentLogSource& source : sources) {
        const AgentLogProvider provider = source.provider;
        if (!source.location) {
            missing.append(provider.title());
            providers.append(AgentProviderUsage{provider.rawValue(), provider.title(), provider.symbol()});
            continue;
        }
        const AgentLogLocation& location = *source.location;
        // The reader runs even when access was refused: what it cannot read it skips.
        ScopedFolderAccess access(*m_access, location.selectedURL);
        switch (provider.value()) {
        case AgentLogProvider::codex: {
            CodexResult result = collectCodex(location.scanRoot, starts);
            providers.append(std::move(result.usage));
            events += result.events;
            limits = result.limits;
            break;
        }
        case AgentLogProvider::claude: {
            auto [usage, claudeEvents] = collectClaude(location.scanRoot, starts);
            providers.append(std::move(usage));
            events += claudeEvents;
            break;
        }
        default: {
            // Every adapter is asked from the earlier of the week and month starts, so that a
            // week that began last month is whole in the week totals and buckets.
            AgentUsageAdapter* adapter = adapterFor(provider);
            const QList<AdapterUsageSession> sessions
                = adapter ? adapter->sessions(location.scanRoot, starts.earliest()) : QList<AdapterUsageSession>();
            auto [usage, adapterEvents] = collectAdapterSessions(sessions, provider, starts);
            const bool counts = provider == AgentLogProvider::opencode || provider == AgentLogProvider::hermes
                                || provider == AgentLogProvider::openclaw || provider == AgentLogProvider::pi;
            if (counts)
                usage.unreadableSourceCount = adapter ? adapter->unreadableSourceCount() : 0;
            providers.append(std::move(usage));
            events += adapterEvents;
            break;
        }
        }
    }

    // The current agent: the newest detected agent with tokens in its current session, else the
    // newest detected one; on equal times the earlier in source order.
    const AgentProviderUsage* current = nullptr;
    bool anyWithTokens = false;
    for (const AgentProviderUsage& usage : providers)
        anyWithTokens |= usage.isDetected && usage.currentSessionMetrics.totalTokens >= 1;
    for (const AgentProviderUsage& usage : providers) {
        if (!usage.isDetected || (anyWithTokens && usage.currentSessionMetrics.totalTokens < 1))
            continue;
        const auto time = [](const AgentProviderUsage& u) {
            return u.lastActivity.isValid() ? u.lastActivity.toMSecsSinceEpoch() : std::numeric_limits<qint64>::min();
        };
        if (!current || time(usage) > time(*current))
            current = &usage;
    }

    AgentUsageSnapshot snapshot;
    QStringList incomplete;
    bool anyDetected = false;
    for (const AgentProviderUsage& usage : providers) {
        if (usage.unreadableSourceCount.value_or(0) >= 1)
            incomplete.append(usage.name);
        anyDetected |= usage.isDetected;
        snapshot.todayMetrics += usage.todayMetrics;
        snapshot.weekMetrics += usage.weekMetrics;
        snapshot.monthMetrics += usage.monthMetrics;
    }
    if (!incomplete.isEmpty())
        snapshot.scanStatus = AgentScanStatus::incompleteLogs(incomplete);
    else if (!missing.isEmpty())
        snapshot.scanStatus = AgentScanStatus::missingAuthorization(missing);
    else if (!anyDetected)
        snapshot.scanStatus = AgentScanStatus::noLogs();

    snapshot.currentSessionMetrics = current ? current->currentSessionMetrics : AgentTokenMetrics::zero();
    const int daysInMonth = now.toTimeZone(m_calendar.timeZone).date().daysInMonth();
    snapshot.hourlyUsage = makeBuckets(events, starts.today, 24, BucketComponent::hour);
    snapshot.weeklyUsage = makeBuckets(events, starts.week, 7, BucketComponent::day);
    snapshot.monthlyUsage = makeBuckets(events, starts.month, daysInMonth > 0 ? daysInMonth : 30, BucketComponent::day);
    snapshot.providers = std::move(providers);
    snapshot.primaryLimitUsed = limits.primaryUsed;
    snapshot.weeklyLimitUsed = limits.weeklyUsed;
    if (limits.primaryResetAt)
        snapshot.primaryResetAt = QDateTime::fromMSecsSinceEpoch(*limits.primaryResetAt, QTimeZone::utc());
    if (limits.weeklyResetAt)
        snapshot.weeklyResetAt = QDateTime::fromMSecsSinceEpoch(*limits.weeklyResetAt, QTimeZone::utc());
    snapshot.lastUpdated = now;
    for (const AgentActivitySession& session : std::as_const(m_activitySessions)) {
        const qint64 age = session.lastActivity.msecsTo(now);
        if (session.lastActivity.isValid() && age >= 0 && age < 300'000)
            snapshot.recentSessions.append(session);
    }
    return snapshot;
}
