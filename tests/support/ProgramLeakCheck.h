#pragma once

#include <QProcessEnvironment>

// For a program that a test starts, in a build with LeakSanitizer: its leak check may run while it
// is still at work (the termination watchdog runs it before ending the program), where the
// blocks that system libraries reach by other means than pointers look lost. They are suppressed
// (tests/support/LeakSanitizer.supp), as the test programs suppress them in TestMain.cpp.
inline void suppressLibraryLeaks(QProcessEnvironment& env)
{
    env.insert(QStringLiteral("LSAN_OPTIONS"),
               QStringLiteral("suppressions=" MORROWDIAL_SOURCE_DIR "/tests/support/LeakSanitizer.supp"));
}
