#pragma once

#include <gtest/gtest.h>

#include <QFile>
#include <QString>

#include <sys/inotify.h>
#include <unistd.h>

// Counts how often a folder itself is opened (as a walk through it opens it) and how often the
// files in it are opened, through inotify. Its closings are watched too: two openings in a row,
// unread, would come as one event.
class Openings {
public:
    explicit Openings(const QString& folder)
        : m_watch(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC))
    {
        EXPECT_GE(::inotify_add_watch(m_watch, QFile::encodeName(folder).constData(), IN_OPEN | IN_CLOSE), 0);
    }
    ~Openings() { ::close(m_watch); }
    Openings(const Openings&) = delete;
    Openings& operator=(const Openings&) = delete;

    struct Counts {
        int folder = 0;
        int files = 0;
        // More events came than the kernel queues: the counts are too low.
        bool overflowed = false;
    };

    // The openings since the last call.
    Counts take()
    {
        Counts counts;
        alignas(struct inotify_event) char buffer[4096];
        for (;;) {
            const ssize_t count = ::read(m_watch, buffer, sizeof buffer);
            if (count <= 0)
                break;
            for (ssize_t at = 0; at < count;) {
                const auto* event = reinterpret_cast<const struct inotify_event*>(buffer + at);
                if (event->mask & IN_Q_OVERFLOW)
                    counts.overflowed = true;
                else if (event->mask & IN_OPEN)
                    ++(event->len == 0 ? counts.folder : counts.files);
                at += ssize_t(sizeof(struct inotify_event) + event->len);
            }
        }
        return counts;
    }

private:
    int m_watch;
};
