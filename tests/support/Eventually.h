#pragma once

#include <QDeadlineTimer>
#include <QTest>

#include <functional>

// Runs the event loop until `condition` holds or `milliseconds` have passed, and says whether it
// held. Use it in place of QtTest's QTRY_ macros, whose failures GoogleTest never sees (they only
// return from the test function, which then passes). A condition that starts a program or asks
// another process asks less often: give a longer `stepMs`. The default limit is generous: it is
// reached only when the condition never comes, and a loaded machine (sanitizers, a whole suite
// run in parallel) may take seconds over work that takes milliseconds alone.
inline bool eventually(const std::function<bool()>& condition, int milliseconds = 15000, int stepMs = 10)
{
    const QDeadlineTimer deadline(milliseconds);
    while (!condition()) {
        if (deadline.hasExpired())
            return false;
        QTest::qWait(stepMs);
    }
    return true;
}
