#include "ScreenTimeMonitor/ScreenTimeMonitor.h"

#include "Platform/SystemPresence.h"
#include "Platform/ThreadHandOff.h"
#include "ScreenTimeMonitor/ActivityArchive.h"
#include "ScreenTimeMonitor/ActivityIconCache.h"
#include "ScreenTimeMonitor/ArchiveTail.h"

#include <QDateTime>
#include <QDir>
#include <QFile>

#include <algorithm>
#include <atomic>
#include <charconv>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <mutex>
#include <thread>

#include <pthread.h>
#include <unistd.h>

const QString ScreenTimeMonitor::kStateNotStarted = QStringLiteral("尚未开启");
const QString ScreenTimeMonitor::kStatePaused = QStringLiteral("已暂停");
const QString ScreenTimeMonitor::kStateLocked = QStringLiteral("已锁屏");
const QString ScreenTimeMonitor::kStateLockUnavailable = QStringLiteral("锁屏状态不可用");
const QString ScreenTimeMonitor::kStateNotCounting = QStringLiteral("当前不计时");
const QString ScreenTimeMonitor::kStateActivityUnavailable = QStringLiteral("活动状态不可用");
const QString ScreenTimeMonitor::kStateActive = QStringLiteral("活跃中");
const QString ScreenTimeMonitor::kStateIdle = QStringLiteral("空闲中");
const QString ScreenTimeMonitor::kStateLoading = QStringLiteral("正在读取活动记录…");
const QString ScreenTimeMonitor::kErrorLoad = QStringLiteral("活动记录读取失败，原文件已保留。可清除记录后重新开启。");
const QString ScreenTimeMonitor::kErrorSave = QStringLiteral("活动记录保存失败，计时已停止。请重试或清除记录。");
const QString ScreenTimeMonitor::kErrorClear = QStringLiteral("清除失败，请检查本地存储后重试。");
const QString ScreenTimeMonitor::kErrorHeldElsewhere =
    QStringLiteral("另一个 Morrowdial 正在记录屏幕时间，这里不计时也不保存。它退出后，这里会重新读取记录。");

namespace {

bool usableIdle(double idle)
{
    return std::isfinite(idle) && idle >= 0;
}

QString launchTimeText(std::optional<double> launchTime)
{
    const double value = launchTime && std::isfinite(*launchTime) ? *launchTime : 0.0;
    char buffer[64];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed);
    QString text = QString::fromLatin1(buffer, result.ptr - buffer);
    if (!text.contains(QLatin1Char('.')))
        text += QStringLiteral(".0");
    return text;
}

// The identity under which an application's time is recorded.
ActivityApp identityOf(const RunningApplication& application)
{
    // A present but empty identifier or name is replaced like a missing one: the archive admits
    // neither, and one such span would make every later save fail.
    QString id;
    if (application.identifier && !application.identifier->isEmpty())
        id = *application.identifier;
    else
        id = QStringLiteral("pid:") + QString::number(application.pid) + QLatin1Char(':')
            + launchTimeText(application.launchTime);
    const QString name = application.name && !application.name->isEmpty() ? *application.name : QStringLiteral("App");
    return ActivityApp{id, name};
}

} // namespace

namespace {

std::atomic<ScreenTimeMonitor*> g_shared{nullptr};

// Linux takes at most 15 characters and refuses a longer name whole.
static_assert(sizeof ScreenTimeMonitor::tailThreadName <= 16);

#if defined(MORROWDIAL_TEST_HOOKS)
// MORROWDIAL_TEST_HOLD_SCREEN_TIME_WRITER set to a path: the shared monitor's writer creates that
// file when it is about to write its first save, and holds there until "<path>.release" exists;
// the process then says on standard error when its exit handlers run. How tests stand in for a
// disk that does not answer. The installed program has no such hook.
ArchiveWriter::Hold writerHoldWhenAsked()
{
    const QString held = qEnvironmentVariable("MORROWDIAL_TEST_HOLD_SCREEN_TIME_WRITER");
    if (held.isEmpty())
        return {};
    std::atexit([] {
        static constexpr char line[] = "Morrowdial: exit handlers run\n";
        [[maybe_unused]] const ssize_t n = ::write(STDERR_FILENO, line, sizeof line - 1);
    });
    return [held](ArchiveWriter::Stage stage) {
        if (stage != ArchiveWriter::Stage::afterEncoding)
            return true;
        QFile(held).open(QIODevice::WriteOnly);
        while (!QFile::exists(held + QStringLiteral(".release")))
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        return true;
    };
}
#endif

} // namespace

ScreenTimeMonitor& ScreenTimeMonitor::shared()
{
    static ScreenTimeMonitor* monitor = [] {
        Environment environment;
#if defined(MORROWDIAL_TEST_HOOKS)
        environment.writerHold = writerHoldWhenAsked();
#endif
        auto* made = new ScreenTimeMonitor(std::move(environment));
        g_shared.store(made);
        return made;
    }();
    return *monitor;
}

ScreenTimeMonitor* ScreenTimeMonitor::sharedIfMade()
{
    return g_shared.load();
}

QString ScreenTimeMonitor::defaultFileURL()
{
    QString dataHome = qEnvironmentVariable("XDG_DATA_HOME");
    if (dataHome.isEmpty() || !QDir::isAbsolutePath(dataHome)) {
        const QString home = qEnvironmentVariable("HOME");
        if (home.isEmpty())
            return {};
        dataHome = home + QStringLiteral("/.local/share");
    }
    return dataHome + QStringLiteral("/Morrowdial/ScreenTime/activity.json");
}

ScreenTimeMonitor::ScreenTimeMonitor(Environment environment, QObject* parent)
    : QObject(parent)
    , m_state(kStateLoading)
    , m_file(environment.fileURL.isEmpty() ? defaultFileURL() : environment.fileURL, environment.flush)
    , m_env(std::move(environment))
{
    if (!m_env.clock)
        m_env.clock = wallClockSecondsSince2001;
    if (!m_env.monotonicClock)
        m_env.monotonicClock = monotonicUptimeSeconds;
    if (!m_env.bootClock)
        m_env.bootClock = bootTimeSeconds;
    if (!m_env.calendar)
        m_env.calendar = [] { return UserCalendar::current(); };
    m_writer = std::make_unique<ArchiveWriter>(
        m_file, [this] { queueOnThread(this, [this] { applySaveResults(); }); },
        m_env.writerHold);
    m_writer->submitLoad(m_env.clock());
}

ScreenTimeMonitor::~ScreenTimeMonitor()
{
    // The writes beside the archive hold nothing of this object, but end with it.
    for (BesideWrite& write : m_besideWrites) {
        if (write.thread.joinable())
            write.thread.join();
    }
    // Writes what still waits; no outcome is posted once it is gone.
    m_writer.reset();
}

void ScreenTimeMonitor::applyLoaded(ArchiveWriter::Loaded loaded)
{
    const bool takeover = !m_loading;
    m_loading = false;
    m_retakeInFlight = false;
    m_recordUnreadable = false;
    if (takeover) {
        if (loaded.refused)
            return;
        // The other instance has quit: what it recorded replaces this instance's copy, which is
        // older and was never written.
        m_enabled = false;
        m_startedAt.reset();
        m_recorder.clear();
        m_pendingIdentities.clear();
        m_storageError.reset();
        m_canRetrySave = false;
        m_loadFailed = false;
        m_heldElsewhere = false;
        m_lastSaveUptime.reset();
        m_pruneAnchor.reset();
    }
    // What was recorded while the archive was read counts only when the archive, this instance's
    // to write, says that recording is on. It began in this run, after everything stored.
    const bool keepRecorded = !loaded.refused && loaded.outcome == ArchiveWriter::Loaded::Outcome::loaded
        && loaded.archive.enabled && loaded.archive.startedAt;
    // An archive that could not be read at all (no permission, a folder in its place) may be
    // readable at the next start: recording goes on unseen, as while it was read, for the quit to
    // keep beside it in the tail that appends.
    m_recordUnreadable = !loaded.refused && loaded.outcome == ArchiveWriter::Loaded::Outcome::unreadable && loaded.readFailed;
    if (keepRecorded) {
        m_recorder.prune(*loaded.archive.startedAt);
    } else if (!m_recordUnreadable) {
        m_recorder.clear();
        m_pendingIdentities.clear();
    }
    switch (loaded.outcome) {
    case ArchiveWriter::Loaded::Outcome::missing:
        break;
    case ArchiveWriter::Loaded::Outcome::loaded:
        // Checked on the writer's thread already; the recorder checks again. Handed over, not
        // shared: the first retention step would copy shared spans.
        if (!m_recorder.restoreBefore(std::exchange(loaded.archive.spans, {}))) {
            m_startedAt = loaded.archive.startedAt;
            m_enabled = loaded.archive.enabled;
            prune();
            break;
        }
        m_recorder.clear();
        m_pendingIdentities.clear();
        [[fallthrough]];
    case ArchiveWriter::Loaded::Outcome::unreadable:
        m_loadFailed = true;
        m_storageError = kErrorLoad;
        break;
    }
    m_storedLastSpanStart = loaded.storedLastSpanStart;
    if (loaded.tailMerged && !m_loadFailed && !loaded.refused)
        m_tailCoveredBy = m_saveSequence + 1;
    if (loaded.refused)
        showHeldElsewhere();
    publishSpans();
    if (m_timer && !m_terminated) {
        tick();
    } else {
        // Applied at the quit, which counted up to its own start.
        if (!m_terminated)
            m_state = kStateNotStarted;
        Q_EMIT changed();
    }
}

void ScreenTimeMonitor::showHeldElsewhere()
{
    m_heldElsewhere = true;
    m_storageError = kErrorHeldElsewhere;
    m_canRetrySave = false;
    m_recorder.resetBoundary();
}

void ScreenTimeMonitor::retakeArchive()
{
    if (m_retakeInFlight || m_terminated)
        return;
    const double uptime = m_env.monotonicClock();
    if (m_lastRetakeUptime) {
        const double d = uptime - *m_lastRetakeUptime;
        if (d < 30 && d >= 0)
            return;
    }
    m_lastRetakeUptime = uptime;
    m_retakeInFlight = true;
    m_writer->submitLoad(m_env.clock(), true);
}

void ScreenTimeMonitor::start()
{
    if (m_timer)
        return;
    if (!m_env.events || !m_env.probe) {
        auto presence = SystemPresence::instance();
        if (!m_env.events)
            m_env.events = presence.get();
        if (!m_env.probe)
            m_env.probe = presence;
    }
    // Applications recorded before this run have no icon cached yet; the windows open now can
    // give theirs.
    ActivityIconCache::setRunningApplicationLookup([probe = std::weak_ptr<PresenceProbe>(m_env.probe)](const QString& id) {
        const std::shared_ptr<PresenceProbe> live = probe.lock();
        const std::optional<RunningApplication> application = live ? live->runningApplication(id) : std::nullopt;
        return application && application->icon ? application->icon() : QIcon();
    });
    if (PresenceEvents* events = m_env.events.data()) {
        connect(events, &PresenceEvents::applicationActivated, this,
                [this](const RunningApplication& application) { tick(application); });
        connect(events, &PresenceEvents::willSleep, this, [this] {
            suspendSampling(&ScreenTimeMonitor::m_sleeping, true);
            // The machine may sleep once the archive is on disk.
            if (m_savesInFlight == 0) {
                if (m_env.events)
                    m_env.events->releaseSleepDelay();
            } else {
                m_sleepReleasePending = true;
            }
        });
        connect(events, &PresenceEvents::didWake, this, [this] { resumeSampling(&ScreenTimeMonitor::m_sleeping, false); });
        connect(events, &PresenceEvents::screensDidSleep, this,
                [this] { suspendSampling(&ScreenTimeMonitor::m_displaySleeping, true); });
        connect(events, &PresenceEvents::screensDidWake, this,
                [this] { resumeSampling(&ScreenTimeMonitor::m_displaySleeping, false); });
        connect(events, &PresenceEvents::sessionDidResignActive, this,
                [this] { suspendSampling(&ScreenTimeMonitor::m_sessionActive, false); });
        connect(events, &PresenceEvents::sessionDidBecomeActive, this,
                [this] { resumeSampling(&ScreenTimeMonitor::m_sessionActive, true); });
        connect(events, &PresenceEvents::screenLocked, this, [this] { handleLock(true); });
        connect(events, &PresenceEvents::screenUnlocked, this, [this] { handleLock(false); });
        connect(events, &PresenceEvents::willTerminate, this, [this] { handleTermination(); });
        connect(events, &PresenceEvents::sessionEnding, this, [this] {
            if (!m_terminated)
                finalSave(std::chrono::steady_clock::now() + m_env.finalSaveLimit.value_or(finalSaveLimit), false);
        });
        connect(events, &PresenceEvents::runningApplicationsChanged, this, [] { ActivityIconCache::forgetMisses(); });
    }
    tick();
    m_timer = new QTimer(this);
    m_timer->setInterval(1000);
    m_timer->setTimerType(Qt::CoarseTimer);
    connect(m_timer, &QTimer::timeout, this, [this] {
        // Deferred to its own turn of the event loop, so a tick never runs inside another.
        if (m_tickQueued)
            return;
        m_tickQueued = true;
        QMetaObject::invokeMethod(
            this,
            [this] {
                m_tickQueued = false;
                tick();
            },
            Qt::QueuedConnection);
    });
    m_timer->start();
}

void ScreenTimeMonitor::handleLock(bool locked)
{
    m_lockTracker.notify(locked);
    m_recorder.resetBoundary();
    tick();
    if (locked)
        save();
    Q_EMIT changed();
}

void ScreenTimeMonitor::handleTermination()
{
    quit(std::chrono::steady_clock::now() + m_env.finalSaveLimit.value_or(finalSaveLimit));
}

void ScreenTimeMonitor::quit(std::chrono::steady_clock::time_point deadline)
{
    // Quitting is announced more than once (a signal, then the application's own quit).
    if (m_terminated)
        return;
    m_terminated = true;
    // The event loop may still turn while the quit waits for its last answers: no tick of the
    // timer then starts a save that the end of the writer would have to wait for.
    if (m_timer)
        m_timer->stop();
    finalSave(deadline, true);
    // Until the threads end the event loop still turns (the window script's unloading is waited
    // for): a window report, a lock, a sleep or a tick queued before the timer stopped would record
    // past the final save and start a save of its own, which the end of the writer would then have
    // to wait for.
    m_quitDone = true;
}

namespace {

std::chrono::milliseconds until(std::chrono::steady_clock::time_point deadline)
{
    return std::max(std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()),
                    std::chrono::milliseconds(0));
}

} // namespace

void ScreenTimeMonitor::finalSave(std::chrono::steady_clock::time_point deadline, bool quitting)
{
    // Nothing to write: the record is another instance's.
    if (m_heldElsewhere)
        return;
    // Bounded, the tail's write included: a disk that does not answer must not keep the program
    // from ending. The atomic replace leaves the previous archive whole if the process ends
    // mid-write.
    tick();
    // Read at the start and not applied yet (a month of spans decodes for seconds on a slow
    // machine). What was recorded goes beside the archive first: on a starved CPU the program may
    // be ended before any wait is over. The read may then still end within the deadline, and the
    // save goes on as usual.
    if (m_loading) {
        if (quitting)
            keepRecordedBeside(deadline);
        waitForSaves(until(quitting ? deadline - keepRecordedReserve : deadline));
    }
    if (m_loading) {
        if (quitting) {
            // Given up: a read that ends after this is not applied, its record never saved over
            // what is kept beside it, and it touches no tail any more.
            m_loadGivenUp = true;
            m_writer->abandonLoad();
        }
        Q_EMIT changed();
        return;
    }
    if (m_heldElsewhere)
        return;
    // Never written over: what was recorded goes only beside it.
    if (m_recordUnreadable) {
        if (quitting)
            keepRecordedBeside(deadline);
        Q_EMIT changed();
        return;
    }
    if (quitting)
        m_quitHasToKeep = m_quitHasToKeep || (m_startedAt && !m_loadFailed);
    const quint64 sequence = m_saveSequence;
    save();
    if (quitting && m_saveSequence != sequence)
        m_finalSave = m_saveSequence;
    // The final save may not end before the program does (a month of spans on a slow disk): the
    // tail, small, is written meanwhile.
    writeTail(deadline);
    waitForSaves(until(deadline));
    Q_EMIT changed();
}

void ScreenTimeMonitor::suspendSampling(bool ScreenTimeMonitor::*flag, bool value)
{
    tick();
    this->*flag = value;
    m_recorder.resetBoundary();
    tick();
    save();
    Q_EMIT changed();
}

void ScreenTimeMonitor::resumeSampling(bool ScreenTimeMonitor::*flag, bool value)
{
    this->*flag = value;
    m_recorder.resetBoundary();
    tick();
}

ActivityApp ScreenTimeMonitor::activityApp(const RunningApplication& application)
{
    ActivityApp app = identityOf(application);
    ActivityIconCache::remember(application, app.id);
    return app;
}

ActivityRecorder::Sample ScreenTimeMonitor::readSystem(const std::optional<RunningApplication>& foreground,
                                                       ActivityInstant now)
{
    PresenceProbe& probe = *m_env.probe;
    const double idle = probe.idleSeconds();
    const std::optional<SessionState> session = probe.session();
    const bool onConsole = session && session->onConsole;
    std::optional<bool> sessionLocked;
    if (session && session->locked.has_value())
        sessionLocked = *session->locked;
    const std::optional<bool> registryLocked = probe.consoleLocked();
    const std::optional<bool> lock = m_lockTracker.resolve(registryLocked, sessionLocked);
    m_observedLockState = lock;
    m_lockStateUnavailable = !lock.has_value();

    const std::optional<RunningApplication> running = foreground ? foreground : probe.frontmostApplication();
    // An application met while the installed applications are still being read may yet get its
    // desktop entry's id. Its time is recorded under the id it has now, and filed under the final
    // one once that is known, so it is neither lost nor split between two ids. No icon is kept
    // under the passing id.
    m_frontmostPending = running && running->identityPending;
    std::optional<ActivityApp> app;
    if (m_frontmostPending) {
        app = identityOf(*running);
        const bool known = std::any_of(m_pendingIdentities.cbegin(), m_pendingIdentities.cend(),
                                       [&](const PendingIdentity& pending) { return pending.recorded == *app; });
        if (!known)
            m_pendingIdentities.push_back(PendingIdentity{*app, now, running->settle});
    } else if (running) {
        app = activityApp(*running);
    }

    const double uptime = probe.uptime();
    m_unavailableReason = probe.unavailableReason();
    const bool available = onConsole && lock == false && app.has_value();
    return ActivityRecorder::Sample{now, uptime, idle, app, available};
}

void ScreenTimeMonitor::tick(const std::optional<RunningApplication>& foreground)
{
    if (m_quitDone)
        return;
    // While the archive is read, recording goes on as if it were on: the archive decides, once
    // read, whether what was recorded meanwhile is kept. So it does, unseen, while the archive
    // cannot be read at all.
    if (m_loading || m_recordUnreadable || (m_enabled && !m_storageError)) {
        const ActivityInstant now = m_env.clock();
        if (m_loading)
            m_writer->clockRead(now);
        if (!m_env.sampleProvider && !m_env.probe)
            m_env.probe = SystemPresence::instance();
        m_frontmostPending = false;
        const ActivityRecorder::Sample s = m_env.sampleProvider ? m_env.sampleProvider(foreground) : readSystem(foreground, now);
        bool available = s.available && m_lockTracker.notifiedLocked != true && !m_sleeping && !m_displaySleeping
            && m_sessionActive;
        if (m_startedAt && s.date < *m_startedAt) {
            // The clock was set back behind the first switch-on: a span there would make the
            // archive invalid.
            available = false;
        } else if (!m_recorder.spans().isEmpty() && s.date < m_recorder.spans().constLast().end) {
            // The clock was set back behind what is recorded: spans are only ever appended after
            // the last one, so without this nothing would count for as long as the correction.
            m_recorder.truncate(s.date);
        }
        m_recorder.sample(ActivityRecorder::Sample{s.date, s.uptime, s.idle, s.app, available});
        settlePending();

        if (m_loading || m_recordUnreadable) {
            m_currentApp.reset();
            m_state = m_loading ? kStateLoading : kStateNotStarted;
            Q_EMIT changed();
            return;
        }

        if (available && s.app && !m_frontmostPending && usableIdle(s.idle) && s.idle < ActivityRecorder::idleLimit)
            m_currentApp = s.app;
        else
            m_currentApp.reset();

        if (m_lockTracker.notifiedLocked == true || m_observedLockState == true)
            m_state = kStateLocked;
        else if (m_lockStateUnavailable)
            m_state = kStateLockUnavailable;
        else if (!available)
            m_state = kStateNotCounting;
        else if (!usableIdle(s.idle))
            m_state = kStateActivityUnavailable;
        else if (s.idle < ActivityRecorder::idleLimit)
            m_state = kStateActive;
        else
            m_state = kStateIdle;

        publishSpans();
        if (m_enabled && !m_storageError)
            periodicSave();
    } else {
        m_recorder.resetBoundary();
        m_currentApp.reset();
        m_state = m_startedAt ? kStatePaused : kStateNotStarted;
        // Known before recording is switched on, so the page can say why it would not count.
        if (m_env.probe)
            m_unavailableReason = m_env.probe->unavailableReason();
        if (m_startedAt && !m_storageError)
            periodicSave();
        if (m_heldElsewhere)
            retakeArchive();
    }
    Q_EMIT changed();
}

void ScreenTimeMonitor::settlePending()
{
    for (auto it = m_pendingIdentities.begin(); it != m_pendingIdentities.end();) {
        // Without a way to ask again, the id it has is its id.
        const std::optional<RunningApplication> now = it->settle ? std::optional(it->settle()) : std::nullopt;
        if (now && now->identityPending) {
            ++it;
            continue;
        }
        if (now)
            m_recorder.relabel(it->since, it->recorded, activityApp(*now));
        it = m_pendingIdentities.erase(it);
    }
}

const QList<ActivitySpan>& ScreenTimeMonitor::spans() const
{
    static const QList<ActivitySpan> none;
    return m_loading || m_recordUnreadable ? none : m_recorder.spans();
}

std::optional<QString> ScreenTimeMonitor::notCountingReason() const
{
    if (m_state != kStateNotStarted && m_state != kStatePaused && m_state != kStateLockUnavailable
        && m_state != kStateNotCounting && m_state != kStateActivityUnavailable)
        return std::nullopt;
    return m_unavailableReason;
}

void ScreenTimeMonitor::publishSpans()
{
    Q_EMIT spansPublished();
}

void ScreenTimeMonitor::periodicSave()
{
    // A save still being written covers this turn.
    if (m_savesInFlight > 0)
        return;
    bool due = !m_lastSaveUptime.has_value();
    if (!due) {
        const double d = m_env.monotonicClock() - *m_lastSaveUptime;
        due = d >= 30 || d < 0;
    }
    if (!due)
        return;
    prune();
    publishSpans();
    save();
}

ActivityInstant ScreenTimeMonitor::retentionCutoff(ActivityInstant instant) const
{
    const QTimeZone zone = m_env.calendar().timeZone;
    const QDateTime local = QDateTime::fromMSecsSinceEpoch(
        static_cast<qint64>(std::floor((instant + kActivityEpochOffset) * 1000.0)), zone.isValid() ? zone : QTimeZone::utc());
    const QDateTime dayStart = local.date().addDays(-29).startOfDay(local.timeZone());
    if (!dayStart.isValid())
        return -std::numeric_limits<double>::infinity();
    return static_cast<double>(dayStart.toMSecsSinceEpoch()) / 1000.0 - kActivityEpochOffset;
}

void ScreenTimeMonitor::prune()
{
    const ActivityInstant now = m_env.clock();
    if (!std::isfinite(now))
        return;
    ActivityInstant cutoff = retentionCutoff(now);
    const double boot = m_env.bootClock();
    if (!m_pruneAnchor) {
        // The first prune of a run cannot tell a clock set ahead from time that passed while the
        // program did not run: it never deletes a day within 29 days of the newest span.
        if (!m_recorder.spans().isEmpty())
            cutoff = std::min(cutoff, retentionCutoff(m_recorder.spans().constLast().start));
        m_pruneAnchor = std::make_pair(cutoff, boot);
    } else if (std::isfinite(boot)) {
        const auto [anchorCutoff, anchorBoot] = *m_pruneAnchor;
        cutoff = std::min(cutoff, anchorCutoff + std::max(0.0, boot - anchorBoot));
        if (boot < anchorBoot)
            m_pruneAnchor = std::make_pair(cutoff, boot);
    }
    if (std::isfinite(cutoff))
        m_recorder.prune(cutoff);
}

void ScreenTimeMonitor::save(bool retry)
{
    if (m_quitDone || m_loading || m_loadFailed || m_heldElsewhere || !m_startedAt)
        return;
    // The recorder's spans are shared with the writer, not copied: a copy of a month of spans
    // would cost the main thread what the writer is there to spare it.
    const ActivityArchive archive{1, m_startedAt, m_enabled, m_recorder.spans()};
    if (m_writer->submit({archive, m_env.monotonicClock(), retry, ++m_saveSequence}))
        ++m_savesInFlight;
}

void ScreenTimeMonitor::writeTail(std::chrono::steady_clock::time_point deadline)
{
    if (m_loading || m_loadFailed || m_heldElsewhere || !m_startedAt)
        return;
    // Written here, not by the writer: the writer holds the archive for the whole of a save. The
    // save handed to it just before holds the same spans, and covers the tail once written.
    const ArchiveTail tail = ArchiveTail::after(m_storedLastSpanStart, ActivityArchive{1, m_startedAt, m_enabled, m_recorder.spans()});
    const std::optional<ArchiveFile::Status> status = writeBeside(
        deadline, [path = m_file.path(), flush = m_env.flush, bytes = tail.encode(), writer = m_writer.get()](
                      bool& wrote, const std::function<void()>& placed) {
            const ArchiveFile file(path, flush);
            const ArchiveFile::Status written = file.writeTail(bytes, ArchiveFile::Tail::afterSave, nullptr, placed);
            wrote = written == ArchiveFile::Status::Ok;
            // What a tail that appends holds (merged at the start, or kept by this quit while the
            // read went on) is in this one too: it would be moved aside at the next start.
            if (wrote) {
                const std::unique_lock appends = writer->takeAppendsTail();
                file.removeTail(ArchiveFile::Tail::appends);
            }
            return written;
        });
    // One that is still being written may land yet: the covering save removes it then.
    if (status != ArchiveFile::Status::Failed)
        m_tailCoveredBy = m_saveSequence;
}

void ScreenTimeMonitor::keepRecordedBeside(std::chrono::steady_clock::time_point deadline)
{
    if (m_recorder.spans().isEmpty())
        return;
    // Only into this instance's folder: another instance's record is not this one's to continue,
    // and where there is no folder there is no record to continue. Asked now if the read has not
    // asked yet.
    const std::optional<bool> owned = m_writer->lockAtQuit(deadline);
    if (owned == false)
        return;
    m_quitHasToKeep = true;
    if (!owned)
        return;
    // Copied whole, names included: the thread reads them while this one lets go of its own.
    QList<ActivitySpan> recorded;
    recorded.reserve(m_recorder.spans().size());
    for (const ActivitySpan& span : m_recorder.spans()) {
        recorded.append(ActivitySpan{span.start, span.end,
                                     ActivityApp{QString(span.app.id.constData(), span.app.id.size()),
                                                 QString(span.app.name.constData(), span.app.name.size())}});
    }
    // The read goes on meanwhile: it reads that tail only under the same hold, before or after.
    const std::optional<ArchiveFile::Status> status = writeBeside(
        deadline, [path = m_file.path(), flush = m_env.flush, recorded = std::move(recorded), writer = m_writer.get()](
                      bool& wrote, const std::function<void()>& placed) {
            const std::unique_lock appends = writer->takeAppendsTail();
            return ArchiveTail::keepBeside(ArchiveFile(path, flush), recorded, &wrote, placed);
        });
    // Should the read end in time, the save of it and of what was recorded holds everything.
    if (status != ArchiveFile::Status::Failed)
        m_tailCoveredBy = m_saveSequence + 1;
}

std::optional<ArchiveFile::Status> ScreenTimeMonitor::writeBeside(std::chrono::steady_clock::time_point deadline,
                                                                  BesideWrite::Write write)
{
    BesideWrite pending;
    pending.outcome = std::make_shared<BesideWrite::Outcome>();
    pending.thread = std::thread([outcome = pending.outcome, write = std::move(write), hold = m_env.writerHold] {
        if (const int error = pthread_setname_np(pthread_self(), tailThreadName); error != 0)
            std::fprintf(stderr, "Morrowdial: the screen-time tail's thread could not be named: %s\n", std::strerror(error));
        bool wrote = false;
        const std::function<void()> placed = [&outcome] {
            {
                std::lock_guard lock(outcome->mutex);
                outcome->placed = true;
            }
            outcome->done.notify_all();
        };
        const ArchiveFile::Status status
            = !hold || hold(ArchiveWriter::Stage::beforeTail) ? write(wrote, placed) : ArchiveFile::Status::Failed;
        {
            std::lock_guard lock(outcome->mutex);
            outcome->status = status;
            outcome->wrote = wrote;
        }
        outcome->done.notify_all();
    });
    if (m_terminated)
        m_keptBeside.push_back(pending.outcome);
    std::optional<ArchiveFile::Status> status;
    {
        std::unique_lock lock(pending.outcome->mutex);
        // What it keeps is safe from the end of the process once in place; its flush may wait on
        // a busy disk past the deadline.
        pending.outcome->done.wait_until(lock, deadline,
                                         [&] { return pending.outcome->status.has_value() || pending.outcome->placed; });
        status = pending.outcome->status;
    }
    if (status)
        pending.thread.join();
    else
        m_besideWrites.push_back(std::move(pending));
    return status;
}

ScreenTimeMonitor::QuitOutcome ScreenTimeMonitor::quitOutcome()
{
    applySaveResults();
    QuitOutcome outcome;
    const ArchiveWriter::Work work = m_writer->work();
    outcome.readRunning = work == ArchiveWriter::Work::reading;
    outcome.saveRunning = work == ArchiveWriter::Work::saving;
    outcome.readGivenUp = m_loadGivenUp;
    outcome.recordUnreadable = m_recordUnreadable && m_quitHasToKeep;
    std::optional<bool> keptBeside;
    for (const std::shared_ptr<BesideWrite::Outcome>& write : m_keptBeside) {
        std::lock_guard lock(write->mutex);
        if (!write->status)
            outcome.tailRunning = true;
        // In place, if not flushed yet: the end of the process no longer loses it.
        if (write->placed)
            keptBeside = true;
        else if (write->status && *write->status == ArchiveFile::Status::Ok)
            keptBeside = keptBeside.value_or(false) || write->wrote;
    }
    if (m_quitHasToKeep && !m_finalSaveWritten) {
        // Written, or found with nothing to keep (the record paused, as the tail beside it says).
        outcome.recordedKept = keptBeside.has_value();
        outcome.inTail = keptBeside.value_or(false);
    }
    return outcome;
}

bool ScreenTimeMonitor::endThreads(std::chrono::steady_clock::time_point deadline)
{
    m_quitDone = true;
    bool ended = m_writer->stop(deadline);
    for (BesideWrite& write : m_besideWrites) {
        if (!write.thread.joinable())
            continue;
        bool done = false;
        {
            std::unique_lock lock(write.outcome->mutex);
            done = write.outcome->done.wait_until(lock, deadline, [&] { return write.outcome->status.has_value(); });
        }
        if (done)
            write.thread.join();
        else
            ended = false;
    }
    return ended;
}

void ScreenTimeMonitor::applySaveResults()
{
    if (std::optional<ArchiveWriter::Loaded> loaded = m_writer->takeLoaded(); loaded && !m_loadGivenUp)
        applyLoaded(std::move(*loaded));
    const std::vector<ArchiveWriter::Result> results = m_writer->takeResults();
    if (results.empty())
        return;
    bool retried = false;
    for (const ArchiveWriter::Result& result : results) {
        --m_savesInFlight;
        if (result.saved) {
            m_storageError.reset();
            m_canRetrySave = false;
            m_lastSaveUptime = result.requestUptime;
            m_storedLastSpanStart = result.lastSpanStart;
            retried = retried || result.retry;
            if (m_finalSave && result.sequence >= *m_finalSave)
                m_finalSaveWritten = true;
            // A tail left behind would be merged over what is recorded after it, or set aside at
            // the next start: a removal that fails is tried again at the next save.
            if (m_tailCoveredBy && result.sequence >= *m_tailCoveredBy
                && m_file.removeTails() != ArchiveFile::Status::Failed)
                m_tailCoveredBy.reset();
        } else if (result.refused) {
            showHeldElsewhere();
        } else {
            m_canRetrySave = true;
            m_storageError = kErrorSave;
            m_recorder.resetBoundary();
        }
    }
    if (m_savesInFlight == 0 && m_sleepReleasePending) {
        m_sleepReleasePending = false;
        if (m_env.events)
            m_env.events->releaseSleepDelay();
    }
    // A retry that worked records again from the next sample on.
    if (retried && !m_storageError)
        tick();
    Q_EMIT changed();
}

bool ScreenTimeMonitor::waitForSaves(std::optional<std::chrono::milliseconds> limit)
{
    const bool idle = m_writer->waitUntilIdle(limit);
    applySaveResults();
    return idle;
}

void ScreenTimeMonitor::setEnabled(bool enabled)
{
    if (m_storageError || m_loading)
        return;
    tick();
    m_enabled = enabled;
    if (enabled && !m_startedAt)
        m_startedAt = m_env.clock();
    m_recorder.resetBoundary();
    tick();
    save();
    Q_EMIT changed();
}

void ScreenTimeMonitor::clear()
{
    // Nothing that cannot work: the record is not known yet, or it is another instance's.
    if (m_loading || m_heldElsewhere)
        return;
    // A save still being written would bring the archive back after the deletion. One that does
    // not end in time (a disk that does not answer) fails the clearing rather than hold the
    // interface.
    if (!waitForSaves(m_env.clearLimit.value_or(clearLimit))) {
        m_storageError = kErrorClear;
        Q_EMIT changed();
        return;
    }
    const ArchiveFile::Status removed = m_writer->withIdleFile([](ArchiveFile& file) { return file.remove(); });
    if (removed == ArchiveFile::Status::Refused) {
        showHeldElsewhere();
        Q_EMIT changed();
        return;
    }
    if (removed == ArchiveFile::Status::Failed) {
        m_storageError = kErrorClear;
        Q_EMIT changed();
        return;
    }
    // Tried again at the next save when it fails, as after a save.
    if (m_file.removeTails() == ArchiveFile::Status::Failed)
        m_tailCoveredBy = m_saveSequence + 1;
    else
        m_tailCoveredBy.reset();
    m_storedLastSpanStart.reset();
    m_enabled = false;
    m_startedAt.reset();
    m_recorder.clear();
    m_pendingIdentities.clear();
    Q_EMIT spansPublished();
    m_storageError.reset();
    m_loadFailed = false;
    m_recordUnreadable = false;
    m_canRetrySave = false;
    m_currentApp.reset();
    m_state = kStateNotStarted;
    Q_EMIT changed();
}

void ScreenTimeMonitor::retrySave()
{
    if (!m_canRetrySave || m_loadFailed || m_loading || m_heldElsewhere)
        return;
    // The error stays until the save has worked, so nothing is counted across a retry that
    // fails; its outcome clears the error and ticks.
    save(true);
    m_recorder.resetBoundary();
}
