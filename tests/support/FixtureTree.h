#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <QTemporaryDir>

// A folder tree made at run time for one test: /proc and /sys fixtures, agent log folders,
// settings files. Paths are relative to the tree's root.
class FixtureTree {
public:
    FixtureTree();

    QString root() const { return m_dir.path(); }
    QString path(const QString& relative) const;

    // Writes the file, making its folders; returns the absolute path.
    QString write(const QString& relative, const QByteArray& contents);
    QString write(const QString& relative, const char* contents) { return write(relative, QByteArray(contents)); }
    QString append(const QString& relative, const QByteArray& contents);
    QString mkdir(const QString& relative);
    // A symbolic link at `relative` pointing to `target` (taken as written).
    QString symlink(const QString& relative, const QString& target);
    // A FIFO (named pipe) at `relative`, making its folders: what a reader must never wait on.
    QString fifo(const QString& relative);
    bool remove(const QString& relative);
    // Sets the modification time.
    bool touch(const QString& relative, const QDateTime& modified);
    bool chmod(const QString& relative, int mode);

private:
    QTemporaryDir m_dir;
};
