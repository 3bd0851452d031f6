#include "ScreenTimeMonitor/ArchiveWriter.h"

#include <pthread.h>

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
    m_thread.join();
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
    const auto idle = [this] { return !m_waiting && !m_writing; };
    if (!limit) {
        m_changed.wait(lock, idle);
        return true;
    }
    return m_changed.wait_for(lock, *limit, idle);
}

std::vector<ArchiveWriter::Result> ArchiveWriter::takeResults()
{
    std::lock_guard lock(m_mutex);
    return std::exchange(m_results, {});
}

ArchiveFile::Status ArchiveWriter::withIdleFile(const std::function<ArchiveFile::Status(ArchiveFile&)>& action)
{
    waitUntilIdle();
    std::lock_guard file(m_fileMutex);
    return action(m_file);
}

void ArchiveWriter::run()
{
    pthread_setname_np(pthread_self(), "screen-time-save");
    for (;;) {
        Job job;
        {
            std::unique_lock lock(m_mutex);
            m_changed.wait(lock, [this] { return m_waiting || m_stopping; });
            if (!m_waiting)
                return;
            job = std::move(*m_waiting);
            m_waiting.reset();
            m_writing = true;
        }
        bool saved = false;
        bool abandoned = false;
        {
            std::lock_guard file(m_fileMutex);
            if (!job.archive.validate()) {
                const QByteArray bytes = job.archive.encode();
                abandoned = m_hold && !m_hold(Stage::afterEncoding);
                saved = !abandoned && m_file.write(bytes) == ArchiveFile::Status::Ok;
            }
        }
        // The spans are shared with the main thread's recorder: let go of them before the result
        // is told, so that the recorder's next change, when the write finished in time, does not
        // have to copy them first.
        job.archive = {};
        {
            std::lock_guard lock(m_mutex);
            if (!abandoned)
                m_results.push_back(Result{saved, job.requestUptime, job.retry});
            m_writing = false;
        }
        m_changed.notify_all();
        if (m_resultsReady)
            m_resultsReady();
    }
}
