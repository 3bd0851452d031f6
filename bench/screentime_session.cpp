// A desktop session in which screen time counts, for the benchmark scripts: the tests' stand-in
// logind (an active, unlocked session) on the bus at DBUS_SYSTEM_BUS_ADDRESS, and one window of an
// application "BenchApp" made active on DISPLAY, with a small pointer move every 5 s so the
// session never turns idle. Prints "ready" once both are in place and runs until it is ended.
#include "FakeLogind.h"
#include "XClient.h"

#include <QCoreApplication>
#include <QTimer>

#include <cstdio>

int main(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    const QString address = qEnvironmentVariable("DBUS_SYSTEM_BUS_ADDRESS");
    FakeLogind logind(address);
    if (address.isEmpty() || !logind.ok()) {
        std::fprintf(stderr, "no stand-in logind on DBUS_SYSTEM_BUS_ADDRESS\n");
        return 1;
    }
    XClient x;
    if (!x.ok() || !fakeMouseMove()) {
        std::fprintf(stderr, "no X server with XTest on DISPLAY\n");
        return 1;
    }
    x.activate(x.window(QByteArray("benchapp\0BenchApp\0", 18), static_cast<uint32_t>(QCoreApplication::applicationPid())));
    QTimer input;
    QObject::connect(&input, &QTimer::timeout, [] { fakeMouseMove(); });
    input.start(5000);
    std::printf("ready\n");
    std::fflush(stdout);
    return app.exec();
}
