#include "support/FixtureTree.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>

FixtureTree::FixtureTree() = default;

QString FixtureTree::path(const QString& relative) const
{
    if (relative.isEmpty())
        return root();
    return root() + QLatin1Char('/') + relative;
}

QString FixtureTree::write(const QString& relative, const QByteArray& contents)
{
    const QString full = path(relative);
    QDir().mkpath(QFileInfo(full).absolutePath());
    QFile file(full);
    if (file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        file.write(contents);
    return full;
}

QString FixtureTree::append(const QString& relative, const QByteArray& contents)
{
    const QString full = path(relative);
    QDir().mkpath(QFileInfo(full).absolutePath());
    QFile file(full);
    if (file.open(QIODevice::WriteOnly | QIODevice::Append))
        file.write(contents);
    return full;
}

QString FixtureTree::mkdir(const QString& relative)
{
    const QString full = path(relative);
    QDir().mkpath(full);
    return full;
}

QString FixtureTree::fifo(const QString& relative)
{
    const QString full = path(relative);
    QDir().mkpath(QFileInfo(full).absolutePath());
    ::mkfifo(QFile::encodeName(full).constData(), 0600);
    return full;
}

QString FixtureTree::symlink(const QString& relative, const QString& target)
{
    const QString full = path(relative);
    QDir().mkpath(QFileInfo(full).absolutePath());
    // A fixture that is not there would let a test pass for the wrong reason.
    if (::symlink(QFile::encodeName(target).constData(), QFile::encodeName(full).constData()) != 0)
        ADD_FAILURE() << "could not link " << full.toStdString() << " to " << target.toStdString();
    return full;
}

bool FixtureTree::remove(const QString& relative)
{
    const QString full = path(relative);
    const QFileInfo info(full);
    if (info.isDir() && !info.isSymLink())
        return QDir(full).removeRecursively();
    return QFile::remove(full);
}

bool FixtureTree::touch(const QString& relative, const QDateTime& modified)
{
    const qint64 ms = modified.toMSecsSinceEpoch();
    struct timespec times[2];
    times[0].tv_sec = time_t(ms / 1000);
    times[0].tv_nsec = long((ms % 1000) * 1000000);
    times[1] = times[0];
    return ::utimensat(AT_FDCWD, QFile::encodeName(path(relative)).constData(), times, AT_SYMLINK_NOFOLLOW) == 0;
}

bool FixtureTree::chmod(const QString& relative, int mode)
{
    return ::chmod(QFile::encodeName(path(relative)).constData(), mode_t(mode)) == 0;
}
