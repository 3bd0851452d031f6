#include "AgentUsage/AgentUsageCollector.h"

#include "AgentUsage/CodexRolloutReader.h"
#include "AgentUsage/UsageDatabase.h"
#include "Platform/DescriptorShortage.h"

#include <QSet>
#include <QTimeZone>

#include <algorithm>

AgentUsageCollector::AgentUsageCollector(UserCalendar calendar, AgentUsageAdapterList adapters,
                                         std::shared_ptr<FolderAccessGate> access)
    : m_calendar(std::move(calendar))
    , m_adapters(std::move(adapters))
    , m_access(access ? std::move(access) : FolderAccessGate::readability())
    , m_codex(std::make_unique<CodexRolloutReader>(m_calendar, m_streamer))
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
    return RangeStarts{
        day.startOfDay(zone).toUTC(),
        m_calendar.weekStart(day).startOfDay(zone).toUTC(),
        QDate(day.year(), day.month(), 1).startOfDay(zone).toUTC(),
    };
}

AgentUsageCollector::ScanFrame AgentUsageCollector::scanFrame(const QDateTime& now) const
{
    const RangeStarts starts = rangeStarts(now);
    const int daysInMonth = now.toTimeZone(m_calendar.timeZone).date().daysInMonth();
    return ScanFrame{starts, bucketFrame(starts.today, 24, BucketComponent::hour),
                     bucketFrame(starts.week, 7, BucketComponent::day),
                     bucketFrame(starts.month, daysInMonth > 0 ? daysInMonth : 30, BucketComponent::day)};
}

void AgentUsageCollector::ScanFrame::add(std::int64_t date, const AgentTokenMetrics& metrics, UsageSeries& series) const
{
    hourly.add(date, metrics, series.hourly);
    weekly.add(date, metrics, series.weekly);
    monthly.add(date, metrics, series.monthly);
}

bool AgentUsageCollector::TallyMemo::holds(const QString& root, const RangeStarts& starts,
                                           const std::vector<LogFile>& files) const
{
    return tally && this->root == root && this->starts.today == starts.today && this->starts.week == starts.week
           && this->starts.month == starts.month
           // The same files, each also the same file: one renamed over another may keep its stamp.
           && std::equal(this->files.cbegin(), this->files.cend(), files.cbegin(), files.cend(),
                         [](const LogFile& then, const LogFile& now) {
                             return then == now && then.device == now.device && then.inode == now.inode;
                         });
}

void AgentUsageCollector::clearCaches()
{
    m_codex->clear();
    m_codexTally.reset();
    m_claudeCache.clear();
    m_claudeMemo = TallyMemo();
    m_wholeTallies.clear();
    for (const auto& entry : m_adapters)
        entry.second->clearCache();
    m_activitySessions.clear();
    m_streamer.releaseMemory();
}

std::size_t AgentUsageCollector::codexCacheSize() const { return m_codex->cacheSize(); }

std::size_t AgentUsageCollector::heldBufferBytes() const
{
    std::size_t bytes = m_streamer.heldBytes() + m_codex->heldBufferBytes();
    for (const auto& entry : m_adapters)
        bytes += entry.second->heldBufferBytes();
    return bytes;
}

namespace {

void addSeries(QList<AgentUsageBucket>& into, const QList<AgentUsageBucket>& from)
{
    for (qsizetype i = 0; i < into.size() && i < from.size(); ++i)
        into[i].metrics += from[i].metrics;
}

} // namespace

AgentUsageSnapshot AgentUsageCollector::collect(const QList<AgentLogSource>& sources, const QDateTime& now)
{
    if (!m_leftCopiesRemoved) {
        UsageDatabase::removeLeftCopies();
        m_leftCopiesRemoved = true;
    }
    m_activitySessions.clear();
    const ScanFrame frame = scanFrame(now);
    const RangeStarts& starts = frame.starts;

    QStringList missing;
    QStringList capped;
    QSet<QString> shortOfDescriptors;
    QList<AgentProviderUsage> providers;
    UsageSeries series = frame.zeroSeries();
    ReaderTally::RateLimits limits;
    const auto take = [&](ReaderTally tally) {
        providers.append(std::move(tally.usage));
        m_activitySessions += tally.sessions;
        addSeries(series.hourly, tally.series.hourly);
        addSeries(series.weekly, tally.series.weekly);
        addSeries(series.monthly, tally.series.monthly);
    };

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
        const std::uint64_t shortBefore = DescriptorShortage::metOnThisThread();
        ReaderTally tally;
        bool leftFilesUnread = false;
        switch (provider.value()) {
        case AgentLogProvider::codex:
            tally = collectCodex(location.scanRoot, provider.archiveFolder(location.selectedURL).value_or(QString()), frame);
            leftFilesUnread = m_listingCapped;
            break;
        case AgentLogProvider::claude:
            tally = collectClaude(location.scanRoot, frame);
            leftFilesUnread = m_listingCapped;
            break;
        default: {
            // Every adapter is asked from the earlier of the week and month starts, so that a
            // week that began last month is whole in the week totals and buckets.
            AgentUsageAdapter* adapter = adapterFor(provider);
            const QList<AdapterUsageSession> sessions
                = adapter ? adapter->sessions(location.scanRoot, starts.earliest()) : QList<AdapterUsageSession>();
            tally = collectAdapterSessions(sessions, provider, frame);
            const bool counts = provider == AgentLogProvider::opencode || provider == AgentLogProvider::hermes
                                || provider == AgentLogProvider::openclaw || provider == AgentLogProvider::pi;
            if (counts)
                tally.usage.unreadableSourceCount = adapter ? adapter->unreadableSourceCount() : 0;
            leftFilesUnread = adapter && adapter->leftFilesUnread();
            break;
        }
        }
        // A file the reader could not open, or a folder it could not list, for want of a
        // descriptor may well be there: the figures of its last whole read stand rather than
        // fewer or none, and the agent is named among those whose figures may be incomplete.
        if (DescriptorShortage::metOnThisThread() != shortBefore) {
            const auto whole = m_wholeTallies.constFind(provider.rawValue());
            if (whole != m_wholeTallies.cend() && whole->starts == starts)
                tally = whole->tally;
            shortOfDescriptors.insert(provider.rawValue());
        } else {
            m_wholeTallies.insert(provider.rawValue(), WholeTally{starts, tally});
        }
        if (provider == AgentLogProvider::codex)
            limits = tally.limits;
        take(std::move(tally));
        if (leftFilesUnread)
            capped.append(provider.title());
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
        if (usage.unreadableSourceCount.value_or(0) >= 1 || shortOfDescriptors.contains(usage.id))
            incomplete.append(usage.name);
        anyDetected |= usage.isDetected;
        snapshot.todayMetrics += usage.todayMetrics;
        snapshot.weekMetrics += usage.weekMetrics;
        snapshot.monthMetrics += usage.monthMetrics;
    }
    // Figures that may be too low come before agents left out: a read failure first, then files
    // that a reader's cap left unread.
    if (!incomplete.isEmpty())
        snapshot.scanStatus = AgentScanStatus::incompleteLogs(incomplete);
    else if (!capped.isEmpty())
        snapshot.scanStatus = AgentScanStatus::cappedLogs(capped);
    else if (!missing.isEmpty())
        snapshot.scanStatus = AgentScanStatus::missingAuthorization(missing);
    else if (!anyDetected)
        snapshot.scanStatus = AgentScanStatus::noLogs();

    snapshot.currentSessionMetrics = current ? current->currentSessionMetrics : AgentTokenMetrics::zero();
    snapshot.hourlyUsage = std::move(series.hourly);
    snapshot.weeklyUsage = std::move(series.weekly);
    snapshot.monthlyUsage = std::move(series.monthly);
    snapshot.providers = std::move(providers);
    snapshot.primaryLimitUsed = limits.primaryUsed;
    snapshot.weeklyLimitUsed = limits.weeklyUsed;
    snapshot.primaryResetAt = limits.primaryResetAt;
    snapshot.weeklyResetAt = limits.weeklyResetAt;
    snapshot.lastUpdated = now;
    for (const AgentActivitySession& session : std::as_const(m_activitySessions)) {
        const qint64 age = session.lastActivity.msecsTo(now);
        if (session.lastActivity.isValid() && age >= 0 && age < 300'000)
            snapshot.recentSessions.append(session);
    }
    return snapshot;
}
