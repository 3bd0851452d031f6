// The KWin script's unload at quit, against a stand-in for KWin's scripting interface on a bus of
// the test's own: sent without waiting, and its answer waited for only until the quit's deadline,
// with the event loop running meanwhile. And which script files left by earlier runs are removed.
#include "Platform/KWinActiveWindow.h"
#include "support/Eventually.h"
#include "support/PrivateBus.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusVirtualObject>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

#include <atomic>
#include <ctime>
#include <fcntl.h>
#include <mutex>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// org.kde.KWin's /Scripting as the class uses it: the unload of a leftover, whether a script is
// loaded, loadScript and the script's run, all answered at once. The unload at quit is answered
// as the test asks: late, only once KWin has reported a window to the program and had its
// answer, which the program gives from its event loop alone; or never. It answers from a thread
// of its own, so that nothing it does waits on the test's main thread.
class FakeKWin final : public QDBusVirtualObject {
public:
    enum class QuitUnload { late, never };

    FakeKWin(const QString& address, QuitUnload quitUnload)
        : m_quitUnload(quitUnload)
    {
        m_thread.start();
        moveToThread(&m_thread);
        m_bus = std::make_unique<QDBusConnection>(QDBusConnection::connectToBus(address, QStringLiteral("fake-kwin")));
        m_bus->registerVirtualObject(QStringLiteral("/Scripting"), this);
        m_bus->registerVirtualObject(QStringLiteral("/7"), this);
        m_registered = m_bus->registerService(QStringLiteral("org.kde.KWin"));
    }
    ~FakeKWin() override
    {
        m_bus->unregisterService(QStringLiteral("org.kde.KWin"));
        m_bus->unregisterObject(QStringLiteral("/Scripting"));
        m_bus->unregisterObject(QStringLiteral("/7"));
        // Its watchers live on the thread, and go with it.
        QMetaObject::invokeMethod(this, [this] { moveToThread(QCoreApplication::instance()->thread()); }, Qt::BlockingQueuedConnection);
        m_thread.quit();
        m_thread.wait();
        m_bus.reset();
        QDBusConnection::disconnectFromBus(QStringLiteral("fake-kwin"));
    }

    bool ok() const { return m_registered; }
    // Where the program's object listens for the script's reports.
    void setReportsTo(const QString& path)
    {
        std::lock_guard lock(m_mutex);
        m_reportsTo = path;
    }
    int unloadsAtQuit() const { return m_unloadsAtQuit.load(); }
    bool answeredTheQuitUnload() const { return m_answered.load(); }

    QString introspect(const QString&) const override { return {}; }

    bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override
    {
        const QString member = message.member();
        if (member == QLatin1String("isScriptLoaded")) {
            connection.send(message.createReply(false));
        } else if (member == QLatin1String("loadScript")) {
            m_loaded = true;
            m_client = message.service();
            connection.send(message.createReply(7));
        } else if (member == QLatin1String("run") && message.path() == QLatin1String("/7")) {
            connection.send(message.createReply());
        } else if (member == QLatin1String("unloadScript") && !m_loaded) {
            connection.send(message.createReply()); // the leftover of an earlier run
        } else if (member == QLatin1String("unloadScript")) {
            ++m_unloadsAtQuit;
            if (m_quitUnload == QuitUnload::never)
                return true;
            QString path;
            {
                std::lock_guard lock(m_mutex);
                path = m_reportsTo;
            }
            QDBusMessage report = QDBusMessage::createMethodCall(m_client, path, QStringLiteral("com.qvr.Morrowdial.KWinActiveWindow"),
                                                                 QStringLiteral("activated"));
            report << QStringLiteral("org.example.Notes") << QStringLiteral("notes") << QStringLiteral("4242");
            auto* watcher = new QDBusPendingCallWatcher(connection.asyncCall(report, 20000), this);
            QObject::connect(watcher, &QDBusPendingCallWatcher::finished, this, [this, message, connection](QDBusPendingCallWatcher* call) {
                call->deleteLater();
                if (call->isError())
                    return;
                m_answered = true;
                QDBusConnection(connection).send(message.createReply());
            });
        } else {
            return false;
        }
        return true;
    }

private:
    QuitUnload m_quitUnload;
    QThread m_thread;
    std::unique_ptr<QDBusConnection> m_bus;
    bool m_registered = false;
    // On the thread.
    bool m_loaded = false;
    QString m_client;
    std::mutex m_mutex;
    QString m_reportsTo;
    std::atomic<int> m_unloadsAtQuit{0};
    std::atomic<bool> m_answered{false};
};

} // namespace

// At quit the unload is sent and the call returns at once; the quit then waits for KWin's answer
// only until its deadline, with the event loop running: KWin may report to the program meanwhile,
// and here it answers only after it has had the program's answer to such a report. An answer that
// never comes leaves the quit at its deadline.
TEST(KWinScriptAtQuit, TheUnloadIsSentWithoutWaitingAndItsAnswerAwaitedOnlyUntilTheDeadline)
{
    const struct {
        const char* name;
        FakeKWin::QuitUnload unload;
        std::chrono::milliseconds deadline;
        bool answered;
    } cases[] = {
        {"answered late", FakeKWin::QuitUnload::late, std::chrono::seconds(20), true},
        {"never answered", FakeKWin::QuitUnload::never, std::chrono::milliseconds(300), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        PrivateBus bus;
        if (bus.address().isEmpty())
            GTEST_SKIP() << "no dbus-daemon";
        FakeKWin kwin(bus.address(), c.unload);
        ASSERT_TRUE(kwin.ok());
        QTemporaryDir folder;
        {
            QDBusConnection program = QDBusConnection::connectToBus(bus.address(), QStringLiteral("kwin-program"));
            KWinActiveWindow script(program, QStringLiteral("morrowdial-quit-test"), folder.path());
            ASSERT_TRUE(eventually([&] { return script.status() == KWinActiveWindow::Status::Running; }));
            kwin.setReportsTo(script.objectPath());

            script.unload();
            EXPECT_FALSE(kwin.answeredTheQuitUnload()) << "KWin cannot have answered: it waits for the program's event loop";
            const QDeadlineTimer deadline(c.deadline);
            EXPECT_EQ(script.waitForUnloadAnswer(deadline), c.answered);
            EXPECT_EQ(kwin.unloadsAtQuit(), 1);
            EXPECT_EQ(kwin.answeredTheQuitUnload(), c.answered);
            if (c.answered) {
                EXPECT_FALSE(deadline.hasExpired()) << "ended by the answer";
                ASSERT_TRUE(script.activeWindow()) << "the report during the wait was taken";
                EXPECT_EQ(script.activeWindow()->pid, 4242);
            } else {
                EXPECT_TRUE(deadline.hasExpired());
            }
        }
        QDBusConnection::disconnectFromBus(QStringLiteral("kwin-program"));
    }
}

// A run ended before KWin had read its script leaves the file behind; the next one removes this
// user's own, older than the process, named exactly as the program names them: the name is
// matched with its letter case, so another program's files that differ only in case are kept.
TEST(KWinScriptLeftovers, OnlyFilesNamedExactlyAsTheProgramNamesThemAreRemoved)
{
    QTemporaryDir folder;
    const struct {
        const char* name;
        bool removed;
    } rows[] = {
        {"morrowdial-kwin-abc125.js", true},
        {"MORROWDIAL-KWIN-abc125.JS", false},
        {"morrowdial-kwin-abc126.JS", false},
        {"Morrowdial-kwin-abc127.js", false},
        {"morrowdial-KWIN-abc128.js", false},
        {"morrowdial-kwin-ABC129.js", true},
    };
    const struct timespec hourAgo[2] = {{::time(nullptr) - 3600, 0}, {::time(nullptr) - 3600, 0}};
    for (const auto& row : rows) {
        const QString path = folder.filePath(QString::fromUtf8(row.name));
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("// the script of an earlier run\n");
        file.close();
        ASSERT_EQ(::utimensat(AT_FDCWD, QFile::encodeName(path).constData(), hourAgo, 0), 0);
    }
    KWinActiveWindow::removeLeftoverScripts(folder.path());
    for (const auto& row : rows)
        EXPECT_EQ(QFileInfo::exists(folder.filePath(QString::fromUtf8(row.name))), !row.removed) << row.name;
}
