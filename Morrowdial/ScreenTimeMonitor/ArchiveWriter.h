#pragma once

#include "ScreenTimeMonitor/ActivityArchive.h"
#include "ScreenTimeMonitor/ArchiveFile.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

// Reads, validates, encodes and writes the screen-time archive on a thread of its own, so that a
// month of spans never holds the main thread. A read asked for goes before any write. One archive
// is written at a time; an archive handed in while another waits replaces the waiting one (it is
// newer and holds everything the older one did). Results come back in order through
// takeResults() and takeLoaded(); `resultsReady` is called on the writer's thread each time one
// is added.
class ArchiveWriter {
public:
    struct Job {
        ActivityArchive archive;
        // Handed back with the result.
        double requestUptime = 0;
        bool retry = false;
        quint64 sequence = 0;
    };
    struct Result {
        bool saved = false;
        // Not written: another instance holds the archive.
        bool refused = false;
        double requestUptime = 0;
        bool retry = false;
        quint64 sequence = 0;
        // The start of the last span written, when saved.
        std::optional<ActivityInstant> lastSpanStart;
        // The job's archive, handed back. Its spans are shared with the main thread's recorder,
        // which changes them in place once it holds the only share: the writer never lets go of
        // its share itself, where its reads would not be ordered before those changes;
        // takeResults() does, on the caller's thread, and leaves this empty.
        ActivityArchive archive;
    };
    // What reading the archive found.
    struct Loaded {
        enum class Outcome {
            missing,
            loaded,
            // Not readable, not a document, or not a valid one: never to be written over.
            unreadable,
        };
        Outcome outcome = Outcome::missing;
        // Another instance holds the archive: this one has read it but may not write it.
        bool refused = false;
        // When loaded: decoded, validated, with the tail beside it merged in.
        ActivityArchive archive;
        // The start of the last span of the archive as stored, before the tail: what a later
        // tail continues. Absent when the stored archive holds no span or there is none.
        std::optional<ActivityInstant> storedLastSpanStart;
        // A tail beside the archive was merged in: the first save that covers it removes them.
        bool tailMerged = false;
        // Unreadable because the file could not be read at all (no permission, a folder or a FIFO
        // in its place), not for what it holds: it may be readable again at the next start.
        bool readFailed = false;
    };

    // Tests: called on the writer's thread at each stage of a job and may hold it there; false
    // abandons the job at that point, as the end of the process would (no write, no result).
    // beforeRead: the lock was asked for, and the archive is about to be read. inTail: a tail
    // beside the archive is being read, between two of its blocks. beforeLoaded: read, decoded and
    // merged with its tails, the outcome not told yet. beforeTail: the monitor's tail at quit is
    // about to be written (on a thread of its own). beforeResult: written (or failed), the result
    // not told yet.
    enum class Stage { beforeLoad, beforeRead, inTail, beforeLoaded, afterEncoding, beforeResult, beforeTail };
    using Hold = std::function<bool(Stage)>;

    ArchiveWriter(ArchiveFile& file, std::function<void()> resultsReady, Hold hold = {});
    // Writes what is still waiting, then stops the thread, however long that takes.
    ~ArchiveWriter();
    ArchiveWriter(const ArchiveWriter&) = delete;
    ArchiveWriter& operator=(const ArchiveWriter&) = delete;

    // Takes the archive's lock if this instance does not hold it yet, then reads the archive and
    // its tails. Comes back through takeLoaded(). A `retake` (an instance that did not get the lock
    // asks again) that is refused comes back at once, without reading: only the lock is news.
    // `now`: the clock as the read is asked; see clockRead().
    void submitLoad(ActivityInstant now, bool retake = false);
    // The clock as the caller's thread last read it: a tail whose spans end after it when the read
    // comes to it is not merged. Told at every tick while the archive is read, so that what a quit
    // keeps meanwhile is not taken for a tail ahead of the clock.
    void clockRead(ActivityInstant now) { m_now.store(now); }
    // False when the job took the place of one still waiting (whose result never comes); the
    // retry mark of the waiting job carries over.
    bool submit(Job job);
    // Blocks until nothing waits or is being read or written, at most `limit`; true when that is so.
    bool waitUntilIdle(std::optional<std::chrono::milliseconds> limit = std::nullopt);
    std::vector<Result> takeResults();
    std::optional<Loaded> takeLoaded();

    // Runs `action` on the file once nothing waits or is being written, and while nothing is.
    ArchiveFile::Status withIdleFile(const std::function<ArchiveFile::Status(ArchiveFile&)>& action);

    // Whether the read asked for the archive's lock and got it; nothing before it asked. False
    // also where there was no folder to lock: then there is no archive either.
    std::optional<bool> holdsLock() const;
    // At a quit: whether this instance holds the archive's lock, asking for it now when the read
    // has not yet (a starved CPU may not have run the writer's thread at all), at most until
    // `deadline`; nothing when it could not be told by then.
    std::optional<bool> lockAtQuit(std::chrono::steady_clock::time_point deadline);
    // At a quit, held while the run's spans are written into the tail that appends: the read does
    // not read or move that file meanwhile. A read at that step gives it up at its next block, and
    // then its outcome is not told. Blocks until then; for a thread of the quit's.
    std::unique_lock<std::mutex> takeAppendsTail();
    // At a quit that cannot wait for the read: the read stops at its next step or block, touching
    // no tail from then on, and its outcome is not told.
    void abandonLoad();
    // The quit: asks the thread to end once what waits is written (a read waiting is dropped) and
    // joins it, if it ends by `deadline`. True once it has ended; it may be asked again.
    bool stop(std::chrono::steady_clock::time_point deadline);
    // What the thread is doing now: a read of the archive, a save (or one waits), or nothing.
    enum class Work { none, reading, saving };
    Work work() const;

    // The name of the writer's thread, as `top -H` and a debugger show it.
    static constexpr char threadName[] = "screentime-save";

private:
    void run();
    // Empty when the job was abandoned.
    std::optional<Loaded> load(bool retake);
    bool loadAbandoned() const;
    std::optional<Result> write(const Job& job);

    ArchiveFile& m_file;
    std::function<void()> m_resultsReady;
    Hold m_hold;
    mutable std::mutex m_mutex;
    std::condition_variable m_changed;
    bool m_loadWaiting = false;
    bool m_loadIsRetake = false;
    std::atomic<ActivityInstant> m_now{0};
    std::optional<Job> m_waiting;
    bool m_writing = false;
    bool m_reading = false;
    bool m_stopping = false;
    // The thread has left run().
    bool m_ended = false;
    std::vector<Result> m_results;
    std::optional<Loaded> m_loaded;
    // The archives of abandoned jobs (tests), let go of with the writer, after its thread.
    std::vector<ActivityArchive> m_abandoned;
    // Held while the file is read, written or removed.
    std::mutex m_fileMutex;
    std::atomic<bool> m_loadAbandoned{false};
    // Held by the read while it reads, merges or moves the tail that appends, and by the quit
    // while it writes that tail; the quit asks for it through m_appendsWanted.
    std::mutex m_appendsMutex;
    std::atomic<bool> m_appendsWanted{false};
    // Of the last read: nothing before it asked for the lock, then whether it holds it.
    std::atomic<int> m_lockState{0};
    std::thread m_thread;
};
