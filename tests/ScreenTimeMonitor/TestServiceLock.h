#pragma once

#include <QFile>
#include <QString>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

// Test programs run in parallel against the services of one test run (one X server, one
// stand-in system bus). A test that changes a service's shared state holds this lock, named
// after the service, for its duration.
class TestServiceLock {
public:
    explicit TestServiceLock(const char* service)
    {
        QString folder = qEnvironmentVariable("XDG_RUNTIME_DIR");
        if (folder.isEmpty())
            folder = QStringLiteral("/tmp");
        const QByteArray path = QFile::encodeName(folder + QStringLiteral("/morrowdial-test-") + QLatin1String(service)
                                                  + QStringLiteral(".lock"));
        m_fd = ::open(path.constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
        if (m_fd >= 0)
            ::flock(m_fd, LOCK_EX);
    }
    ~TestServiceLock()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    TestServiceLock(const TestServiceLock&) = delete;
    TestServiceLock& operator=(const TestServiceLock&) = delete;

private:
    int m_fd = -1;
};
