#pragma once

// Permission bits do not stop root, and the test machines run tests as root. A test that needs
// an unreadable file or folder runs its body through runUnprivileged: in-process for an
// ordinary user, else in a forked child that has dropped to the "nobody" ids.
//
// The ids belong to the whole child, so reads the body hands to a thread of its own are refused
// too (dropping capabilities would cover only the calling thread). The child holds only the
// forking thread: the body must not wait on a thread that the test started before the fork.

#include <gtest/gtest.h>

#include <QFile>
#include <QString>

#include <filesystem>
#include <functional>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

inline constexpr uid_t unprivilegedId = 65534;

// The body reports failures with ADD_FAILURE/EXPECT_* when in-process; in the child it returns
// false instead, and the parent turns that into one failure.
inline void runUnprivileged(const std::function<bool()>& body)
{
    if (::geteuid() != 0) {
        EXPECT_TRUE(body());
        return;
    }
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        if (::setgid(unprivilegedId) != 0 || ::setuid(unprivilegedId) != 0)
            ::_exit(2);
        ::_exit(body() ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "the unprivileged body failed (2: could not drop privileges)";
}

// Gives the tree at `path` to the unprivileged user, so that it can enter it and change modes.
inline void handOver(const QString& path)
{
    if (::geteuid() != 0)
        return;
    const std::filesystem::path root(QFile::encodeName(path).toStdString());
    ASSERT_EQ(::lchown(root.c_str(), unprivilegedId, unprivilegedId), 0);
    for (const auto& entry : std::filesystem::recursive_directory_iterator(root))
        ASSERT_EQ(::lchown(entry.path().c_str(), unprivilegedId, unprivilegedId), 0);
}
