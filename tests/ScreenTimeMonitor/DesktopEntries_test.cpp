#include "EntriesFixture.h"
#include "MonitorFixture.h"
#include "Platform/DesktopEntries.h"
#include "Platform/WindowApplication.h"
#include "Platform/X11Presence.h"
#include "ScreenTimeMonitor/ActivityIconCache.h"
#include "XClient.h"
#include "support/Eventually.h"
#include "support/FixtureTree.h"
#include "support/NoWaitOnFifo.h"

#include <QBuffer>
#include <QFile>
#include <QImage>
#include <QSignalSpy>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <unistd.h>

namespace {

using namespace std::chrono_literals;

// Runs `body` on this thread (it needs the event loop). Should it wait on one of `fifos` for
// longer than a generous bound, a writer opens and closes them until it returns, and the check
// fails instead of hanging.
bool finishesWithoutAWriter(const std::function<void()>& body, const QStringList& fifos)
{
    std::atomic<bool> done{false};
    bool inTime = false;
    std::thread watchdog([&] {
        inTime = returnsWithoutAWriter([&] {
            while (!done)
                std::this_thread::sleep_for(5ms);
        }, fifos, 10s);
    });
    body();
    done = true;
    watchdog.join();
    return inTime;
}

QByteArray entryText(const QString& name, const QString& icon, const QString& windowClass = {})
{
    QByteArray text = "[Desktop Entry]\nType=Application\nName=" + name.toUtf8() + "\nIcon=" + icon.toUtf8() + "\n";
    if (!windowClass.isEmpty())
        text += "StartupWMClass=" + windowClass.toUtf8() + "\n";
    return text;
}

QByteArray png(QColor color, int side = 16)
{
    QImage image(side, side, QImage::Format_ARGB32);
    image.fill(color);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

// What may stand where a desktop entry or an icon belongs; each is made at `relative` and the
// FIFOs it involves are returned.
enum class Special { fifo, linkToFifo, linkLoop };

QStringList makeSpecial(FixtureTree& tree, const QString& relative, Special special)
{
    switch (special) {
    case Special::fifo:
        return {tree.fifo(relative)};
    case Special::linkToFifo: {
        const QString fifo = tree.fifo(QStringLiteral("elsewhere/pipe"));
        tree.symlink(relative, fifo);
        return {fifo};
    }
    case Special::linkLoop:
        tree.symlink(relative, tree.path(relative));
        return {};
    }
    return {};
}

class DesktopEntryFiles : public ::testing::Test {
protected:
    void SetUp() override { ActivityIconCache::reset(); }
    void TearDown() override
    {
        ActivityIconCache::setInstalledApplicationLookup(nullptr);
        ActivityIconCache::reset();
    }
};

// A FIFO, a link to one or a link loop put where a desktop entry or its icon belongs: the entries
// are still read, a focus change and the recording tick finish, and the special file is skipped.
TEST_F(DesktopEntryFiles, SpecialFilesAtAnEntryOrItsIconAreSkippedWithoutAWait)
{
    struct Row {
        const char* name;
        Special special;
        bool atIcon;
    };
    const Row rows[] = {
        {"FIFO as an entry", Special::fifo, false},
        {"link to a FIFO as an entry", Special::linkToFifo, false},
        {"link loop as an entry", Special::linkLoop, false},
        {"FIFO as the icon", Special::fifo, true},
        {"link to a FIFO as the icon", Special::linkToFifo, true},
        {"link loop as the icon", Special::linkLoop, true},
    };
    for (const Row& row : rows) {
        ActivityIconCache::reset();
        FixtureTree tree;
        QStringList fifos;
        QString icon = tree.write(QStringLiteral("icons/notes.png"), png(Qt::blue));
        if (row.atIcon) {
            icon = tree.path(QStringLiteral("icons/special.svg"));
            fifos = makeSpecial(tree, QStringLiteral("icons/special.svg"), row.special);
        } else {
            fifos = makeSpecial(tree, QStringLiteral("applications/org.example.Special.desktop"), row.special);
        }
        tree.write(QStringLiteral("applications/org.example.Notes.desktop"), entryText(QStringLiteral("Notes"), icon));

        MonitorRig rig;
        rig.systemProbe = std::make_shared<FakeProbe>();
        std::unique_ptr<DesktopEntries> entries;
        ActivityIconCache::setInstalledApplicationLookup([&entries](const QString& id) -> std::optional<QIcon> {
            const auto entry = entries->entry(id).entry;
            return entry ? std::optional<QIcon>(DesktopEntries::iconFor(*entry)) : std::nullopt;
        });
        std::optional<RunningApplication> focused;
        QPixmap drawn;
        const bool finished = finishesWithoutAWriter(
            [&] {
                entries = std::make_unique<DesktopEntries>(QStringList{tree.path(QStringLiteral("applications"))});
                ASSERT_TRUE(eventually([&] { return entries->entry(QStringLiteral("org.example.Notes")).entry.has_value(); },
                                       10000))
                    << row.name << ": the entry beside the special file is read";
                // The focus moves to the application's window.
                focused = applicationOfWindow(*entries, WindowFacts{{}, {}, QStringLiteral("org.example.Notes"), 0});
                // The recording tick that files it and keeps its icon.
                rig.systemProbe->frontmost = focused;
                ScreenTimeMonitor& monitor = rig.make();
                monitor.setEnabled(true);
                for (int second = 0; second < 2; ++second) {
                    rig.advance(1);
                    rig.systemProbe->uptimeValue += 1;
                    monitor.tick();
                }
                // The page draws it.
                drawn = ActivityIconCache::image(QStringLiteral("org.example.Notes")).value_or(QIcon()).pixmap(30, 30);
            },
            fifos);
        EXPECT_TRUE(finished) << row.name << ": waited on a FIFO";
        ASSERT_TRUE(focused) << row.name;
        EXPECT_EQ(focused->identifier, QStringLiteral("org.example.Notes")) << row.name;
        EXPECT_EQ(focused->name, QStringLiteral("Notes")) << row.name;
        ASSERT_FALSE(rig.monitor->spans().isEmpty()) << row.name;
        EXPECT_EQ(rig.monitor->spans().constLast().app.id, QStringLiteral("org.example.Notes")) << row.name;
        EXPECT_EQ(drawn.isNull(), row.atIcon) << row.name << ": an icon only from a regular file";
        EXPECT_FALSE(entries->entry(QStringLiteral("org.example.Special")).entry) << row.name;
    }
}

// Icons are read once as bytes and decoded from memory, so what becomes of the file later does
// not reach them; a file beyond the size bound is no icon.
TEST_F(DesktopEntryFiles, IconsAreDecodedFromTheBytesReadOnce)
{
    QByteArray oversized = png(Qt::red);
    oversized.append(QByteArray(5 * 1024 * 1024, '\0'));
    struct Row {
        const char* name;
        const char* file;
        QByteArray contents;
        std::optional<QColor> colour;
        QSize size;
    };
    const Row rows[] = {
        {"PNG", "red.png", png(Qt::red), QColor(Qt::red), QSize(16, 16)},
        {"SVG, drawn at the largest size kept", "green.svg",
         "<svg xmlns='http://www.w3.org/2000/svg' width='48' height='48'>"
         "<rect width='48' height='48' fill='#00ff00'/></svg>",
         QColor(Qt::green), QSize(256, 256)},
        {"picture larger than kept", "large.png", png(Qt::blue, 1024), QColor(Qt::blue), QSize(256, 256)},
        {"no image at all", "text.png", "not an image", std::nullopt, QSize(0, 0)},
        {"beyond the size bound", "huge.png", oversized, std::nullopt, QSize(0, 0)},
    };
    for (const Row& row : rows) {
        FixtureTree tree;
        const QString path = tree.write(QString::fromLatin1(row.file), row.contents);
        const QImage image = DesktopEntries::imageFromFile(path);
        const QIcon icon = DesktopEntries::iconFor(DesktopEntries::Entry{QStringLiteral("org.example.Icon"),
                                                                         QStringLiteral("Icon"), path, {}, {}});
        ASSERT_TRUE(tree.remove(QString::fromLatin1(row.file))) << row.name;
        EXPECT_EQ(image.size(), row.size) << row.name;
        EXPECT_EQ(icon.isNull(), !row.colour) << row.name;
        if (row.colour) {
            const QImage drawn = icon.pixmap(32, 32).toImage();
            ASSERT_FALSE(drawn.isNull()) << row.name << ": drawn after the file is gone";
            EXPECT_EQ(drawn.pixelColor(drawn.width() / 2, drawn.height() / 2), *row.colour) << row.name;
        }
    }
}

TEST_F(DesktopEntryFiles, AWindowMetBeforeTheScanIsNamedAfterItsEntryOnceTheScanIsIn)
{
    FixtureTree tree;
    tree.write(QStringLiteral("applications/org.example.Notes.desktop"),
               entryText(QStringLiteral("Notes"), QString(), QStringLiteral("notes")));
    HeldEntries held(tree.path(QStringLiteral("applications")));
    const WindowFacts facts{{}, QStringLiteral("notes"), QStringLiteral("notes"), 0};

    const auto before = applicationOfWindow(*held.entries, facts);
    ASSERT_TRUE(before);
    EXPECT_TRUE(before->identityPending) << "its id may still become the entry's";

    QSignalSpy scanned(held.entries.get(), &DesktopEntries::scanned);
    held.letScanRun();
    ASSERT_TRUE(scanned.wait(10000));
    const auto after = applicationOfWindow(*held.entries, facts);
    ASSERT_TRUE(after);
    EXPECT_FALSE(after->identityPending);
    EXPECT_EQ(after->identifier, QStringLiteral("org.example.Notes"));
    EXPECT_EQ(after->name, QStringLiteral("Notes"));
}

// At quit no scan starts any more, and a running one stops at its next file; the quit waits for
// its thread only until its deadline, which a scan held on a slow file system outlasts.
TEST_F(DesktopEntryFiles, AtQuitTheScanStopsAtItsNextFileAndNoneStartsAgain)
{
    FixtureTree tree;
    tree.write(QStringLiteral("applications/org.example.Notes.desktop"),
               entryText(QStringLiteral("Notes"), QString(), QStringLiteral("notes")));
    HeldEntries held(tree.path(QStringLiteral("applications")));

    EXPECT_FALSE(held.entries->stopScanning(QDeadlineTimer(50))) << "a scan held before its first file";
    held.letScanRun();
    EXPECT_TRUE(held.entries->stopScanning(QDeadlineTimer(15000)));
    const DesktopEntries::Match match = held.entries->entry(QStringLiteral("org.example.Notes"));
    EXPECT_FALSE(match.entry) << "stopped before it read the entry";
    EXPECT_FALSE(match.pending) << "no scan runs or starts any more";
}

// The system reads of a session on X11 with the entries the test holds: an active session that is
// not locked, and the X server's active window.
class X11Probe final : public PresenceProbe {
public:
    X11Probe(X11Presence& x11, std::function<double()> uptime)
        : m_x11(x11)
        , m_uptime(std::move(uptime))
    {
    }
    double idleSeconds() override { return 0; }
    std::optional<SessionState> session() override { return SessionState{true, false}; }
    std::optional<bool> consoleLocked() override { return std::nullopt; }
    std::optional<RunningApplication> frontmostApplication() override { return m_x11.frontmostApplication(); }
    double uptime() override { return m_uptime(); }

private:
    X11Presence& m_x11;
    std::function<double()> m_uptime;
};

// An application in front while the installed applications are still being read is recorded
// under its entry's id once the scan is in, the seconds before included, and never under its
// window class: its time is neither lost nor split between two ids.
TEST_F(DesktopEntryFiles, AnApplicationInFrontDuringTheScanIsRecordedUnderOneId)
{
    if (qEnvironmentVariableIsEmpty("DISPLAY"))
        GTEST_SKIP() << "no X server (run through scripts/with-test-services.sh)";
    XClient client;
    if (!client.ok())
        GTEST_SKIP() << "cannot connect to DISPLAY";
    FixtureTree tree;
    tree.write(QStringLiteral("applications/org.example.Notes.desktop"),
               entryText(QStringLiteral("Notes"), QString(), QStringLiteral("notes")));
    HeldEntries held(tree.path(QStringLiteral("applications")));
    MonitorRig rig;
    X11Presence x11(QByteArray(), held.entries.get());
    ASSERT_TRUE(x11.isConnected());
    QObject::connect(&x11, &X11Presence::activeWindowChanged, &rig.events, &PresenceEvents::applicationActivated);
    const xcb_window_t window = client.window(QByteArray("notes\0notes\0", 12), ::getpid());
    client.activate(window);

    ScreenTimeMonitor::Environment env = rig.environment();
    env.sampleProvider = nullptr;
    env.probe = std::make_shared<X11Probe>(x11, [&rig] { return rig.uptime; });
    rig.monitor = std::make_unique<ScreenTimeMonitor>(env);
    ScreenTimeMonitor& monitor = *rig.monitor;
    monitor.waitForSaves(); // the archive read
    monitor.start();
    monitor.setEnabled(true);
    for (int second = 0; second < 3; ++second) {
        rig.advance(1);
        monitor.tick();
    }
    EXPECT_FALSE(monitor.currentApp()) << "not shown under an id that may change";

    held.letScanRun();
    ASSERT_TRUE(eventually([&] { return monitor.currentApp().has_value(); }, 10000))
        << "announced again once the scan is in: " << qPrintable(monitor.state());
    for (int second = 0; second < 3; ++second) {
        rig.advance(1);
        monitor.tick();
    }
    QStringList recorded;
    for (const ActivitySpan& span : monitor.spans())
        recorded << span.app.id;
    EXPECT_EQ(recorded, QStringList{QStringLiteral("org.example.Notes")});
    EXPECT_DOUBLE_EQ(rig.recordedSeconds(), 6) << "the three seconds while the scan ran, and three after";
    client.destroy(window);
}

// A scan held by a folder on a file system that does not answer keeps no application pending for
// good: past the bound, a window without a known entry is named as it is without one, and asking
// again gives the same. A scan that ends later names it after its entry from then on.
TEST_F(DesktopEntryFiles, AScanThatDoesNotEndKeepsNothingPendingPastItsBound)
{
    FixtureTree tree;
    tree.write(QStringLiteral("applications/org.example.Notes.desktop"),
               entryText(QStringLiteral("Notes"), QString(), QStringLiteral("notes")));
    HeldEntries held(tree.path(QStringLiteral("applications")), 200ms);
    DesktopEntries& entries = *held.entries;
    const WindowFacts facts{{}, QStringLiteral("notes"), QStringLiteral("notes"), 0};

    const auto before = applicationOfWindow(entries, facts);
    ASSERT_TRUE(before);
    ASSERT_TRUE(before->identityPending);
    ASSERT_TRUE(before->settle);
    ASSERT_TRUE(eventually([&] { return !applicationOfWindow(entries, facts)->identityPending; }, 10000));
    EXPECT_EQ(applicationOfWindow(entries, facts)->identifier, QStringLiteral("notes"));
    const RunningApplication settled = before->settle();
    EXPECT_FALSE(settled.identityPending);
    EXPECT_EQ(settled.identifier, QStringLiteral("notes"));
    EXPECT_EQ(settled.name, QStringLiteral("notes"));

    QSignalSpy scanned(&entries, &DesktopEntries::scanned);
    held.letScanRun();
    ASSERT_TRUE(scanned.wait(10000));
    EXPECT_EQ(applicationOfWindow(entries, facts)->identifier, QStringLiteral("org.example.Notes"));
}

} // namespace
