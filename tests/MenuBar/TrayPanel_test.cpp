// The tray icon against the panel it sits on: which clue decides whether the panel is dark, how
// each clue is read, and whether the drawn icon then stands out from that panel.
#include "Platform/TrayPanel.h"

#include "Core/Color.h"
#include "MenuBar/CompactStatusRenderer.h"
#include "MenuBar/MenuBarLabelRenderer.h"
#include "support/TempHome.h"

#include "IconContrast.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QThread>

#include <xcb/xcb.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace {

using Clues = TrayPanel::Clues;

// An XEmbed tray manager as a panel would run it: owns _NET_SYSTEM_TRAY_S<screen> with a window
// that carries the suggested icon colours.
class FakeXembedTray {
public:
    FakeXembedTray()
    {
        for (int attempt = 0; attempt < 20 && !m_c; ++attempt) {
            m_c = xcb_connect(nullptr, &m_screen);
            if (xcb_connection_has_error(m_c)) {
                xcb_disconnect(m_c);
                m_c = nullptr;
                QThread::msleep(25);
            }
        }
    }
    ~FakeXembedTray()
    {
        if (m_c)
            xcb_disconnect(m_c);
    }
    bool ok() const { return m_c != nullptr; }

    // Takes the tray selection; with `rgb16`, the normal colour's channels in 16 bits.
    void own(std::optional<std::array<uint32_t, 3>> rgb16)
    {
        xcb_screen_iterator_t it = xcb_setup_roots_iterator(xcb_get_setup(m_c));
        for (int i = 0; i < m_screen; ++i)
            xcb_screen_next(&it);
        m_window = xcb_generate_id(m_c);
        xcb_create_window(m_c, XCB_COPY_FROM_PARENT, m_window, it.data->root, 0, 0, 1, 1, 0,
                          XCB_WINDOW_CLASS_INPUT_OUTPUT, XCB_COPY_FROM_PARENT, 0, nullptr);
        if (rgb16) {
            // Normal, error, warning, success.
            uint32_t colours[12] = {};
            std::copy(rgb16->begin(), rgb16->end(), colours);
            xcb_change_property(m_c, XCB_PROP_MODE_REPLACE, m_window, atom("_NET_SYSTEM_TRAY_COLORS"),
                                XCB_ATOM_CARDINAL, 32, 12, colours);
        }
        const QByteArray selection = QByteArray("_NET_SYSTEM_TRAY_S") + QByteArray::number(m_screen);
        xcb_set_selection_owner(m_c, m_window, atom(selection.constData()), XCB_CURRENT_TIME);
        std::free(xcb_get_input_focus_reply(m_c, xcb_get_input_focus(m_c), nullptr)); // round trip
    }

private:
    xcb_atom_t atom(const char* name)
    {
        auto* reply = xcb_intern_atom_reply(m_c, xcb_intern_atom(m_c, 0, uint16_t(std::strlen(name)), name), nullptr);
        const xcb_atom_t a = reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
        std::free(reply);
        return a;
    }

    xcb_connection_t* m_c = nullptr;
    int m_screen = 0;
    xcb_window_t m_window = 0;
};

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
        {"the tray's dark icon colour over a GNOME session", {.trayIconColor = darkIcons, .gnomeSession = true}, false},
        {"a light Plasma panel over a dark preference", {.kdePanelBackground = QColor(0xEF, 0xF0, 0xF1), .prefersDark = true},
         false},
        {"a dark Plasma panel", {.kdePanelBackground = QColor(0x20, 0x23, 0x26)}, true},
        {"GNOME's top bar is dark under a light scheme", {.gnomeSession = true, .prefersDark = false}, true},
        {"the portal's preference elsewhere", {.prefersDark = true}, true},
        {"a light preference over a dark palette", {.prefersDark = false, .paletteDark = true}, false},
        {"the palette when nothing else is known", {.paletteDark = true}, true},
        {"light by default", {}, false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(TrayPanel::isDark(c.clues), c.dark) << c.name;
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
    EXPECT_FALSE(clues.gnomeSession);
    qputenv("XDG_CURRENT_DESKTOP", "ubuntu:GNOME");
    clues = TrayPanel::sessionClues();
    EXPECT_EQ(clues.kdePanelBackground, std::nullopt) << "kdeglobals counts only in a Plasma session";
    EXPECT_TRUE(clues.gnomeSession);

    qputenv("XDG_CURRENT_DESKTOP", saved);
    if (!display.isEmpty())
        qputenv("DISPLAY", display);
}

TEST(TrayPanel, XembedTrayColoursAreReadFromTheTrayManager)
{
    if (qEnvironmentVariableIsEmpty("DISPLAY"))
        GTEST_SKIP() << "needs an X server";
    {
        FakeXembedTray tray;
        ASSERT_TRUE(tray.ok());
        tray.own(std::array<uint32_t, 3>{0xFFFF, 0xEEEE, 0x1010});
        EXPECT_EQ(TrayPanel::xembedIconColor(), QColor(0xFF, 0xEE, 0x10));
    }
    {
        // A tray that suggests no colours gives no clue.
        FakeXembedTray tray;
        ASSERT_TRUE(tray.ok());
        tray.own(std::nullopt);
        EXPECT_EQ(TrayPanel::xembedIconColor(), std::nullopt);
    }
    EXPECT_EQ(TrayPanel::xembedIconColor(QByteArrayLiteral(":4095")), std::nullopt) << "no server";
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
        {"GNOME's black top bar under the default light scheme", {.gnomeSession = true, .prefersDark = false},
         QColor(0x0B, 0x0B, 0x0B)},
        {"Plasma's light Breeze panel", {.kdePanelBackground = QColor(0xEF, 0xF0, 0xF1)}, QColor(0xEF, 0xF0, 0xF1)},
        {"Plasma's Breeze Dark panel", {.kdePanelBackground = QColor(0x20, 0x23, 0x26)}, QColor(0x20, 0x23, 0x26)},
        {"a grey XEmbed panel asking for white icons", {.trayIconColor = QColor(Qt::white)}, QColor(0x6B, 0x6B, 0x6B)},
        {"a light XEmbed panel asking for dark icons", {.trayIconColor = QColor(0x30, 0x30, 0x30), .prefersDark = true},
         QColor(0xD6, 0xD6, 0xD6)},
        {"a dark panel the portal speaks of", {.prefersDark = true}, QColor(0x2B, 0x2B, 0x2B)},
    };
    SystemSnapshot full;
    full.batteryLevel = 1.0;
    QuickStatusSnapshot quick;
    quick.connection = QuickStatusSnapshot::Connection::wifi;
    quick.volume = 1.0;
    const CompactIconOptions plain{.colored = false, .size = 22};
    for (const auto& p : panels) {
        const bool dark = TrayPanel::isDark(p.clues);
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
