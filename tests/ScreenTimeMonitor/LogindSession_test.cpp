#include "FakeLogind.h"
#include "TestServiceLock.h"
#include "Platform/LogindSession.h"
#include "support/Eventually.h"
#include "support/TempHome.h"

#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

namespace {

class LogindSessionTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        address = qEnvironmentVariable("MORROWDIAL_TEST_SYSTEM_BUS_ADDRESS");
        if (address.isEmpty())
            GTEST_SKIP() << "no stand-in system bus (run through scripts/with-test-services.sh)";
    }
    void TearDown() override { QDBusConnection::disconnectFromBus(QStringLiteral("logind-client")); }

    QDBusConnection client() { return QDBusConnection::connectToBus(address, QStringLiteral("logind-client")); }

    QString address;
    // One fake logind at a time may own its name on the shared bus.
    TestServiceLock lock{"system-bus"};
};

TEST_F(LogindSessionTest, FindsTheRealSessionThroughAutoAndFollowsIt)
{
    FakeLogind fake(address);
    ASSERT_TRUE(fake.ok());
    fake.locked = false;
    LogindSession session(client());
    QSignalSpy ready(&session, &LogindSession::ready);
    ASSERT_TRUE(ready.wait(3000));
    EXPECT_FALSE(session.isUnavailable());
    EXPECT_EQ(session.sessionPath(), QString::fromLatin1(FakeLogind::kSessionPath));
    EXPECT_EQ(session.active(), true);
    EXPECT_EQ(session.lockedHint(), false);

    QSignalSpy locked(&session, &LogindSession::lockedChanged);
    fake.setProperty("LockedHint", true);
    ASSERT_TRUE(locked.wait(3000));
    EXPECT_EQ(locked.takeFirst().at(0).toBool(), true);
    EXPECT_EQ(session.lockedHint(), true);

    QSignalSpy active(&session, &LogindSession::activeChanged);
    fake.setProperty("Active", false);
    ASSERT_TRUE(active.wait(3000));
    EXPECT_EQ(active.takeFirst().at(0).toBool(), false);
    EXPECT_EQ(session.active(), false);
}

TEST_F(LogindSessionTest, HoldsASleepDelayUntilReleasedAndTakesItAgainAfterWake)
{
    FakeLogind fake(address);
    ASSERT_TRUE(fake.ok());
    LogindSession session(client());
    ASSERT_TRUE(eventually([&] { return session.holdsSleepDelay(); }, 3000));
    EXPECT_FALSE(fake.allDelaysReleased());

    QSignalSpy sleep(&session, &LogindSession::prepareForSleep);
    fake.prepareForSleep(true);
    ASSERT_TRUE(sleep.wait(3000));
    EXPECT_TRUE(sleep.takeFirst().at(0).toBool());
    session.releaseSleepDelay();
    EXPECT_TRUE(fake.allDelaysReleased());

    fake.prepareForSleep(false);
    ASSERT_TRUE(sleep.wait(3000));
    ASSERT_TRUE(eventually([&] { return session.holdsSleepDelay(); }, 3000));
    EXPECT_EQ(fake.inhibitCalls, 2);
}

TEST_F(LogindSessionTest, WithoutLogindTheSessionStaysUnknown)
{
    LogindSession session(client());
    ASSERT_TRUE(eventually([&] { return session.isUnavailable(); }, 3000)) << "no logind answered";
    QTest::qWait(300);
    EXPECT_FALSE(session.isKnown());
    EXPECT_FALSE(session.lockedHint());
    EXPECT_FALSE(session.holdsSleepDelay());
}

TEST_F(LogindSessionTest, WithoutAutoObjectFallsBackToTheSessionId)
{
    FakeLogind fake(address, /*withAuto=*/false);
    ASSERT_TRUE(fake.ok());
    ScopedEnv id("XDG_SESSION_ID", "c7");
    LogindSession session(client());
    ASSERT_TRUE(eventually([&] { return session.isKnown(); }, 3000));
    EXPECT_EQ(session.sessionPath(), QString::fromLatin1(FakeLogind::kSessionPath));
}

} // namespace
