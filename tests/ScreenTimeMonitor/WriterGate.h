#pragma once

#include "ScreenTimeMonitor/ArchiveWriter.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>

// Holds an archive writer's thread at one stage of its jobs while the gate is closed. Opening it
// lets the held job go on, or abandons it and every later one at that stage, as the end of the
// process would. Open (passing everything) until close().
class WriterGate {
public:
    explicit WriterGate(ArchiveWriter::Stage stage) : m_state(std::make_shared<State>()) { m_state->stage = stage; }

    // The writer's hold; it may outlive the gate.
    ArchiveWriter::Hold hold() const
    {
        return [state = m_state](ArchiveWriter::Stage stage) {
            if (stage != state->stage)
                return true;
            std::unique_lock lock(state->mutex);
            if (state->closed) {
                // Relaxed on purpose: a test that waits for this does not order the writer's work
                // before its own, so ThreadSanitizer still sees the two threads' accesses as
                // concurrent.
                state->reached.store(true, std::memory_order_relaxed);
                state->opened.wait(lock, [&] { return !state->closed; });
            }
            return state->goOn;
        };
    }

    void close()
    {
        std::lock_guard lock(m_state->mutex);
        m_state->closed = true;
        m_state->reached.store(false, std::memory_order_relaxed);
    }
    // A job has come to the closed gate.
    bool reached() const { return m_state->reached.load(std::memory_order_relaxed); }
    // Waits for a job to come to the closed gate, at most `limit`; true when one did.
    bool waitUntilReached(std::chrono::milliseconds limit = std::chrono::seconds(20)) const
    {
        const auto deadline = std::chrono::steady_clock::now() + limit;
        while (!reached()) {
            if (std::chrono::steady_clock::now() > deadline)
                return false;
            std::this_thread::yield();
        }
        return true;
    }
    void open(bool goOn = true)
    {
        {
            std::lock_guard lock(m_state->mutex);
            m_state->closed = false;
            m_state->goOn = goOn;
        }
        m_state->opened.notify_all();
    }

private:
    struct State {
        ArchiveWriter::Stage stage = ArchiveWriter::Stage::afterEncoding;
        std::mutex mutex;
        std::condition_variable opened;
        bool closed = false;
        bool goOn = true;
        std::atomic<bool> reached{false};
    };
    std::shared_ptr<State> m_state;
};
