#pragma once

// A file written at its own size with its modification time put back, as a sync tool, an editor
// that keeps times or `touch -r` leaves it: in place, or as a new file after the old one was
// deleted, which takes the freed inode on most file systems (ext4 does). Its path, size,
// modification time and often its inode are those of the file that was read; only the change
// time, which no program can set back, tells them apart.

#include <QByteArray>
#include <QFile>
#include <QString>

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

enum class TimePutBack { inPlace, asNewFile };

inline const char* nameOf(TimePutBack how)
{
    return how == TimePutBack::inPlace ? "written in place" : "written as a new file";
}

// Writes `contents`, of the file's size, over the file at `path` the way `how` says, then puts
// its access and modification times back. Returns once the file system shows another change time
// than before (at once, but for a file system whose clock ticks coarsely).
inline void writeWithTimePutBack(const QString& path, const QByteArray& contents, TimePutBack how)
{
    const QByteArray native = QFile::encodeName(path);
    struct stat before {};
    ASSERT_EQ(::stat(native.constData(), &before), 0);
    ASSERT_EQ(qint64(contents.size()), qint64(before.st_size)) << "the file keeps its size";
    if (how == TimePutBack::asNewFile) {
        ASSERT_EQ(::unlink(native.constData()), 0);
    }
    {
        QFile file(path);
        // ReadWrite: in place the file is overwritten, never cut to nothing first.
        ASSERT_TRUE(file.open(QIODevice::ReadWrite));
        ASSERT_EQ(file.write(contents), contents.size());
    }
    const timespec times[2] = {before.st_atim, before.st_mtim};
    struct stat after {};
    for (int attempt = 0;; ++attempt) {
        ASSERT_EQ(::utimensat(AT_FDCWD, native.constData(), times, 0), 0);
        ASSERT_EQ(::stat(native.constData(), &after), 0);
        if (after.st_ctim.tv_sec != before.st_ctim.tv_sec || after.st_ctim.tv_nsec != before.st_ctim.tv_nsec)
            break;
        ASSERT_LT(attempt, 1000) << "the change time never moved";
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    ASSERT_EQ(after.st_mtim.tv_sec, before.st_mtim.tv_sec);
    ASSERT_EQ(after.st_mtim.tv_nsec, before.st_mtim.tv_nsec);
    ASSERT_EQ(after.st_size, before.st_size);
}

// The same, `from` replaced by `to` of its length in the file's contents.
inline void rewriteWithTimePutBack(const QString& path, const QByteArray& from, const QByteArray& to, TimePutBack how)
{
    ASSERT_EQ(from.size(), to.size());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    QByteArray contents = file.readAll();
    file.close();
    const qsizetype at = contents.indexOf(from);
    ASSERT_GE(at, 0) << from.constData();
    contents.replace(at, from.size(), to);
    writeWithTimePutBack(path, contents, how);
}
