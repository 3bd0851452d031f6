#include "ScreenTimeMonitor/ArchiveWriter.h"

#include "ScreenTimeMonitor/ArchiveTail.h"

#include <cstdio>
#include <cstring>
#include <thread>

#include <pthread.h>

namespace {

// The lock states of m_lockState.
enum : int { lockNotAsked, lockHeld, lockNotHeld };

// Linux takes at most 15 characters and refuses a longer name whole.
static_assert(sizeof ArchiveWriter::threadName <= 16);

} // namespace

ArchiveWriter::ArchiveWriter(ArchiveFile& file, std::function<void()> resultsReady, Hold hold)
    : m_file(file)
    , m_resultsReady(std::move(resultsReady))
    , m_hold(std::move(hold))
    , m_thread([this] { run(); })
{
}

ArchiveWriter::~ArchiveWriter()
{
    {
        std::lock_guard lock(m_mutex);
        m_stopping = true;
    }
    m_changed.notify_all();
    if (m_thread.joinable())
        m_thread.join();
}

bool ArchiveWriter::stop(std::chrono::steady_clock::time_point deadline)
{
    {
        std::unique_lock lock(m_mutex);
        m_stopping = true;
        m_changed.notify_all();
        if (!m_changed.wait_until(lock, deadline, [this] { return m_ended; }))
            return false;
    }
    if (m_thread.joinable())
        m_thread.join();
    return true;
}

ArchiveWriter::Work ArchiveWriter::work() const
{
    std::lock_guard lock(m_mutex);
    if (m_writing)
        return m_reading ? Work::reading : Work::saving;
    if (m_waiting)
        return Work::saving;
    return m_loadWaiting && !m_stopping ? Work::reading : Work::none;
}

std::optional<bool> ArchiveWriter::holdsLock() const
{
    const int state = m_lockState.load();
    if (state == lockNotAsked)
        return std::nullopt;
    return state == lockHeld;
}

std::optional<bool> ArchiveWriter::lockAtQuit(std::chrono::steady_clock::time_point deadline)
{
    for (;;) {
        if (const std::optional<bool> held = holdsLock())
            return held;
        // Free: the read has not begun, and asks for the lock first thing once it does, under
        // this same mutex (the answer is then the same). Taken: the read is about to tell.
        if (std::unique_lock file(m_fileMutex, std::try_to_lock); file.owns_lock()) {
            const bool held = m_file.takeLock() && m_file.holdsLock();
            m_lockState.store(held ? lockHeld : lockNotHeld);
            return held;
        }
        if (std::chrono::steady_clock::now() >= deadline)
            return std::nullopt;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

std::unique_lock<std::mutex> ArchiveWriter::takeAppendsTail()
{
    m_appendsWanted.store(true);
    std::unique_lock lock(m_appendsMutex);
    m_appendsWanted.store(false);
    return lock;
}

void ArchiveWriter::abandonLoad()
{
    m_loadAbandoned.store(true);
}

bool ArchiveWriter::loadAbandoned() const
{
    return m_loadAbandoned.load();
}

void ArchiveWriter::submitLoad(ActivityInstant now, bool retake)
{
    clockRead(now);
    {
        std::lock_guard lock(m_mutex);
        m_loadIsRetake = retake;
        m_loadWaiting = true;
    }
    m_changed.notify_all();
}

bool ArchiveWriter::submit(Job job)
{
    bool replaced = false;
    {
        std::lock_guard lock(m_mutex);
        if (m_waiting) {
            job.retry = job.retry || m_waiting->retry;
            replaced = true;
        }
        m_waiting = std::move(job);
    }
    m_changed.notify_all();
    return !replaced;
}

bool ArchiveWriter::waitUntilIdle(std::optional<std::chrono::milliseconds> limit)
{
    std::unique_lock lock(m_mutex);
    const auto idle = [this] { return !m_loadWaiting && !m_waiting && !m_writing; };
    if (!limit) {
        m_changed.wait(lock, idle);
        return true;
    }
    return m_changed.wait_for(lock, *limit, idle);
}

std::vector<ArchiveWriter::Result> ArchiveWriter::takeResults()
{
    std::vector<Result> results;
    {
        std::lock_guard lock(m_mutex);
        results = std::exchange(m_results, {});
    }
    // Here, after the lock that orders the writer's reads before: the recorder may then change its
    // spans in place, with no copy, as soon as it holds the only share.
    for (Result& result : results)
        result.archive = {};
    return results;
}

std::optional<ArchiveWriter::Loaded> ArchiveWriter::takeLoaded()
{
    std::lock_guard lock(m_mutex);
    return std::exchange(m_loaded, std::nullopt);
}

ArchiveFile::Status ArchiveWriter::withIdleFile(const std::function<ArchiveFile::Status(ArchiveFile&)>& action)
{
    waitUntilIdle();
    std::lock_guard file(m_fileMutex);
    return action(m_file);
}

std::optional<ArchiveWriter::Loaded> ArchiveWriter::load(bool retake)
{
    if (m_hold && !m_hold(Stage::beforeLoad))
        return std::nullopt;
    std::lock_guard file(m_fileMutex);
    Loaded loaded;
    // Before anything is read: an instance that finds the archive held by another one never
    // writes it, so its copy, older by the time it would save, cannot replace the other's.
    loaded.refused = !m_file.takeLock();
    m_lockState.store(m_file.holdsLock() ? lockHeld : lockNotHeld);
    // Asked every 30 s while the other instance runs: decoding a month of spans each time would
    // cost a second of CPU for a result that is thrown away.
    if (loaded.refused && retake)
        return loaded;
    if (m_hold && !m_hold(Stage::beforeRead))
        return std::nullopt;
    if (loadAbandoned())
        return std::nullopt;
    const ArchiveFile::ReadResult read = m_file.read();
    std::optional<ActivityArchive> stored;
    if (read.status == ArchiveFile::Status::Ok) {
        stored = ActivityArchive::decode(read.bytes);
        // Validation checks the spans as the recorder's restore does.
        if (!stored || stored->validate()) {
            loaded.outcome = Loaded::Outcome::unreadable;
            return loaded;
        }
        loaded.outcome = Loaded::Outcome::loaded;
        if (!stored->spans.isEmpty())
            loaded.storedLastSpanStart = stored->spans.constLast().start;
    } else if (read.status != ArchiveFile::Status::Missing) {
        loaded.outcome = Loaded::Outcome::unreadable;
        loaded.readFailed = true;
        return loaded;
    }
    // The tails are left beside the archive when the final save at quit may not have ended, or
    // a quit came before the read had ended. Only the instance that holds the folder moves a tail
    // aside. Not once a quit has given up on this read: what the quit keeps is its own. A quit
    // that writes the tail that appends meanwhile is let through at once: this read is then
    // given up.
    const qint64 archiveSize = read.status == ArchiveFile::Status::Ok ? read.bytes.size() : 0;
    const auto abandoned = [this](bool appends) {
        return [this, appends] {
            return loadAbandoned() || (appends && m_appendsWanted.load()) || (m_hold && !m_hold(Stage::inTail));
        };
    };
    using Merged = ArchiveTail::Merged;
    const Merged afterSave = loadAbandoned() ? Merged::abandoned
        : ArchiveTail::mergeBeside(m_file, ArchiveFile::Tail::afterSave, stored, archiveSize, m_now.load(), !loaded.refused,
                                   abandoned(false));
    if (afterSave == Merged::abandoned)
        return std::nullopt;
    std::unique_lock appendsTail(m_appendsMutex);
    const Merged appends = loadAbandoned() ? Merged::abandoned
        : ArchiveTail::mergeBeside(m_file, ArchiveFile::Tail::appends, stored, archiveSize, m_now.load(), !loaded.refused,
                                   abandoned(true));
    appendsTail.unlock();
    if (appends == Merged::abandoned) {
        // The quit wrote what it recorded meanwhile: that, not this read, is what the next start
        // finds.
        abandonLoad();
        return std::nullopt;
    }
    loaded.tailMerged = afterSave == Merged::merged || appends == Merged::merged;
    if (stored) {
        loaded.outcome = Loaded::Outcome::loaded;
        loaded.archive = std::move(*stored);
    }
    return loaded;
}

std::optional<ArchiveWriter::Result> ArchiveWriter::write(const Job& job)
{
    std::lock_guard file(m_fileMutex);
    Result result{false, false, job.requestUptime, job.retry, job.sequence, std::nullopt};
    if (job.archive.validate())
        return result;
    const QByteArray bytes = job.archive.encode();
    if (m_hold && !m_hold(Stage::afterEncoding))
        return std::nullopt;
    const ArchiveFile::Status status = m_file.write(bytes);
    result.saved = status == ArchiveFile::Status::Ok;
    result.refused = status == ArchiveFile::Status::Refused;
    if (result.saved && !job.archive.spans.isEmpty())
        result.lastSpanStart = job.archive.spans.constLast().start;
    return result;
}

void ArchiveWriter::run()
{
    if (const int error = pthread_setname_np(pthread_self(), threadName); error != 0)
        std::fprintf(stderr, "Morrowdial: the screen-time writer's thread could not be named: %s\n", std::strerror(error));
    for (;;) {
        bool loading = false;
        bool retake = false;
        Job job;
        {
            std::unique_lock lock(m_mutex);
            m_changed.wait(lock, [this] { return m_loadWaiting || m_waiting || m_stopping; });
            if (m_stopping && !m_waiting) {
                m_ended = true;
                m_changed.notify_all();
                return;
            }
            // A read asked for goes first: a save must not come before the archive is known.
            loading = m_loadWaiting && !m_stopping;
            retake = m_loadIsRetake;
            m_loadWaiting = false;
            if (!loading) {
                job = std::move(*m_waiting);
                m_waiting.reset();
            }
            m_writing = true;
            m_reading = loading;
        }
        std::optional<Loaded> loaded;
        std::optional<Result> result;
        if (loading) {
            loaded = load(retake);
            if (loaded && m_hold && !m_hold(Stage::beforeLoaded))
                loaded.reset();
        } else {
            result = write(job);
            if (result && m_hold && !m_hold(Stage::beforeResult))
                result.reset();
            // The spans are shared with the main thread's recorder: the share goes back with the
            // result (takeResults() lets go of it), never dropped on this thread.
            if (result)
                result->archive = std::move(job.archive);
            else
                m_abandoned.push_back(std::move(job.archive));
        }
        {
            std::lock_guard lock(m_mutex);
            if (loaded)
                m_loaded = std::move(loaded);
            if (result)
                m_results.push_back(std::move(*result));
            m_writing = false;
            m_reading = false;
        }
        m_changed.notify_all();
        if (m_resultsReady)
            m_resultsReady();
    }
}
