#pragma once

// Checks that a reader leaves an agent's folder exactly as it found it: no file appears or goes,
// and every file keeps its bytes. The -shm index of a live write-ahead log is the one file that
// SQLite's own protocol lets every reader touch, so only its presence is compared.

#include "SqliteFixture.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>

#include <map>
#include <memory>
#include <string>

namespace ReadOnlyScan {

inline std::map<std::string, QByteArray> contents(const QString& root)
{
    std::map<std::string, QByteArray> files;
    QDirIterator it(root, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        QFile file(path);
        const QByteArray bytes = file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<unreadable>");
        files[QDir(root).relativeFilePath(path).toStdString()] = path.endsWith(QLatin1String("-shm")) ? QByteArray() : bytes;
    }
    return files;
}

// The ways an agent leaves its database behind.
enum class Journal {
    rollback,      // the default journal, no writer running
    walIdleWriter, // write-ahead log with the writer still connected: -wal and -shm exist
    walNoWriter,   // write-ahead log whose writer has gone: no -wal or -shm
};

inline const char* name(Journal journal)
{
    switch (journal) {
    case Journal::rollback:
        return "rollback";
    case Journal::walIdleWriter:
        return "walIdleWriter";
    case Journal::walNoWriter:
        return "walNoWriter";
    }
    return "";
}

// Builds the database at `path` with `sql` in the given journal mode; for walIdleWriter the
// returned writer keeps its connection (and the log) open until it is dropped.
inline std::unique_ptr<SqliteWriter> build(const QString& path, Journal journal, const QByteArray& sql)
{
    auto writer = std::make_unique<SqliteWriter>(path);
    if (journal != Journal::rollback)
        writer->exec("PRAGMA journal_mode=WAL; PRAGMA wal_autocheckpoint=0;");
    writer->exec(sql);
    if (journal != Journal::walIdleWriter)
        writer.reset();
    return writer;
}

} // namespace ReadOnlyScan
