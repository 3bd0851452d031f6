#pragma once

#include <QDeadlineTimer>
#include <QTest>

#include <functional>

// Runs the event loop until `condition` holds or `milliseconds` have passed, and says whether it
// held. Use it in place of QtTest's QTRY_ macros, whose failures GoogleTest never sees (they only
// return from the test function, which then passes).
inline bool eventually(const std::function<bool()>& condition, int milliseconds = 3000)
{
    const QDeadlineTimer deadline(milliseconds);
    while (!condition()) {
        if (deadline.hasExpired())
            return false;
        QTest::qWait(10);
    }
    return true;
}
