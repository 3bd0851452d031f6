#include "Platform/DesktopEntries.h"
#include "Platform/SystemPresence.h"
#include "Platform/X11Presence.h"
#include "support/Eventually.h"
#include "support/FixtureTree.h"
#include "support/TempHome.h"
#include "EntriesFixture.h"
#include "XClient.h"

#include <QSignalSpy>
#include <QThread>

#include <gtest/gtest.h>

#include <xcb/xcb.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <dlfcn.h>
#include <unistd.h>

namespace {

class X11PresenceTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (qEnvironmentVariableIsEmpty("DISPLAY"))
            GTEST_SKIP() << "no X server (run through scripts/with-test-services.sh)";
        if (!client.ok())
            GTEST_SKIP() << "cannot connect to DISPLAY";
        tree.write(QStringLiteral("applications/org.example.MyTerm.desktop"),
                   "[Desktop Entry]\nType=Application\nName=My Terminal\nIcon=utilities-terminal\n"
                   "StartupWMClass=MyTerm\n[Desktop Action new]\nName=Ignored\n");
        entries = scannedEntries({tree.path(QStringLiteral("applications"))});
        ASSERT_TRUE(entries);
        for (int attempt = 0; attempt < 20 && (!presence || !presence->isConnected()); ++attempt) {
            if (presence)
                QThread::msleep(25);
            presence = std::make_unique<X11Presence>(QByteArray(), entries.get());
        }
        ASSERT_TRUE(presence->isConnected());
    }

    XClient client;
    FixtureTree tree;
    std::unique_ptr<DesktopEntries> entries;
    std::unique_ptr<X11Presence> presence;
};

TEST_F(X11PresenceTest, FrontmostApplicationFromTheActiveWindow)
{
    struct Row {
        const char* name;
        QByteArray wmClass;
        bool withPid;
        std::optional<QString> identifier;
        std::optional<QString> appName;
    };
    const QByteArray comm = [] {
        QFile f(QStringLiteral("/proc/self/comm"));
        f.open(QIODevice::ReadOnly);
        return f.readAll().trimmed();
    }();
    const Row rows[] = {
        {"desktop entry by StartupWMClass", QByteArray("myterm\0MyTerm\0", 14), true, QStringLiteral("org.example.MyTerm"),
         QStringLiteral("My Terminal")},
        {"no entry: the class", QByteArray("gadget\0Gadget\0", 14), true, QStringLiteral("Gadget"), QStringLiteral("Gadget")},
        {"no class: the process name", QByteArray(), true, std::nullopt, QString::fromUtf8(comm)},
    };
    for (const Row& row : rows) {
        const xcb_window_t w = client.window(row.wmClass, row.withPid ? std::optional<uint32_t>(::getpid()) : std::nullopt);
        client.activate(w);
        const auto app = presence->frontmostApplication();
        ASSERT_TRUE(app) << row.name;
        EXPECT_EQ(app->identifier, row.identifier) << row.name;
        EXPECT_EQ(app->name, row.appName) << row.name;
        EXPECT_EQ(app->pid, ::getpid()) << row.name;
        ASSERT_TRUE(app->launchTime) << row.name;
        const double now = static_cast<double>(QDateTime::currentMSecsSinceEpoch()) / 1000.0;
        EXPECT_LE(*app->launchTime, now + 1) << row.name;
        EXPECT_GT(*app->launchTime, now - 3600) << row.name;
        client.destroy(w);
    }
}

TEST_F(X11PresenceTest, ActivationIsAnnouncedOnce)
{
    const xcb_window_t a = client.window(QByteArray("one\0One\0", 8), ::getpid());
    const xcb_window_t b = client.window(QByteArray("two\0Two\0", 8), ::getpid());
    client.activate(a);
    QCoreApplication::processEvents();
    QSignalSpy spy(presence.get(), &X11Presence::activeWindowChanged);
    client.activate(b);
    ASSERT_TRUE(spy.wait(3000));
    EXPECT_EQ(spy.takeFirst().at(0).value<RunningApplication>().identifier, QStringLiteral("Two"));
    client.activate(b); // the same window again
    EXPECT_FALSE(spy.wait(300));
}

// The server's notice of a new active window may come while the presence waits for the answer to
// another question (the idle time each second, the display's sleep every two): it is announced
// all the same, without waiting for some later event to wake the presence.
TEST_F(X11PresenceTest, AnActivationThatComesWithAnotherAnswerIsAnnounced)
{
    const xcb_window_t windows[] = {client.window(QByteArray("one\0One\0", 8), ::getpid()),
                                    client.window(QByteArray("two\0Two\0", 8), ::getpid())};
    QSignalSpy spy(presence.get(), &X11Presence::activeWindowChanged);
    const struct {
        const char* name;
        std::function<void()> ask;
    } questions[] = {
        {"the idle time", [&] { presence->idleSeconds(); }},
        {"the display's sleep", [&] { presence->displayAsleep(); }},
        {"a window's application", [&] { presence->applicationOfWindow(windows[0]); }},
        {"the idle time again", [&] { presence->idleSeconds(); }},
    };
    int next = 0;
    for (const auto& question : questions) {
        SCOPED_TRACE(question.name);
        const xcb_window_t window = windows[next++ % 2];
        const qsizetype before = spy.size();
        // On return the server has sent the notice; the answer asked for next comes behind it.
        client.activate(window);
        question.ask();
        ASSERT_TRUE(eventually([&] { return spy.size() > before; }, 10000)) << "the activation was not announced";
        EXPECT_EQ(spy.last().at(0).value<RunningApplication>().identifier,
                  QString::fromLatin1(window == windows[0] ? "One" : "Two"));
    }
    for (const xcb_window_t w : windows)
        client.destroy(w);
}

TEST_F(X11PresenceTest, VanishedActiveWindowIsNoApplication)
{
    const xcb_window_t w = client.window(QByteArray("gone\0Gone\0", 10), ::getpid());
    client.activate(w);
    client.destroy(w);
    EXPECT_FALSE(presence->frontmostApplication());
    EXPECT_TRUE(presence->isConnected());
}

TEST_F(X11PresenceTest, WindowIconWhenNoEntryHasOne)
{
    const xcb_window_t w = client.window(QByteArray("painter\0Painter\0", 16), ::getpid());
    // A 2×2 and a 3×1 icon; the larger is taken.
    client.setIcon(w, {2, 2, 0xffff0000, 0xff00ff00, 0xff0000ff, 0xffffffff, 3, 1, 0xff000000, 0xff000000, 0xff000000});
    client.activate(w);
    const auto app = presence->frontmostApplication();
    ASSERT_TRUE(app);
    ASSERT_TRUE(app->icon);
    EXPECT_FALSE(app->icon().isNull());

    // A broken property (claims more pixels than it has) gives no icon and no crash.
    const xcb_window_t broken = client.window(QByteArray("broken\0Broken\0", 14), ::getpid());
    client.setIcon(broken, {64, 64, 0xffffffff});
    client.activate(broken);
    EXPECT_TRUE(presence->frontmostApplication()->icon().isNull());
}

// An application that is running but not frontmost is found among the managed windows, with its
// window's icon.
TEST_F(X11PresenceTest, RunningApplicationFromTheClientList)
{
    const xcb_window_t other = client.window(QByteArray("other\0Other\0", 12), ::getpid());
    const xcb_window_t painter = client.window(QByteArray("painter\0Painter\0", 16), ::getpid());
    client.setIcon(painter, {1, 1, 0xff00ff00});
    client.setClientList({other, painter});
    client.activate(other);
    const auto app = presence->runningApplication(QStringLiteral("Painter"));
    ASSERT_TRUE(app);
    EXPECT_EQ(app->identifier, QStringLiteral("Painter"));
    ASSERT_TRUE(app->icon);
    EXPECT_FALSE(app->icon().isNull());
    EXPECT_FALSE(presence->runningApplication(QStringLiteral("Absent")));
    client.setClientList({});
    client.destroy(painter);
    client.destroy(other);
}

// A window that joins the managed windows is a change of the running applications (icons that
// were not found may be found now); the same list again, or a window that leaves, is not.
TEST_F(X11PresenceTest, ANewManagedWindowChangesTheRunningApplications)
{
    const xcb_window_t first = client.window(QByteArray("first\0First\0", 12), ::getpid());
    const xcb_window_t second = client.window(QByteArray("second\0Second\0", 14), ::getpid());
    // Activating one of these after each list is a marker: the server sends the list's event
    // first, so once the activation is announced the list has been handled.
    const xcb_window_t markers[] = {client.window(QByteArray("markerA\0MarkerA\0", 16), ::getpid()),
                                    client.window(QByteArray("markerB\0MarkerB\0", 16), ::getpid())};
    client.setClientList({});
    QSignalSpy activations(presence.get(), &X11Presence::activeWindowChanged);
    QSignalSpy changes(presence.get(), &X11Presence::runningApplicationsChanged);
    struct Step {
        const char* name;
        std::vector<xcb_window_t> list;
        int changes;
    };
    const Step steps[] = {
        {"a window opens", {first}, 1},
        {"the same list again", {first}, 1},
        {"another opens", {first, second}, 2},
        {"one closes", {second}, 2},
        {"it opens again", {second, first}, 3},
    };
    int marker = 0;
    for (const Step& step : steps) {
        client.setClientList(step.list);
        const qsizetype announced = activations.size();
        client.activate(markers[marker++ % 2]);
        ASSERT_TRUE(eventually([&] { return activations.size() > announced; }, 3000)) << step.name;
        EXPECT_EQ(changes.size(), step.changes) << step.name;
    }
    client.setClientList({});
    for (const xcb_window_t w : {markers[0], markers[1], second, first})
        client.destroy(w);
}

TEST_F(X11PresenceTest, IdleTimeGrowsAndFakeInputResetsIt)
{
    if (!fakeMouseMove())
        GTEST_SKIP() << "XTest not available";
    QThread::msleep(1200);
    const double idle = presence->idleSeconds();
    ASSERT_FALSE(std::isnan(idle)) << "MIT-SCREEN-SAVER missing";
    EXPECT_GE(idle, 1.0);
    ASSERT_TRUE(fakeMouseMove());
    EXPECT_LT(presence->idleSeconds(), 0.5);
}

TEST_F(X11PresenceTest, ServerWithoutSleepingDisplayIsAwake)
{
    EXPECT_FALSE(presence->displayAsleep());
}

TEST(X11PresenceWithoutServer, AnswersUnknown)
{
    X11Presence presence(QByteArray(":4711"));
    EXPECT_FALSE(presence.isConnected());
    EXPECT_TRUE(std::isnan(presence.idleSeconds()));
    EXPECT_FALSE(presence.frontmostApplication());
    EXPECT_FALSE(presence.displayAsleep());
}

TEST(SystemPresence, WaylandSessionWithoutCompositorIsUnavailableWithItsReason)
{
    struct Row {
        const char* sessionType;
        const char* waylandDisplay;
    };
    // An empty WAYLAND_DISPLAY names no socket at all, so no real compositor can answer.
    for (const Row row : {Row{"wayland", ""}, Row{"x11", "/nonexistent/wayland-0"}}) {
        ScopedEnv type("XDG_SESSION_TYPE", row.sessionType);
        ScopedEnv display("WAYLAND_DISPLAY", row.waylandDisplay);
        EXPECT_TRUE(SystemPresence::isWaylandSession()) << row.sessionType;
        SystemPresence presence(QDBusConnection(QStringLiteral("none")), QByteArray(), false);
        EXPECT_FALSE(presence.isAvailable());
        EXPECT_TRUE(std::isnan(presence.idleSeconds()));
        EXPECT_FALSE(presence.frontmostApplication());
        EXPECT_EQ(presence.unavailableReason(), WaylandPresence::kReasonNoConnection) << row.sessionType;
    }
}

TEST(DesktopEntries, MatchesWindowClassesAndSkipsHiddenEntries)
{
    FixtureTree tree;
    tree.write(QStringLiteral("a/applications/org.gnome.Nautilus.desktop"), "[Desktop Entry]\nType=Application\nName=Files\n");
    tree.write(QStringLiteral("a/applications/kde/konsole.desktop"), "[Desktop Entry]\nType=Application\nName=Konsole\n");
    tree.write(QStringLiteral("a/applications/hidden.desktop"), "[Desktop Entry]\nType=Application\nName=H\nHidden=true\n");
    tree.write(QStringLiteral("a/applications/link.desktop"), "[Desktop Entry]\nType=Link\nName=L\n");
    tree.write(QStringLiteral("b/applications/org.gnome.Nautilus.desktop"), "[Desktop Entry]\nType=Application\nName=Later\n");
    const auto scanned = scannedEntries({tree.path(QStringLiteral("a/applications")), tree.path(QStringLiteral("b/applications"))});
    ASSERT_TRUE(scanned);
    DesktopEntries& entries = *scanned;
    ASSERT_TRUE(entries.entry(QStringLiteral("org.gnome.Nautilus")).entry);
    EXPECT_EQ(entries.entry(QStringLiteral("org.gnome.Nautilus")).entry->name, QStringLiteral("Files")) << "first folder wins";
    for (const char* windowClass : {"org.gnome.Nautilus", "Nautilus"}) {
        const auto entry = entries.entryForWindowClass(QString(), QString::fromLatin1(windowClass)).entry;
        ASSERT_TRUE(entry) << windowClass;
        EXPECT_EQ(entry->id, QStringLiteral("org.gnome.Nautilus")) << windowClass;
    }
    ASSERT_TRUE(entries.entry(QStringLiteral("kde-konsole")).entry);
    EXPECT_EQ(entries.entry(QStringLiteral("kde-konsole")).entry->name, QStringLiteral("Konsole"));
    EXPECT_FALSE(entries.entry(QStringLiteral("hidden")).entry);
    EXPECT_FALSE(entries.entry(QStringLiteral("link")).entry);
    const auto unknown = entries.entryForWindowClass(QStringLiteral("x"), QStringLiteral("Unknown"));
    EXPECT_FALSE(unknown.entry);
    EXPECT_FALSE(unknown.pending) << "a miss after the scan is final";
}

} // namespace
