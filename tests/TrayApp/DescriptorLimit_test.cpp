// The limit on open files the main program runs at, started as a user starts it under a limit of
// the session's: raised only as far as the program needs, since everything it starts (dbus-launch,
// a bus daemon it autolaunches and which outlives it, the desktop's tools) inherits it.
#include "ProgramRun.h"

#include "support/Eventually.h"
#include "support/PrivateBus.h"
#include "support/PrivateDisplay.h"
#include "support/TempHome.h"

#include <gtest/gtest.h>

#include <sys/resource.h>

namespace {

// Whether the program has come up: its event loop answers on its bus.
bool hasStarted(ProgramRun& run)
{
    return eventually([&] { return run.process().state() == QProcess::NotRunning || run.answersFromItsEventLoop(); },
                      60000, 100)
        && run.process().state() == QProcess::Running;
}

} // namespace

// A session that gives less than the program needs gets it raised to the number the program names
// when refused, and no further; one that gives more keeps what it gave. Either way the hard limit
// is left as it was. The number is learnt from the refusal under a hard limit of 32.
TEST(DescriptorLimit, TheProgramRaisesItsLimitOnlyAsFarAsItNeeds)
{
    PrivateDisplay display;
    if (display.name().isEmpty())
        GTEST_SKIP() << "no Xvfb";
    rlimit ours{};
    ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &ours), 0);
    const rlim_t hard = ours.rlim_max == RLIM_INFINITY ? 8192 : ours.rlim_max;
    if (hard < 256)
        GTEST_SKIP() << "a hard limit this test cannot go above";
    rlim_t needed = 0;
    const struct {
        const char* name;
        rlim_t soft; // 0: the number the program named
        rlim_t hard;
        rlim_t runsAt; // 0: refused; 1: the number the program named
    } cases[] = {
        {"soft and hard 32: refused, naming what it needs", 32, 32, 0},
        {"soft 32 below a high hard limit", 32, hard, 1},
        {"soft right at what it needs", 0, hard, 1},
        {"soft above what it needs", 200, hard, 200},
        {"soft at the hard limit", hard, hard, hard},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempHome home;
        PrivateBus bus;
        ASSERT_FALSE(bus.address().isEmpty()) << "no dbus-daemon";
        ProgramRun run(bus.address());
        run.useDisplay(display.name());
        const rlimit given{c.soft ? c.soft : needed, c.hard};
        ASSERT_GT(given.rlim_cur, 0U) << "the number it needs was named";
        run.process().setChildProcessModifier([given] { ::setrlimit(RLIMIT_NOFILE, &given); });
        ASSERT_TRUE(run.start());
        if (c.runsAt == 0) {
            ASSERT_TRUE(eventually([&] { return run.process().state() == QProcess::NotRunning; }, 300000, 50))
                << run.said().constData();
            EXPECT_EQ(run.process().exitCode(), 1) << run.said().constData();
            const QByteArray said = run.said();
            const qsizetype at = said.indexOf("needs ");
            ASSERT_GE(at, 0) << said.constData();
            needed = said.mid(at + 6).split(';').value(0).toULongLong();
            ASSERT_GT(needed, 32U) << said.constData();
            ASSERT_LT(needed, 200U) << said.constData();
            continue;
        }
        ASSERT_TRUE(hasStarted(run)) << run.said().constData();
        rlimit inForce{};
        ASSERT_EQ(::prlimit(pid_t(run.process().processId()), RLIMIT_NOFILE, nullptr, &inForce), 0);
        EXPECT_EQ(inForce.rlim_cur, c.runsAt == 1 ? needed : c.runsAt);
        EXPECT_EQ(inForce.rlim_max, c.hard);
        EXPECT_TRUE(run.terminate()) << run.said().constData();
        EXPECT_EQ(run.process().exitCode(), 0) << run.said().constData();
        EXPECT_FALSE(run.said().contains("Too many open files")) << run.said().constData();
    }
}
