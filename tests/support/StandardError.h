#pragma once

#include "FixtureTree.h"

#include <QByteArray>
#include <QFile>

#include <cstdio>
#include <functional>

#include <fcntl.h>
#include <unistd.h>

// What the code under test writes on standard error while `body` runs.
inline QByteArray standardErrorOf(const std::function<void()>& body)
{
    FixtureTree tree;
    const QString path = tree.path(QStringLiteral("stderr.txt"));
    const int capture = ::open(QFile::encodeName(path).constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    const int saved = ::dup(STDERR_FILENO);
    std::fflush(stderr);
    ::dup2(capture, STDERR_FILENO);
    body();
    std::fflush(stderr);
    ::dup2(saved, STDERR_FILENO);
    ::close(saved);
    ::close(capture);
    QFile file(path);
    file.open(QIODevice::ReadOnly);
    return file.readAll();
}
