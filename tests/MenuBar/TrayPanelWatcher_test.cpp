// When the tray icon's panel may have changed: kdeglobals as Plasma and a fresh account treat it,
// and a panel that paints itself again.
#include "Platform/TrayPanelWatcher.h"

#include "support/Eventually.h"
#include "support/NoWaitOnFifo.h"
#include "support/PrivateDisplay.h"

#include "FakeXembedTray.h"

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

namespace {

// A panel of the test's own: a window that paints itself anew in one colour or another, as a
// translucent tray does when the desktop below it changes.
class RepaintingPanel {
public:
    RepaintingPanel(const QByteArray& display, const QRect& place)
        : m_c(connectPatiently(display))
    {
        if (!m_c)
            return;
        const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(m_c)).data;
        m_window = xcb_generate_id(m_c);
        const uint32_t values[] = {0x808080, 1};
        xcb_create_window(m_c, XCB_COPY_FROM_PARENT, m_window, screen->root, int16_t(place.x()), int16_t(place.y()),
                          uint16_t(place.width()), uint16_t(place.height()), 0, XCB_WINDOW_CLASS_INPUT_OUTPUT,
                          XCB_COPY_FROM_PARENT, XCB_CW_BACK_PIXEL | XCB_CW_OVERRIDE_REDIRECT, values);
        xcb_map_window(m_c, m_window);
        sync();
    }
    ~RepaintingPanel()
    {
        if (m_c)
            xcb_disconnect(m_c);
    }
    RepaintingPanel(const RepaintingPanel&) = delete;
    RepaintingPanel& operator=(const RepaintingPanel&) = delete;

    bool ok() const { return m_c != nullptr; }

    // Paints the whole panel in `rgb`; on return the server has painted it, and so has sent its
    // watchers their notice.
    void paint(uint32_t rgb)
    {
        xcb_change_window_attributes(m_c, m_window, XCB_CW_BACK_PIXEL, &rgb);
        xcb_clear_area(m_c, 0, m_window, 0, 0, 0, 0);
        sync();
    }

private:
    void sync() { std::free(xcb_get_input_focus_reply(m_c, xcb_get_input_focus(m_c), nullptr)); }

    xcb_connection_t* m_c = nullptr;
    xcb_window_t m_window = 0;
};

} // namespace

// Each paint of the panel after the watch began is told, as the desktop below a translucent tray
// turns dark and light again: also when the panel's place is read anew (the program's reading
// after a paint, which waits for the server's answers) between a paint and the reading of its
// notice, and every paint after that.
TEST(TrayPanelWatcher, TellsEveryPaintOfThePanelAfterTheStart)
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
    watcher.watchPanelPaint(icon);

    const struct {
        const char* name;
        uint32_t rgb;
        bool readBeforeTheNotice;
    } paints[] = {
        {"dark", 0x1F2023, false},
        {"light, the place read before its notice", 0xEEEEEE, true},
        {"dark again", 0x1F2023, false},
        {"light again, the place read before its notice", 0xEEEEEE, true},
        {"dark a third time", 0x1F2023, false},
        {"light a third time", 0xEEEEEE, false},
    };
    for (const auto& p : paints) {
        SCOPED_TRACE(p.name);
        const qsizetype before = painted.size();
        panel.paint(p.rgb);
        if (p.readBeforeTheNotice)
            watcher.watchPanelPaint(icon);
        EXPECT_TRUE(eventually([&] { return painted.size() > before; }, 10000)) << "the paint was not told";
    }
}
