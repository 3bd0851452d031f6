#pragma once

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QString>

#include <cstdlib>
#include <cstdio>
#include <unistd.h>

// A private folder for the whole fuzzing process, emptied between inputs.
class FuzzFolder {
public:
    FuzzFolder()
    {
        QByteArray pattern = QDir::tempPath().toLocal8Bit() + "/morrowdial-fuzz-XXXXXX";
        if (::mkdtemp(pattern.data()) == nullptr) {
            std::perror("mkdtemp");
            std::abort();
        }
        m_path = QString::fromLocal8Bit(pattern);
    }
    ~FuzzFolder() { QDir(m_path).removeRecursively(); }

    QString path() const { return m_path; }
    QString file(const QString& name) const { return m_path + QLatin1Char('/') + name; }

    void write(const QString& name, const uint8_t* data, size_t size) const { writeFile(file(name), data, size); }
    static void writeFile(const QString& path, const uint8_t* data, size_t size)
    {
        QFile out(path);
        if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate)
            || out.write(reinterpret_cast<const char*>(data), qint64(size)) != qint64(size)) {
            std::fprintf(stderr, "cannot write the fuzz input\n");
            std::abort();
        }
    }
    QStringList entries() const
    {
        return QDir(m_path).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System,
                                      QDir::Name);
    }
    void clear() const
    {
        for (const QString& name : entries()) {
            if (!QFile::remove(file(name)))
                QDir(file(name)).removeRecursively();
        }
    }

private:
    QString m_path;
};

// Stops the run with a message libFuzzer records as a crash, for broken promises that are not
// memory errors.
#define FUZZ_REQUIRE(condition)                                                                   \
    do {                                                                                          \
        if (!(condition)) {                                                                       \
            std::fprintf(stderr, "promise broken: %s (%s:%d)\n", #condition, __FILE__, __LINE__);  \
            std::abort();                                                                         \
        }                                                                                         \
    } while (0)
