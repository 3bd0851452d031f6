#pragma once

#include "Core/Clock.h"
#include "Platform/PresenceProbe.h"
#include "ScreenTimeMonitor/ActivityRecorder.h"
#include "ScreenTimeMonitor/ArchiveFile.h"
#include "ScreenTimeMonitor/ArchiveWriter.h"
#include "ScreenTimeMonitor/ScreenLockTracker.h"

#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QTimeZone>
#include <QTimer>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

// The screen-time engine: samples presence once a second and at every presence event, records
// spans, keeps 30 calendar days of them in the archive file and publishes them.
//
// Every published value is assigned on the main thread; `changed()` follows each operation
// that assigned any, and `spansPublished()` each assignment of the spans.
//
// The archive is read, decoded, validated, encoded and written on a writer thread: a save hands it
// the spans (shared, not copied) and its outcome comes back to the main thread, where it sets or
// clears the storage error as a save in place would. A failed save stops the counting from then
// on; the seconds already counted while it was being written stay in memory and go into the next
// save.
//
// Creating the monitor asks the writer to read the archive, and returns at once: a month of spans
// takes seconds to decode on a slow machine, and the tray and a second launch must be answered
// meanwhile. Until the archive read is applied (isLoading()) `state` says that the record is being
// read, no spans are published, and nothing saves, clears, retries or switches recording: a switch
// before the read would write a file of the new spans only over the month before. Ticks record all
// the same, as if recording were on: once read, the archive's spans go in front of what was
// recorded meanwhile when the archive says recording is on, and what was recorded is dropped
// otherwise (recording is off or never was, the archive cannot be read, or another instance holds
// it).
//
// An application whose desktop entry is still being looked up (RunningApplication's
// identityPending) is recorded under the id it has without one, and what was recorded for it is
// filed under the id the look-up gives once it is known.
//
// An instance that did not get the archive's lock (another Morrowdial records) shows that, never
// writes or deletes, and offers neither retry nor clear. Every 30 s of uptime it asks for the lock
// again; once it has it, it reads the archive again before anything is written.
//
// Quitting waits a bounded time for its final save. So that a save slower than that loses
// nothing, quitting also writes the archive's tail (ArchiveTail) beside it, while the writer
// encodes: what was recorded since the last complete save. The next start merges it; a save that
// covers it, and clearing, remove it (a removal that fails is tried again at the next save). The
// session manager's request to save before a logout saves the same way, but the logout may be
// cancelled: recording goes on, and the real quit saves again.
//
// An archive that exists but cannot be read at all (no permission, a folder or a FIFO in its place)
// is never written, as one that is damaged; but it may be readable again at the next start.
// Recording goes on unseen, as while the archive is read, and the quit keeps what was recorded in
// the tail that appends where one beside the archive names its record; where none does, the quit
// says that the run was not kept.
//
// A quit while the archive is still being read first keeps what was recorded since the start in a
// tail that the next start appends to the record (where the record says recording is on), so that
// nothing is lost however little of the CPU the quit gets before the program is ended; then it
// waits for the read within the same bound and saves as usual. A read that cannot end by then is
// left to the end of the process. The quit stops the timer, and once its final save is made
// nothing is recorded or saved any more; endThreads() then ends the writer and the tail's thread,
// and quitOutcome() says what was left undone.
class ScreenTimeMonitor final : public QObject {
    Q_OBJECT
public:
    struct Environment {
        // Empty: $XDG_DATA_HOME/Morrowdial/ScreenTime/activity.json.
        QString fileURL;
        // The wall clock, seconds since 2001-01-01 UTC.
        std::function<ActivityInstant()> clock;
        // Seconds of uptime; not moved when the wall clock is set, standing still in suspend.
        std::function<double()> monotonicClock;
        // Seconds since boot, suspend included; not moved when the wall clock is set. Bounds how
        // fast the retention cutoff may advance.
        std::function<double()> bootClock;
        // The user's calendar, asked at every retention step so later changes are followed.
        std::function<UserCalendar()> calendar;
        // The system reads; the platform's presence when absent.
        std::shared_ptr<PresenceProbe> probe;
        // Presence, lock, sleep and quit events; the platform's when absent.
        QPointer<PresenceEvents> events;
        // Replaces the system read (tests).
        std::function<ActivityRecorder::Sample(const std::optional<RunningApplication>&)> sampleProvider;
        // Tests: holds the writer's thread at a stage of its jobs (ArchiveWriter::Hold).
        ArchiveWriter::Hold writerHold;
        // How long quitting may take, from its last tick to giving up on the final save, the tail
        // included; absent: finalSaveLimit.
        std::optional<std::chrono::milliseconds> finalSaveLimit;
        // How long clearing waits for a save being written; absent: clearLimit.
        std::optional<std::chrono::milliseconds> clearLimit;
        // Tests: stands in for fsync(2) in every write of the archive and beside it
        // (ArchiveFile::Flush).
        ArchiveFile::Flush flush;
    };

    static ScreenTimeMonitor& shared();
    // The shared monitor if it was made, else nothing; never makes it.
    static ScreenTimeMonitor* sharedIfMade();
    static QString defaultFileURL();

    explicit ScreenTimeMonitor(Environment environment = {}, QObject* parent = nullptr);
    ~ScreenTimeMonitor() override;

    bool enabled() const { return m_enabled; }
    std::optional<ActivityInstant> startedAt() const { return m_startedAt; }
    // The recorder's spans as of the last load, tick, retention step or clearing; the recorder
    // changes only inside those, so no copy is kept (a copy would detach on every tick). None
    // while the archive is read.
    const QList<ActivitySpan>& spans() const;
    std::optional<ActivityApp> currentApp() const { return m_currentApp; }
    // Source texts; the page localises them.
    QString state() const { return m_state; }
    std::optional<QString> storageError() const { return m_storageError; }
    // While the state says that nothing counts, or before recording was ever switched on, why
    // this session cannot count at all (a source text, e.g. a Wayland desktop that publishes no
    // active window, or no logind); nothing otherwise.
    std::optional<QString> notCountingReason() const;
    bool canRetrySave() const { return m_canRetrySave; }
    // The archive read of the start (or of a takeover) is not applied yet.
    bool isLoading() const { return m_loading; }
    // Another instance holds the archive; `storageError` then says so.
    bool isArchiveHeldElsewhere() const { return m_heldElsewhere; }
    QString fileURL() const { return m_file.path(); }
    bool isStarted() const { return m_timer != nullptr; }

    // Installs the event handlers and the 1-second timer once; later calls do nothing.
    void start();
    void tick(const std::optional<RunningApplication>& foreground = std::nullopt);
    void setEnabled(bool enabled);
    void clear();
    void retrySave();

    // Waits until the archive read and the saves handed to the writer are done, at most `limit`,
    // and applies their outcomes at once. True when nothing was left to wait for.
    bool waitForSaves(std::optional<std::chrono::milliseconds> limit = std::nullopt);
    // How long quitting may take, its last tick, the tail and the wait for the final save together:
    // well within the 2 s that the program has to end after a signal, on a third of a core too. A
    // slower save loses nothing, the tail holds what it would have added.
    static constexpr std::chrono::milliseconds finalSaveLimit{1000};

    // The quit, once: stops the timer, then the last tick, the final save and the tail, all by
    // `deadline` (the program's one deadline for its whole quit). The quit of the presence events
    // (willTerminate) comes here with finalSaveLimit from then.
    void quit(std::chrono::steady_clock::time_point deadline);
    // After the quit: ends the writer, once what waits is written, and the tail's thread, and joins
    // them if they end by `deadline`. True once both have ended; false while one is still at work
    // (a disk that does not answer), when the process must end without its static destructors.
    // It may be asked again.
    bool endThreads(std::chrono::steady_clock::time_point deadline);
    // What the quit left undone, for the program's last words; asked after quit() and
    // endThreads().
    struct QuitOutcome {
        // Everything recorded up to the quit is on disk: in the archive, or in a tail beside it
        // that the next start merges. Also when there was nothing to keep (recording off, the
        // record another instance's, or one whose content is not a valid record).
        bool recordedKept = true;
        // In a tail beside the archive only: the final save had not been written by the deadline,
        // or the archive's read had not ended.
        bool inTail = false;
        // Still at work when last looked at: the writer reading the archive, or writing a save;
        // the thread writing beside the archive.
        bool readRunning = false;
        bool saveRunning = false;
        bool tailRunning = false;
        // The quit gave up on the archive's read, which stops at its next step: what was recorded
        // could be kept only beside the archive.
        bool readGivenUp = false;
        // The record could not be read at all: what was recorded could be kept only in the tail
        // that appends, joined to one already beside the record (the only account of its first
        // switch-on); recordedKept says whether it was.
        bool recordUnreadable = false;
    };
    QuitOutcome quitOutcome();
    // The name of the thread that writes the tail.
    static constexpr char tailThreadName[] = "screentime-tail";
    // Of a quit's deadline, what a read that ends late must leave for the final save: a read not
    // ended by then is given up (what was recorded is kept beside the archive already).
    static constexpr std::chrono::milliseconds keepRecordedReserve{250};
    // How long clearing (on the interface's thread) waits for a save being written, which would
    // bring the archive back after the deletion; a longer save fails the clearing.
    static constexpr std::chrono::milliseconds clearLimit{2000};

    // The identity under which an application's time is recorded; remembers its icon.
    static ActivityApp activityApp(const RunningApplication& application);

    static const QString kStateNotStarted;
    static const QString kStatePaused;
    static const QString kStateLocked;
    static const QString kStateLockUnavailable;
    static const QString kStateNotCounting;
    static const QString kStateActivityUnavailable;
    static const QString kStateActive;
    static const QString kStateIdle;
    static const QString kStateLoading;
    static const QString kErrorLoad;
    static const QString kErrorSave;
    static const QString kErrorClear;
    static const QString kErrorHeldElsewhere;

Q_SIGNALS:
    void changed();
    void spansPublished();

private:
    ActivityRecorder::Sample readSystem(const std::optional<RunningApplication>& foreground, ActivityInstant now);
    void applyLoaded(ArchiveWriter::Loaded loaded);
    void retakeArchive();
    void showHeldElsewhere();
    void save(bool retry = false);
    // The last tick, the final save and the tail, by `deadline`. `quitting`: a read of the
    // archive that cannot end by then is given up, and what was recorded is kept in a tail.
    void finalSave(std::chrono::steady_clock::time_point deadline, bool quitting);
    void writeTail(std::chrono::steady_clock::time_point deadline);
    // What was recorded without the archive read (it is still being read, or cannot be read at
    // all), kept in the tail that appends.
    void keepRecordedBeside(std::chrono::steady_clock::time_point deadline);
    // Runs `write` (a write beside the archive, which says whether it wrote anything) on a thread
    // of its own, waited for until `deadline` or until what it writes is in place: its flushes may
    // wait on a disk that does not answer. Its status, or nothing while it is still at work;
    // endThreads() joins it then. What it writes holds what the quit keeps of the record.
    std::optional<ArchiveFile::Status> writeBeside(std::chrono::steady_clock::time_point deadline,
                                                   std::function<ArchiveFile::Status(bool& wrote, const std::function<void()>& placed)> write);
    // Files what was recorded for applications whose identity was pending under the id they
    // have now, where that is settled.
    void settlePending();
    void applySaveResults();
    void prune();
    ActivityInstant retentionCutoff(ActivityInstant now) const;
    void periodicSave();
    void publishSpans();
    void suspendSampling(bool ScreenTimeMonitor::*flag, bool value);
    void resumeSampling(bool ScreenTimeMonitor::*flag, bool value);
    void handleLock(bool locked);
    void handleTermination();

    bool m_enabled = false;
    std::optional<ActivityInstant> m_startedAt;
    std::optional<ActivityApp> m_currentApp;
    QString m_state;
    std::optional<QString> m_storageError;
    bool m_canRetrySave = false;

    bool m_loadFailed = false;
    // The archive could not be read at all; recording goes on unseen (see applyLoaded()).
    bool m_recordUnreadable = false;
    bool m_loading = true;
    bool m_heldElsewhere = false;
    // A read asked for to take the archive over from another instance.
    bool m_retakeInFlight = false;
    std::optional<double> m_lastRetakeUptime;
    ActivityRecorder m_recorder;
    QTimer* m_timer = nullptr;
    bool m_sleeping = false;
    bool m_displaySleeping = false;
    bool m_sessionActive = true;
    ScreenLockTracker m_lockTracker;
    std::optional<bool> m_observedLockState;
    // The probe's reason at the last system read.
    std::optional<QString> m_unavailableReason;
    bool m_lockStateUnavailable = false;
    std::optional<double> m_lastSaveUptime;
    // The retention cutoff may advance only as fast as the boot clock, so a wall clock set
    // forward by days cannot prune days of history, while days spent in suspend do count.
    std::optional<std::pair<ActivityInstant, double>> m_pruneAnchor;
    bool m_tickQueued = false;
    // Saves handed to the writer whose outcome has not been applied yet.
    int m_savesInFlight = 0;
    quint64 m_saveSequence = 0;
    // The last span start of the archive on disk, as of the last complete save or the read: what a
    // tail written now continues.
    std::optional<ActivityInstant> m_storedLastSpanStart;
    // A tail lies beside the archive, to be removed by the first save from this sequence on.
    std::optional<quint64> m_tailCoveredBy;
    bool m_sleepReleasePending = false;
    bool m_terminated = false;
    // The quit's final save is made (or the threads were asked to end): nothing is recorded or
    // saved any more.
    bool m_quitDone = false;
    // The quit could not wait for the archive's read, and kept what was recorded beside it.
    bool m_loadGivenUp = false;
    // The sequence of the quit's final save, once handed to the writer, and whether it was written.
    std::optional<quint64> m_finalSave;
    bool m_finalSaveWritten = false;
    // The quit had recorded something that was not on disk yet.
    bool m_quitHasToKeep = false;
    // Applications recorded under the id they have without a desktop entry while the entries are
    // still read: the id recorded, since when, and how to ask again.
    struct PendingIdentity {
        ActivityApp recorded;
        ActivityInstant since = 0;
        std::function<RunningApplication()> settle;
    };
    std::vector<PendingIdentity> m_pendingIdentities;
    // The application in front at the last system read is pending.
    bool m_frontmostPending = false;

    ArchiveFile m_file;
    Environment m_env;
    // The writes beside the archive that had not ended when they were last waited for.
    struct BesideWrite {
        // Writes; sets `wrote` when it wrote anything, and calls `placed` once that is in place,
        // before its flushes.
        using Write = std::function<ArchiveFile::Status(bool& wrote, const std::function<void()>& placed)>;
        struct Outcome {
            std::mutex mutex;
            std::condition_variable done;
            std::optional<ArchiveFile::Status> status;
            bool wrote = false;
            // What it writes is in place (renamed), if not flushed yet.
            bool placed = false;
        };
        std::shared_ptr<Outcome> outcome;
        std::thread thread;
    };
    std::vector<BesideWrite> m_besideWrites;
    // The quit's writes beside the archive, ended or not: they hold what it kept.
    std::vector<std::shared_ptr<BesideWrite::Outcome>> m_keptBeside;
    // Last: stopped (after writing what waits) before the file and the rest go.
    std::unique_ptr<ArchiveWriter> m_writer;
};
