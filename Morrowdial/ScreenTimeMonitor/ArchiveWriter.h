#pragma once

#include "ScreenTimeMonitor/ActivityArchive.h"
#include "ScreenTimeMonitor/ArchiveFile.h"

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

// Validates, encodes and writes the screen-time archive on a thread of its own, so that a month
// of spans never holds the main thread. One archive is written at a time; an archive handed in
// while another waits replaces the waiting one (it is newer and holds everything the older one
// did). Results come back in order through takeResults(); `resultsReady` is called on the
// writer's thread each time one is added.
class ArchiveWriter {
public:
    struct Job {
        ActivityArchive archive;
        // Handed back with the result.
        double requestUptime = 0;
        bool retry = false;
    };
    struct Result {
        bool saved = false;
        double requestUptime = 0;
        bool retry = false;
    };

    // Tests: called on the writer's thread at each stage of a job and may hold it there; false
    // abandons the job at that point, as the end of the process would (no write, no result).
    enum class Stage { afterEncoding };
    using Hold = std::function<bool(Stage)>;

    ArchiveWriter(ArchiveFile& file, std::function<void()> resultsReady, Hold hold = {});
    // Writes what is still waiting, then stops the thread.
    ~ArchiveWriter();
    ArchiveWriter(const ArchiveWriter&) = delete;
    ArchiveWriter& operator=(const ArchiveWriter&) = delete;

    // False when the job took the place of one still waiting (whose result never comes); the
    // retry mark of the waiting job carries over.
    bool submit(Job job);
    // Blocks until nothing waits or is being written, at most `limit`; true when that is so.
    bool waitUntilIdle(std::optional<std::chrono::milliseconds> limit = std::nullopt);
    std::vector<Result> takeResults();

    // Runs `action` on the file once nothing waits or is being written, and while nothing is.
    ArchiveFile::Status withIdleFile(const std::function<ArchiveFile::Status(ArchiveFile&)>& action);

private:
    void run();

    ArchiveFile& m_file;
    std::function<void()> m_resultsReady;
    Hold m_hold;
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::optional<Job> m_waiting;
    bool m_writing = false;
    bool m_stopping = false;
    std::vector<Result> m_results;
    // Held while the file is written or removed.
    std::mutex m_fileMutex;
    std::thread m_thread;
};
