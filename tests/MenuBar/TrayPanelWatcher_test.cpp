// When the tray icon's panel may have changed: kdeglobals as Plasma and a fresh account treat it,
// and a panel that paints itself again.
#include "Platform/TrayPanelWatcher.h"

#include "support/Eventually.h"
#include "support/NoWaitOnFifo.h"
#include "support/PrivateDisplay.h"

#include "FakeXembedTray.h"
#include "RepaintingPanel.h"

#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <xcb/xcb.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <sys/stat.h>

namespace {

const QByteArray dark = "[General]\nColorScheme=BreezeDark\n\n[Colors:Window]\nBackgroundNormal=32,35,38\n";
const QByteArray light = "[General]\nColorScheme=BreezeLight\n\n[Colors:Window]\nBackgroundNormal=239,240,241\n";

bool write(const QString& path, const QByteArray& text)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(text) == text.size();
}

// Plasma saves kdeglobals as a new file renamed over the old one.
bool replaceByRename(const QString& path, const std::function<bool(const QString&)>& make)
{
    const QString temporary = path + QStringLiteral(".new");
    return make(temporary)
           && std::rename(QFile::encodeName(temporary).constData(), QFile::encodeName(path).constData()) == 0;
}

bool fifo(const QString& path)
{
    return ::mkfifo(QFile::encodeName(path).constData(), 0600) == 0;
}

} // namespace

// The folder is made after the start (a fresh account: not even the home folder is there yet),
// the scheme is written in place, replaced by rename, replaced by a FIFO nobody writes to, and the
// folder goes and comes back. Each new panel colour is told, and none of it waits on the FIFO.
TEST(TrayPanelWatcher, FollowsKdeglobalsWhereverItsFolderStands)
{
    QTemporaryDir root;
    ASSERT_TRUE(root.isValid());
    const QString config = root.filePath(QStringLiteral("home/.config"));
    const QString kdeglobals = config + QStringLiteral("/kdeglobals");
    TrayPanel::Watcher watcher(QByteArray(), kdeglobals);
    QSignalSpy changed(&watcher, &TrayPanel::Watcher::changed);

    const struct {
        const char* what;
        std::function<bool()> change;
    } steps[] = {
        {"the folder made with a dark scheme in it",
         [&] { return QDir().mkpath(config) && write(kdeglobals, dark); }},
        {"a light scheme written in place", [&] { return write(kdeglobals, light); }},
        {"a FIFO renamed over it", [&] { return replaceByRename(kdeglobals, fifo); }},
        {"a dark scheme renamed over the FIFO",
         [&] { return replaceByRename(kdeglobals, [](const QString& p) { return write(p, dark); }); }},
        {"the folder removed", [&] { return QDir(config).removeRecursively(); }},
        {"the folder made again with a light scheme",
         [&] { return QDir().mkpath(config) && write(kdeglobals, light); }},
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(step.what);
        const qsizetype before = changed.size();
        bool made = false;
        bool told = false;
        // The wait for the signal is bounded well within the limit on the whole: only a wait on
        // the FIFO takes it past that.
        EXPECT_TRUE(returnsHereWithoutAWriter(
            [&] {
                made = step.change();
                told = made && eventually([&] { return changed.size() > before; }, 10000);
            },
            {kdeglobals}, std::chrono::seconds(20)))
            << "waited on the FIFO";
        ASSERT_TRUE(made);
        EXPECT_TRUE(told);
    }
}

// Files of the folder other than kdeglobals come and go all the time: only a new colour is told.
TEST(TrayPanelWatcher, OtherFilesOfTheFolderTellNothing)
{
    QTemporaryDir config;
    ASSERT_TRUE(config.isValid());
    const QString kdeglobals = config.filePath(QStringLiteral("kdeglobals"));
    ASSERT_TRUE(write(kdeglobals, dark));
    TrayPanel::Watcher watcher(QByteArray(), kdeglobals);
    QSignalSpy changed(&watcher, &TrayPanel::Watcher::changed);
    ASSERT_TRUE(write(config.filePath(QStringLiteral("other")), "x"));
    ASSERT_TRUE(replaceByRename(kdeglobals, [](const QString& p) { return write(p, dark); }));
    // The light scheme written last is told; the file and the rename before it were not.
    ASSERT_TRUE(write(kdeglobals, light));
    ASSERT_TRUE(eventually([&] { return changed.size() > 0; }));
    EXPECT_EQ(changed.size(), 1);
}


// Each paint of the panel after a reading of it is told, as the desktop below a translucent tray
// turns dark and light again, and the reading that follows the notice sees it. A reading made
// between a paint and its notice (as the program makes when something else changed) sees the
// paint itself, and every paint after it is told.
TEST(TrayPanelWatcher, TellsEveryPaintOfThePanelAfterAReading)
{
    PrivateDisplay display;
    ASSERT_FALSE(display.name().isEmpty()) << "needs Xvfb";
    const QByteArray name = display.name().toLocal8Bit();
    // A bottom panel of the 1280 by 800 screen, with the icon at its right end.
    RepaintingPanel panel(name, QRect(1120, 760, 160, 40));
    ASSERT_TRUE(panel.ok());
    const QRect icon(1250, 769, 22, 22);
    TrayPanel::Watcher watcher(name, QString());
    QSignalSpy painted(&watcher, &TrayPanel::Watcher::panelPainted);
    EXPECT_EQ(watcher.readPanel(icon, 2), QColor(0x808080));

    const struct {
        const char* name;
        uint32_t rgb;
        bool readBeforeTheNotice;
    } paints[] = {
        {"dark", 0x1F2023, false},
        {"light, read again before its notice", 0xEEEEEE, true},
        {"dark again", 0x1F2023, false},
        {"light again, read again before its notice", 0xEEEEEE, true},
        {"dark a third time", 0x1F2023, false},
        {"light a third time", 0xEEEEEE, false},
    };
    for (const auto& p : paints) {
        SCOPED_TRACE(p.name);
        const qsizetype before = painted.size();
        panel.paint(p.rgb);
        if (p.readBeforeTheNotice) {
            EXPECT_EQ(watcher.readPanel(icon, 2), QColor(p.rgb));
            continue;
        }
        EXPECT_TRUE(eventually([&] { return painted.size() > before; }, 10000)) << "the paint was not told";
        EXPECT_EQ(watcher.readPanel(icon, 2), QColor(p.rgb));
    }
}

// A clock or a load graph elsewhere on the panel, and the icon's own drawing, are never told,
// whether they paint once in a while or as fast as the server takes it; a paint that reaches the
// ring read around the icon is told once until the next reading, which sees it. No reading opens
// an X connection. Each step ends with a change of the tray's suggested colours, which the watch
// tells after the paints before it: a paint told at all is told by then.
TEST(TrayPanelWatcher, TellsOnlyPaintsThatReachThePixelsReadAroundTheIcon)
{
    PrivateDisplay display(QStringLiteral("1280x800"), PrivateDisplay::Audit::connections);
    ASSERT_FALSE(display.name().isEmpty()) << "needs Xvfb";
    const QByteArray name = display.name().toLocal8Bit();
    const QRect place(1120, 760, 160, 40);
    RepaintingPanel panel(name, place);
    ASSERT_TRUE(panel.ok());
    FakeXembedTray tray(name);
    ASSERT_TRUE(tray.ok());
    tray.own(std::nullopt);
    const QRect icon(1250, 769, 22, 22);
    TrayPanel::Watcher watcher(name, QString());
    QSignalSpy painted(&watcher, &TrayPanel::Watcher::panelPainted);
    QSignalSpy changed(&watcher, &TrayPanel::Watcher::changed);
    ASSERT_EQ(watcher.readPanel(icon, 2), QColor(0x808080));
    const qint64 self = QCoreApplication::applicationPid();
    const int connections = display.connectionsFrom(self);
    uint32_t marker = 0;
    // Returns once the watch has seen every paint made so far.
    const auto caughtUp = [&] {
        const qsizetype before = changed.size();
        ++marker;
        tray.setColours({marker, marker, marker});
        return eventually([&] { return changed.size() > before; });
    };

    // Within the panel: the icon at (130, 9), the ring read around it from (128, 7) to (153, 32).
    const struct {
        const char* name;
        QRect area;
        int times;
        // Whether the watch catches up after each paint, as with a clock that ticks once a second.
        bool paced;
        uint32_t rgb;
        bool told;
    } steps[] = {
        {"a clock 100 pixels from the icon, once a second", QRect(20, 15, 10, 10), 5, true, 0x1F2023, false},
        {"the clock as fast as the server takes it", QRect(20, 15, 10, 10), 500, false, 0xEEEEEE, false},
        {"a load graph up to a pixel from the ring", QRect(60, 0, 67, 40), 50, false, 0x1F2023, false},
        {"the icon's own place", QRect(130, 9, 22, 22), 50, true, 0xFF0000, false},
        {"the whole ring, over and over", QRect(126, 5, 30, 30), 50, false, 0x1F2023, true},
        {"one pixel of the ring", QRect(153, 32, 1, 1), 1, true, 0xEEEEEE, true},
        {"a load graph reaching one column into the ring", QRect(60, 0, 69, 40), 20, true, 0xEEEEEE, true},
        {"the clock again", QRect(20, 15, 10, 10), 200, false, 0x1F2023, false},
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(step.name);
        const qsizetype before = painted.size();
        for (int i = 0; i < step.times; ++i) {
            panel.fill(step.area, i % 2 ? 0x808080 : step.rgb, step.paced);
            if (step.paced) {
                ASSERT_TRUE(caughtUp());
            }
        }
        // The last paint of each step is in the step's colour.
        panel.fill(step.area, step.rgb);
        ASSERT_TRUE(caughtUp());
        EXPECT_EQ(painted.size(), before + (step.told ? 1 : 0));
        if (step.told) {
            // The reading that follows the notice moves the watch on: the next paint of the ring
            // is told again.
            const std::optional<QColor> read = watcher.readPanel(icon, 2);
            if (step.area.contains(QRect(icon.translated(-place.topLeft())).adjusted(-2, -2, 2, 2))) {
                EXPECT_EQ(read, QColor(step.rgb));
            }
        }
    }
    EXPECT_EQ(display.connectionsFrom(self), connections) << "the panel was read on new X connections";
}
