// The tray icon against the panel it sits on: which clue decides whether the panel is dark, how
// each clue is read, and whether the drawn icon then stands out from that panel.
#include "Platform/TrayPanel.h"
#include "Platform/TrayPanelPixels.h"

#include "Core/Color.h"
#include "MenuBar/CompactStatusRenderer.h"
#include "MenuBar/MenuBarLabelRenderer.h"
#include "MenuBar/TrayBackdrop.h"
#include "support/NoWaitOnFifo.h"
#include "support/PrivateDisplay.h"
#include "support/TempHome.h"

#include "FakeXembedTray.h"
#include "IconContrast.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <xcb/xcb.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <sys/stat.h>

namespace {

using Clues = TrayPanel::Clues;

} // namespace

TEST(TrayPanel, TheBestCluePresentDecides)
{
    const QColor lightIcons(0xEE, 0xEE, 0xEE);
    const QColor darkIcons(0x22, 0x22, 0x22);
    const struct {
        const char* name;
        Clues clues;
        bool dark;
    } cases[] = {
        {"the tray's light icon colour over everything else",
         {.trayIconColor = lightIcons, .kdePanelBackground = QColor(0xEF, 0xF0, 0xF1), .prefersDark = false}, true},
        {"the tray's dark icon colour over a GNOME session", {.trayIconColor = darkIcons, .darkGnomeTopBar = true}, false},
        {"the tray's dark icon colour over the panel's dark pixels",
         {.trayIconColor = darkIcons, .panelPixels = QColor(0x1F, 0x20, 0x23)}, false},
        {"a hint-less tray's dark pixels over a light Plasma scheme and the palette",
         {.panelPixels = QColor(0x1F, 0x20, 0x23), .kdePanelBackground = QColor(0xEF, 0xF0, 0xF1)}, true},
        {"a hint-less tray's light pixels over GNOME and a dark preference",
         {.panelPixels = QColor(0xDC, 0xDA, 0xD5), .darkGnomeTopBar = true, .prefersDark = true}, false},
        {"mid grey just darker than where black and white read alike", {.panelPixels = QColor(0x74, 0x74, 0x74)}, true},
        {"mid grey just lighter", {.panelPixels = QColor(0x7A, 0x7A, 0x7A)}, false},
        {"a light Plasma panel over a dark preference", {.kdePanelBackground = QColor(0xEF, 0xF0, 0xF1), .prefersDark = true},
         false},
        {"a dark Plasma panel", {.kdePanelBackground = QColor(0x20, 0x23, 0x26)}, true},
        {"a saturated yellow Plasma panel reads light", {.kdePanelBackground = QColor(0xE0, 0xE0, 0x00)}, false},
        {"GNOME's top bar is dark under a light scheme", {.darkGnomeTopBar = true, .prefersDark = false}, true},
        {"the portal's preference elsewhere", {.prefersDark = true}, true},
        {"a light preference over a dark palette", {.prefersDark = false, .paletteDark = true}, false},
        {"the palette when nothing else is known", {.paletteDark = true}, true},
        {"light by default", {}, false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(TrayBackdrop::from(c.clues).dark, c.dark) << c.name;
}

// The colour the accents must read on: the panel's own where a clue gives it.
TEST(TrayPanel, TheBackdropKeepsAPanelColourAClueGives)
{
    const QColor pixels(0x1F, 0x20, 0x23);
    const QColor breeze(0xEF, 0xF0, 0xF1);
    EXPECT_EQ(TrayBackdrop::from({.panelPixels = pixels, .kdePanelBackground = breeze}).color, pixels);
    EXPECT_EQ(TrayBackdrop::from({.kdePanelBackground = breeze}).color, breeze);
    EXPECT_EQ(TrayBackdrop::from({.trayIconColor = QColor(Qt::white), .panelPixels = breeze}), TrayBackdrop::assumed(true));
    EXPECT_EQ(TrayBackdrop::from({.prefersDark = false}), TrayBackdrop::assumed(false));
}

TEST(TrayPanel, GnomeShellsTopBarIsDarkExceptInClassicMode)
{
    const struct {
        const char* desktop;
        const char* mode;
        bool dark;
    } cases[] = {
        {"GNOME", "", true},
        {"ubuntu:GNOME", "ubuntu", true},
        {"GNOME-Classic:GNOME", "classic", false},
        {"GNOME-Classic:GNOME", "", false},
        {"GNOME", "classic", false},
        {"KDE", "", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(TrayPanel::hasDarkGnomeTopBar(QString::fromLatin1(c.desktop), QString::fromLatin1(c.mode)), c.dark)
            << c.desktop << " " << c.mode;
}

TEST(TrayPanel, SessionsAreKnownByAnyEntryOfTheDesktopList)
{
    const struct {
        const char* desktop;
        bool kde;
        bool gnome;
    } cases[] = {
        {"GNOME", false, true},      {"ubuntu:GNOME", false, true}, {"Pop:GNOME", false, true},
        {"KDE", true, false},        {"kde", true, false},          {"XFCE", false, false},
        {"GNOME-Flashback:GNOME", false, true}, {"", false, false}, {"X-Cinnamon", false, false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(TrayPanel::isKdeSession(QString::fromLatin1(c.desktop)), c.kde) << c.desktop;
        EXPECT_EQ(TrayPanel::isGnomeSession(QString::fromLatin1(c.desktop)), c.gnome) << c.desktop;
    }
}

TEST(TrayPanel, PlasmaPanelColourComesFromTheWindowColoursOfKdeglobals)
{
    QTemporaryDir folder;
    const struct {
        const char* text;
        std::optional<QColor> colour;
    } cases[] = {
        {"[General]\nColorScheme=BreezeDark\n\n[Colors:View]\nBackgroundNormal=1,2,3\n\n[Colors:Window]\n"
         "BackgroundAlternate=9,9,9\nBackgroundNormal=32,35,38\n",
         QColor(32, 35, 38)},
        {"[Colors:Window]\nBackgroundNormal = 239,240,241\n", QColor(239, 240, 241)},
        {"[Colors:View]\nBackgroundNormal=1,2,3\n", std::nullopt},
        {"[Colors:Window]\nBackgroundNormal=#202326\n", std::nullopt},
        {"[Colors:Window]\nBackgroundNormal=32,35\n", std::nullopt},
        {"[Colors:Window]\nBackgroundNormal=300,0,0\n", std::nullopt},
        {"", std::nullopt},
    };
    int n = 0;
    for (const auto& c : cases) {
        const QString path = folder.filePath(QStringLiteral("kdeglobals%1").arg(n++));
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(c.text);
        file.close();
        EXPECT_EQ(TrayPanel::kdePanelBackground(path), c.colour) << c.text;
    }
    EXPECT_EQ(TrayPanel::kdePanelBackground(folder.filePath(QStringLiteral("missing"))), std::nullopt);
}

// What stands at the path is refused without a wait unless it is a regular file of a scheme's
// size; a link to one is followed, as Plasma follows it.
TEST(TrayPanel, KdeglobalsIsReadOnlyFromARegularFileOfASchemesSize)
{
    QTemporaryDir folder;
    const QByteArray scheme = "[Colors:Window]\nBackgroundNormal=32,35,38\n";
    const QString regular = folder.filePath(QStringLiteral("regular"));
    QFile file(regular);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(scheme);
    file.close();
    const QString huge = folder.filePath(QStringLiteral("huge"));
    QFile padded(huge);
    ASSERT_TRUE(padded.open(QIODevice::WriteOnly));
    padded.write(scheme + QByteArray(TrayPanel::kKdeglobalsLimit, '#'));
    padded.close();
    const QString fifo = folder.filePath(QStringLiteral("fifo"));
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    const QString linkToRegular = folder.filePath(QStringLiteral("link"));
    ASSERT_TRUE(QFile::link(regular, linkToRegular));
    const QString linkToFifo = folder.filePath(QStringLiteral("link-to-fifo"));
    ASSERT_TRUE(QFile::link(fifo, linkToFifo));

    const struct {
        const char* name;
        QString path;
        std::optional<QColor> colour;
    } cases[] = {
        {"a regular file", regular, QColor(32, 35, 38)},
        {"a link to one", linkToRegular, QColor(32, 35, 38)},
        {"a file larger than any scheme", huge, std::nullopt},
        {"a FIFO", fifo, std::nullopt},
        {"a link to a FIFO", linkToFifo, std::nullopt},
        {"a folder", folder.path(), std::nullopt},
        {"a character device", QStringLiteral("/dev/zero"), std::nullopt},
    };
    for (const auto& c : cases) {
        std::optional<QColor> colour = QColor(Qt::magenta);
        EXPECT_TRUE(returnsWithoutAWriter([&] { colour = TrayPanel::kdePanelBackground(c.path); }, {fifo})) << c.name;
        EXPECT_EQ(colour, c.colour) << c.name;
    }
}

TEST(TrayPanel, SessionCluesReadTheDesktopsOwnSources)
{
    TempHome home;
    QDir().mkpath(qEnvironmentVariable("XDG_CONFIG_HOME"));
    QFile kdeglobals(qEnvironmentVariable("XDG_CONFIG_HOME") + QStringLiteral("/kdeglobals"));
    ASSERT_TRUE(kdeglobals.open(QIODevice::WriteOnly));
    kdeglobals.write("[Colors:Window]\nBackgroundNormal=32,35,38\n");
    kdeglobals.close();
    const QByteArray saved = qgetenv("XDG_CURRENT_DESKTOP");
    const QByteArray display = qgetenv("DISPLAY");
    qunsetenv("DISPLAY");

    qputenv("XDG_CURRENT_DESKTOP", "KDE");
    Clues clues = TrayPanel::sessionClues();
    EXPECT_EQ(clues.kdePanelBackground, QColor(32, 35, 38));
    EXPECT_FALSE(clues.darkGnomeTopBar);
    qputenv("XDG_CURRENT_DESKTOP", "ubuntu:GNOME");
    clues = TrayPanel::sessionClues();
    EXPECT_EQ(clues.kdePanelBackground, std::nullopt) << "kdeglobals counts only in a Plasma session";
    EXPECT_TRUE(clues.darkGnomeTopBar);
    {
        ScopedEnv classic("GNOME_SHELL_SESSION_MODE", "classic");
        qputenv("XDG_CURRENT_DESKTOP", "GNOME-Classic:GNOME");
        EXPECT_FALSE(TrayPanel::sessionClues().darkGnomeTopBar) << "GNOME Classic's top bar is light";
    }

    qputenv("XDG_CURRENT_DESKTOP", saved);
    if (!display.isEmpty())
        qputenv("DISPLAY", display);
}

TEST(TrayPanel, XembedTrayColoursAreReadFromTheTrayManager)
{
    PrivateDisplay display;
    ASSERT_FALSE(display.name().isEmpty()) << "needs Xvfb";
    const QByteArray name = display.name().toLocal8Bit();
    {
        FakeXembedTray tray(name);
        ASSERT_TRUE(tray.ok());
        tray.own(FakeXembedTray::Rgb16{0xFFFF, 0xEEEE, 0x1010});
        EXPECT_EQ(TrayPanel::xembedIconColor(name), QColor(0xFF, 0xEE, 0x10));
    }
    {
        // A tray that suggests no colours gives no clue.
        FakeXembedTray tray(name);
        ASSERT_TRUE(tray.ok());
        tray.own(std::nullopt);
        EXPECT_EQ(TrayPanel::xembedIconColor(name), std::nullopt);
    }
    EXPECT_EQ(TrayPanel::xembedIconColor(QByteArrayLiteral(":4095")), std::nullopt) << "no server";
}

namespace {

// Windows painted in one colour each by the server, as a panel and the icons embedded in it.
class PaintedWindows {
public:
    explicit PaintedWindows(const QByteArray& display)
        : m_c(connectPatiently(display))
    {
    }
    ~PaintedWindows()
    {
        if (m_c)
            xcb_disconnect(m_c);
    }
    PaintedWindows(const PaintedWindows&) = delete;
    PaintedWindows& operator=(const PaintedWindows&) = delete;

    bool ok() const { return m_c != nullptr; }
    xcb_window_t root() const { return xcb_setup_roots_iterator(xcb_get_setup(m_c)).data->root; }

    // A mapped window at `rect` within `parent`, filled with `rgb` (a 24-bit true-colour pixel).
    xcb_window_t add(xcb_window_t parent, const QRect& rect, uint32_t rgb)
    {
        const xcb_window_t window = xcb_generate_id(m_c);
        const uint32_t values[] = {rgb, 1};
        xcb_create_window(m_c, XCB_COPY_FROM_PARENT, window, parent, int16_t(rect.x()), int16_t(rect.y()),
                          uint16_t(rect.width()), uint16_t(rect.height()), 0, XCB_WINDOW_CLASS_INPUT_OUTPUT,
                          XCB_COPY_FROM_PARENT, XCB_CW_BACK_PIXEL | XCB_CW_OVERRIDE_REDIRECT, values);
        xcb_map_window(m_c, window);
        std::free(xcb_get_input_focus_reply(m_c, xcb_get_input_focus(m_c), nullptr)); // round trip
        return window;
    }

private:
    xcb_connection_t* m_c;
};

} // namespace

// The panel around an icon is read from the screen: the ring just outside the icon, within the
// panel it is embedded in, its median taken so that a neighbouring icon does not count.
TEST(TrayPanel, ThePanelColourIsTheMedianOfARingAroundTheIcon)
{
    PrivateDisplay display;
    ASSERT_FALSE(display.name().isEmpty()) << "needs Xvfb";
    const QByteArray name = display.name().toLocal8Bit();
    PaintedWindows windows(name);
    ASSERT_TRUE(windows.ok());
    constexpr uint32_t dark = 0x1F2023;
    // A bottom panel of the 1280 by 800 screen, with an icon 1 pixel below its top edge and a
    // line of the neighbouring icon's drawing just left of it.
    const xcb_window_t bottom = windows.add(windows.root(), QRect(1080, 760, 200, 40), dark);
    windows.add(bottom, QRect(154, 11, 4, 12), 0xFFFFFF);
    windows.add(bottom, QRect(158, 1, 22, 38), 0xFF0000);
    // A top panel with an icon at the screen's right edge.
    const xcb_window_t top = windows.add(windows.root(), QRect(1080, 0, 200, 30), 0x303030);
    windows.add(top, QRect(178, 4, 22, 22), 0xFF0000);
    // A panel as tall as its icon, on a desktop that is not the panel's colour.
    const xcb_window_t slim = windows.add(windows.root(), QRect(100, 100, 200, 24), 0xEDEDED);
    windows.add(slim, QRect(50, 0, 24, 24), 0x000000);

    const struct {
        const char* name;
        QRect icon;
        std::optional<QColor> panel;
    } cases[] = {
        {"beside a neighbour's drawing", QRect(1238, 761, 22, 38), QColor(dark)},
        {"at the screen's edge", QRect(1258, 4, 22, 22), QColor(0x303030)},
        {"as tall as its panel, with the desktop above and below", QRect(150, 100, 24, 24), QColor(0xEDEDED)},
        {"over the bare desktop", QRect(600, 400, 22, 22), std::nullopt},
        {"off the screen", QRect(1400, 900, 22, 22), std::nullopt},
        {"empty", QRect(), std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(TrayPanel::panelColorAround(c.icon, 2, name), c.panel) << c.name;
    EXPECT_EQ(TrayPanel::panelColorAround(QRect(1238, 761, 22, 38), 2, QByteArrayLiteral(":4095")), std::nullopt)
        << "no server";
}

// Qt gives the icon's place in logical pixels; the screen is read in device pixels.
TEST(TrayPanel, TheIconsPlaceScalesToDevicePixelsWithinItsScreen)
{
    const struct {
        QRect logical;
        QRect screen;
        qreal ratio;
        QRect device;
    } cases[] = {
        {QRect(1257, 761, 22, 38), QRect(0, 0, 1280, 800), 1.0, QRect(1257, 761, 22, 38)},
        {QRect(1257, 761, 22, 38), QRect(0, 0, 1280, 800), 2.0, QRect(2514, 1522, 44, 76)},
        {QRect(100, 100, 22, 22), QRect(0, 0, 1280, 800), 1.5, QRect(150, 150, 33, 33)},
        // A second screen keeps its device origin; only what lies inside it is scaled.
        {QRect(2600, 10, 22, 22), QRect(2560, 0, 1280, 720), 2.0, QRect(2640, 20, 44, 44)},
        {QRect(10, 10, 22, 22), QRect(0, 0, 1280, 800), 0.0, QRect(10, 10, 22, 22)},
    };
    for (const auto& c : cases)
        EXPECT_EQ(TrayPanel::devicePixels(c.logical, c.screen, c.ratio), c.device) << c.ratio;
}

// The icon drawn for the panel the clues describe: its lines read against that panel at 22
// pixels, at one and two device pixels per logical pixel, and even its faint tracks stand out.
TEST(TrayPanel, TheIconStandsOutFromEachPanel)
{
    const struct {
        const char* name;
        Clues clues;
        QColor panel;
    } panels[] = {
        {"GNOME's black top bar under the default light scheme", {.darkGnomeTopBar = true, .prefersDark = false},
         QColor(0x0B, 0x0B, 0x0B)},
        {"Plasma's light Breeze panel", {.kdePanelBackground = QColor(0xEF, 0xF0, 0xF1)}, QColor(0xEF, 0xF0, 0xF1)},
        {"Plasma's Breeze Dark panel", {.kdePanelBackground = QColor(0x20, 0x23, 0x26)}, QColor(0x20, 0x23, 0x26)},
        {"a grey XEmbed panel asking for white icons", {.trayIconColor = QColor(Qt::white)}, QColor(0x6B, 0x6B, 0x6B)},
        {"a light XEmbed panel asking for dark icons", {.trayIconColor = QColor(0x30, 0x30, 0x30), .prefersDark = true},
         QColor(0xD6, 0xD6, 0xD6)},
        {"a dark panel the portal speaks of", {.prefersDark = true}, QColor(0x2B, 0x2B, 0x2B)},
        {"trayer's dark panel, which suggests no colours", {.panelPixels = QColor(0x1E, 0x1F, 0x22)}, QColor(0x1E, 0x1F, 0x22)},
        {"trayer's light panel", {.panelPixels = QColor(0xDC, 0xDA, 0xD5)}, QColor(0xDC, 0xDA, 0xD5)},
        {"a mid-grey panel", {.panelPixels = QColor(0x77, 0x77, 0x77)}, QColor(0x77, 0x77, 0x77)},
    };
    SystemSnapshot full;
    full.batteryLevel = 1.0;
    QuickStatusSnapshot quick;
    quick.connection = QuickStatusSnapshot::Connection::wifi;
    quick.volume = 1.0;
    const CompactIconOptions plain{.colored = false, .size = 22};
    for (const auto& p : panels) {
        const bool dark = TrayBackdrop::from(p.clues).dark;
        for (qreal ratio : {1.0, 2.0}) {
            SCOPED_TRACE(std::string(p.name) + " at " + std::to_string(ratio));
            const QImage trio = CompactStatusRenderer::image(MenuBarStyle::systemTrio, full, quick, plain, dark, false, ratio);
            EXPECT_GE(bestContrast(trio, p.panel), 4.5);
            // Only the tracks: nothing to fill.
            const QImage tracks = CompactStatusRenderer::image(MenuBarStyle::resourceTrio, {}, {}, plain, dark, false, ratio);
            EXPECT_GE(bestContrast(tracks, p.panel), 2.0);
            const QImage number = MenuBarLabelRenderer::trayImage({{QStringLiteral("cpu"), QStringLiteral("1%"), {}}}, 22,
                                                                  dark ? QColor(Qt::white) : QColor(Qt::black), ratio);
            EXPECT_GE(bestContrast(number, p.panel), 4.5);
        }
    }
}

// With colour on, the battery's lit arc is an accent, not the foreground: on a panel whose colour
// is known it still reads as text would, whatever the level's colour (red, yellow, green).
TEST(TrayPanel, TheLitArcReadsOnAPanelOfKnownColour)
{
    const struct {
        const char* name;
        Clues clues;
    } panels[] = {
        {"trayer's dark panel", {.panelPixels = QColor(0x1E, 0x1F, 0x22)}},
        {"trayer's light panel", {.panelPixels = QColor(0xDC, 0xDA, 0xD5)}},
        {"a pale tinted panel", {.panelPixels = QColor(0xED, 0xED, 0xED)}},
        {"a mid-grey panel", {.panelPixels = QColor(0x77, 0x77, 0x77)}},
        {"an orange panel", {.panelPixels = QColor(0xE9, 0x54, 0x20)}},
        {"Plasma's light Breeze panel", {.kdePanelBackground = QColor(0xEF, 0xF0, 0xF1)}},
        {"Plasma's Breeze Dark panel", {.kdePanelBackground = QColor(0x20, 0x23, 0x26)}},
    };
    const CompactIconOptions colored{.colored = true, .size = 22};
    for (const auto& p : panels) {
        const TrayBackdrop backdrop = TrayBackdrop::from(p.clues);
        for (double level : {0.05, 0.15, 0.8}) {
            // Only the battery ring is lit: its fill is the brightest line of the icon. Drawn at the
            // tray's two device pixels per logical pixel, where even a 5% arc covers whole pixels.
            SystemSnapshot system;
            system.batteryLevel = level;
            for (qreal ratio : {2.0, 3.0}) {
                SCOPED_TRACE(std::string(p.name) + " at level " + std::to_string(level) + " and ratio " + std::to_string(ratio));
                const QImage rings = CompactStatusRenderer::image(MenuBarStyle::resourceTrio, system, {}, colored,
                                                                  backdrop.dark, false, ratio, backdrop.color);
                EXPECT_GE(bestContrast(rings, backdrop.color), 4.5);
                const QImage tracks = CompactStatusRenderer::image(MenuBarStyle::resourceTrio, {}, {}, colored,
                                                                   backdrop.dark, false, ratio, backdrop.color);
                EXPECT_GE(bestContrast(tracks, backdrop.color), 1.5);
            }
        }
    }
}
