#include "Platform/DesktopEntries.h"
#if !defined(MORROWDIAL_TESTS_WITHOUT_WINDOWS)
#include "UI/Appearance.h"
#endif

#include <QApplication>
#include <QByteArray>
#include <QTest>

#include <gtest/gtest.h>

// Leaks inside system libraries that the program cannot free (LeakSanitizer reads this hook).
extern "C" const char* __lsan_default_suppressions()
{
    return "leak:libfontconfig.so\n";
}

// Every test program runs inside a QApplication (offscreen unless the test environment says
// otherwise) so that widgets, timers and queued calls work.
int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    ::testing::InitGoogleTest(&argc, argv);
    QApplication app(argc, argv);
    const int status = RUN_ALL_TESTS();
    // Qt hands the session bus's connection, when first made, an object that enables its
    // dispatch on this thread's next turn of the event loop; a test that ended before that turn
    // would leave the object to LeakSanitizer. The turn is taken here, as the program's own
    // event loop takes it.
    QCoreApplication::sendPostedEvents();
#if !defined(MORROWDIAL_TESTS_WITHOUT_WINDOWS)
    // The shared appearance asks the desktop's settings without waiting; the answers are taken as
    // the program's event loop would take them, or libdbus leaves them unfreed at the end.
    static_cast<void>(QTest::qWaitFor([] { return !AppearanceManager::portalReadsPending(); }, 10'000));
#endif
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    // As the program at quit: the shared desktop-entry scan, if a test made it, ends and is joined
    // before the static destructors.
    if (DesktopEntries* entries = DesktopEntries::sharedIfMade())
        entries->stopScanning(QDeadlineTimer(QDeadlineTimer::Forever));
    return status;
}
