// Work handed to another thread's event loop (queueOnThread): it runs there, in order, never on
// the caller's stack, and goes with its receiver when that is deleted first. Under the test
// command's ThreadSanitizer stage, a small program (tests/programs/handoff_probe) shows what the
// sanitizer makes of a hand-off: the sender's writes are ordered before its own work and nothing
// else, so a race between two threads that merely both hand work over is still reported.
#include "Platform/ThreadHandOff.h"

#include <QCoreApplication>
#include <QObject>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTest>
#include <QThread>

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <vector>

namespace {

// A receiver on a thread of its own, with that thread's event loop running.
struct ReceiverThread {
    ReceiverThread()
    {
        receiver->moveToThread(&thread);
        thread.start();
    }
    ~ReceiverThread()
    {
        thread.quit();
        thread.wait();
    }
    QThread thread;
    std::unique_ptr<QObject> receiver = std::make_unique<QObject>();
};

bool builtWithThreadSanitizer()
{
#if defined(__SANITIZE_THREAD__)
    return true;
#else
    return false;
#endif
}

struct ProbeRun {
    int exitCode = -1;
    QByteArray errors;
};

ProbeRun runProbe(const char* scenario)
{
    QProcess probe;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // The first report ends the probe, as it ends the tests; the test command's suppressions stay.
    env.insert(QStringLiteral("TSAN_OPTIONS"),
               env.value(QStringLiteral("TSAN_OPTIONS")) + QStringLiteral(":halt_on_error=1:exitcode=66"));
    probe.setProcessEnvironment(env);
    probe.start(QStringLiteral(MORROWDIAL_HANDOFF_PROBE), {QString::fromLatin1(scenario)});
    if (!probe.waitForFinished(60000)) {
        probe.kill();
        probe.waitForFinished();
        return {};
    }
    return {probe.exitStatus() == QProcess::NormalExit ? probe.exitCode() : -1, probe.readAllStandardError()};
}

} // namespace

TEST(ThreadHandOff, WorkRunsOnTheReceiversThreadInTheOrderHandedOver)
{
    ReceiverThread target;
    std::vector<int> order;
    std::vector<bool> onTarget;
    std::atomic<int> done{0};
    for (int i = 0; i < 50; ++i) {
        queueOnThread(target.receiver.get(), [&, i] {
            order.push_back(i);
            onTarget.push_back(QThread::currentThread() == &target.thread);
            done.fetch_add(1, std::memory_order_release);
        });
    }
    ASSERT_TRUE(QTest::qWaitFor([&] { return done.load(std::memory_order_acquire) == 50; }, 15000));
    std::vector<int> expected(50);
    for (int i = 0; i < 50; ++i)
        expected[std::size_t(i)] = i;
    EXPECT_EQ(order, expected);
    EXPECT_EQ(onTarget, std::vector<bool>(50, true));
}

// Handed to the calling thread's own receiver, the work still waits for the event loop: it never
// runs inside the caller, which may hold what the work takes.
TEST(ThreadHandOff, WorkHandedToTheCallersOwnThreadWaitsForItsEventLoop)
{
    QObject receiver;
    bool ran = false;
    queueOnThread(&receiver, [&ran] { ran = true; });
    EXPECT_FALSE(ran);
    EXPECT_TRUE(QTest::qWaitFor([&] { return ran; }, 15000));
}

// Work whose receiver is deleted before it ran is let go of, with what it holds, and never runs.
TEST(ThreadHandOff, WorkWhoseReceiverWentFirstIsLetGoOfUnrun)
{
    auto payload = std::make_shared<int>(1);
    bool ran = false;
    {
        QObject receiver;
        queueOnThread(&receiver, [payload, &ran] { ran = *payload == 1; });
        EXPECT_EQ(payload.use_count(), 2) << "held by the work on its way";
    }
    QCoreApplication::processEvents();
    EXPECT_FALSE(ran);
    EXPECT_EQ(payload.use_count(), 1) << "let go of with its receiver";
}

// What a sender did before handing work over is seen by that work, also when the work is let go of
// unrun: the sanitizer reports neither.
TEST(ThreadHandOff, TheSanitizerSeesAHandOffAsOrdered)
{
    for (const char* scenario : {"ordered", "dropped"}) {
        SCOPED_TRACE(scenario);
        const ProbeRun run = runProbe(scenario);
        EXPECT_EQ(run.exitCode, 0) << run.errors.constData();
        EXPECT_FALSE(run.errors.contains("ThreadSanitizer")) << run.errors.constData();
    }
}

// Two threads that both hand work to the same thread are not ordered by that: thread A's write and
// thread B's later read race, and the sanitizer must still say so.
TEST(ThreadHandOff, TheSanitizerStillReportsARaceBetweenUnrelatedSenders)
{
    if (!builtWithThreadSanitizer())
        GTEST_SKIP() << "only a ThreadSanitizer build can report the race";
    const ProbeRun run = runProbe("unrelated");
    EXPECT_NE(run.exitCode, 0);
    EXPECT_TRUE(run.errors.contains("WARNING: ThreadSanitizer: data race")) << run.errors.constData();
    EXPECT_TRUE(run.errors.contains("unrelated")) << "the race is the probe's own:\n" << run.errors.constData();
}
