#include "MenuBar/IconContrast.h"
#include "MenuBar/TrayController.h"
#include "SessionDisplay.h"
#include "support/Eventually.h"
#include "support/PrivateBus.h"
#include "support/PrivateDisplay.h"
#include "support/ServiceProcess.h"

#include <QColor>
#include <QDir>
#include <QFile>
#include <QHash>
#include <QImage>
#include <QList>
#include <QSet>
#include <QProcess>
#include <QProcessEnvironment>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <memory>
#include <numeric>
#include <optional>

namespace {

// Ends only a wait for a state that never comes (a tray that never takes the icon in): a sanitizer
// build on a loaded machine takes minutes over what takes seconds alone.
constexpr int hungMs = 300000;

bool have(const char* program)
{
    return !QStandardPaths::findExecutable(QString::fromLatin1(program)).isEmpty();
}

// A private X server with a tray host and a session bus, and the program started in it with a
// fresh home.
class TraySession {
public:
    TraySession()
    {
        if (!m_dir.isValid() || m_bus.address().isEmpty() || m_display.name().isEmpty())
            return;

        const QString home = m_dir.path() + QStringLiteral("/home");
        QDir().mkpath(home);
        QDir().mkpath(m_dir.path() + QStringLiteral("/runtime"));
        QFile::setPermissions(m_dir.path() + QStringLiteral("/runtime"), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        m_env = QProcessEnvironment::systemEnvironment();
        m_env.insert(QStringLiteral("DISPLAY"), m_display.name());
        m_env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), m_bus.address());
        m_env.insert(QStringLiteral("DBUS_SYSTEM_BUS_ADDRESS"), QStringLiteral("unix:path=/nonexistent/system_bus"));
        m_env.insert(QStringLiteral("HOME"), home);
        m_env.insert(QStringLiteral("XDG_CONFIG_HOME"), home + QStringLiteral("/.config"));
        m_env.insert(QStringLiteral("XDG_DATA_HOME"), home + QStringLiteral("/.local/share"));
        m_env.insert(QStringLiteral("XDG_CACHE_HOME"), home + QStringLiteral("/.cache"));
        m_env.insert(QStringLiteral("XDG_RUNTIME_DIR"), m_dir.path() + QStringLiteral("/runtime"));
        m_env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
        m_env.remove(QStringLiteral("WAYLAND_DISPLAY"));
        m_env.remove(QStringLiteral("XDG_SESSION_TYPE"));
        m_x = std::make_unique<SessionDisplay>(m_display.name());
        m_ready = m_x->ok();
    }

    ~TraySession()
    {
        stopProcess(m_program, 10000);
        stopProcess(m_tray, 10000);
        stopProcess(m_windowManager, 10000);
    }

    bool ready() const { return m_ready; }
    QString configHome() const { return m_env.value(QStringLiteral("XDG_CONFIG_HOME")); }

    // `look`: trayer's colouring; by default the toolkit's own panel colour.
    bool startTray(const QStringList& look = {QStringLiteral("--transparent"), QStringLiteral("false")})
    {
        m_tray.setProcessEnvironment(m_env);
        m_tray.start(QStringLiteral("trayer"), QStringList{QStringLiteral("--edge"), QStringLiteral("bottom"), QStringLiteral("--align"),
                                                           QStringLiteral("right"), QStringLiteral("--widthtype"), QStringLiteral("pixel"),
                                                           QStringLiteral("--width"), QStringLiteral("160"), QStringLiteral("--heighttype"),
                                                           QStringLiteral("pixel"), QStringLiteral("--height"), QStringLiteral("40")}
                                                   + look);
        if (!m_tray.waitForStarted(5000))
            return false;
        // The tray is there once it owns the system-tray selection.
        return eventually([this] { return x().trayOwned(); }, hungMs, 100);
    }

    // The tests' own panel (LateXembedPanel.cpp) in place of any tray running: it shows `desktop`
    // where it stands until it paints `panel`, `delayMs` after it embedded an icon.
    bool startLatePanel(const char* panel, const char* desktop, int delayMs)
    {
        stopProcess(m_tray, 10000);
        // An icon the tray held goes back to the root window once the server has seen the tray go.
        if (!eventually([this] { return !x().embeddedIcon(m_program.processId()); }, hungMs, 100))
            return false;
        m_tray.setProcessEnvironment(m_env);
        m_tray.start(QStringLiteral(LATE_XEMBED_PANEL_PROGRAM),
                     {QString::fromLatin1(panel), QString::fromLatin1(desktop), QString::number(delayMs)});
        if (!m_tray.waitForStarted(5000))
            return false;
        // It says "ready" once it owns the tray selection.
        while (!m_tray.canReadLine() && m_tray.waitForReadyRead(hungMs)) {
        }
        return m_tray.readLine().trimmed() == "ready";
    }

    // A window manager as on a desktop: it stacks and redirects windows, and changes the order in
    // which a late panel's paint reaches the screen. Up once it has claimed the root window.
    bool startWindowManager()
    {
        m_windowManager.setProcessEnvironment(m_env);
        m_windowManager.setProcessChannelMode(QProcess::MergedChannels);
        m_windowManager.setStandardOutputFile(QProcess::nullDevice());
        m_windowManager.start(QStringLiteral("mutter"), {QStringLiteral("--x11"), QStringLiteral("--replace"), QStringLiteral("--sm-disable")});
        if (!m_windowManager.waitForStarted(5000))
            return false;
        return eventually([this] {
            const std::optional<QString> check = run(QStringLiteral("xprop"), {QStringLiteral("-root"), QStringLiteral("_NET_SUPPORTING_WM_CHECK")});
            return check && check->contains(QStringLiteral("window id"));
        }, hungMs, 100);
    }

    void startProgram()
    {
        m_program.setProcessEnvironment(m_env);
        m_program.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        m_program.start(QStringLiteral(MORROWDIAL_PROGRAM), {});
        m_program.waitForStarted(10000);
    }

    // Without a tray the program shows its dashboard once it has waited for one in vain
    // (MorrowdialAppOptions::trayWait): it is up once that window is there. The bound only ends a
    // start that never comes; a sanitizer build on a loaded machine takes many seconds to start.
    ::testing::AssertionResult startProgramBeforeAnyTray()
    {
        startProgram();
        if (findWindow([](const QRect& r) { return r.width() >= 800; }, 180000))
            return ::testing::AssertionSuccess();
        ::testing::AssertionResult failure = ::testing::AssertionFailure();
        failure << "no dashboard window (800 or more pixels wide) within 180 s of the start; the program ";
        if (m_program.state() == QProcess::NotRunning)
            failure << "ended, status " << m_program.exitCode();
        else
            failure << "still runs";
        return failure;
    }

    QProcess& program() { return m_program; }

    // The program's icon window ("0x…") once a tray has taken it in and shows it; none when the
    // program ended first.
    std::optional<QString> embeddedIcon()
    {
        std::optional<xcb_window_t> icon;
        eventually([&] {
            icon = x().embeddedIcon(m_program.processId());
            return icon || m_program.state() == QProcess::NotRunning;
        }, hungMs, 100);
        if (!icon)
            return std::nullopt;
        return QStringLiteral("0x") + QString::number(*icon, 16);
    }

    // A desktop of one colour (0xRRGGBB) under every window, published for translucent trays.
    void showDesktop(uint32_t rgb) { x().showDesktop(rgb); }

    // Standard output of a helper run in the session, none when it failed or printed nothing.
    std::optional<QString> run(const QString& program, const QStringList& arguments, int* exitCode = nullptr) const
    {
        QProcess p;
        p.setProcessEnvironment(m_env);
        p.start(program, arguments);
        if (!p.waitForFinished(60000)) {
            p.kill();
            p.waitForFinished();
            return std::nullopt;
        }
        if (exitCode)
            *exitCode = p.exitCode();
        const QString out = QString::fromUtf8(p.readAllStandardOutput()).trimmed();
        if (p.exitCode() != 0 || out.isEmpty())
            return std::nullopt;
        return out;
    }

    // The program's viewable windows.
    QStringList windows() const
    {
        const std::optional<QString> out = run(QStringLiteral("xdotool"), {QStringLiteral("search"), QStringLiteral("--onlyvisible"),
                                                                           QStringLiteral("--pid"), QString::number(m_program.processId())});
        return out ? out->split(QLatin1Char('\n'), Qt::SkipEmptyParts) : QStringList();
    }

    // Where a window stands on the screen. xwininfo, not xdotool: xdotool counts the place of a
    // window within its parent twice when the parent is not the root, as with an embedded icon.
    QRect geometry(const QString& window) const
    {
        const std::optional<QString> out = run(QStringLiteral("xwininfo"), {QStringLiteral("-id"), window});
        QRect rect;
        if (!out)
            return rect;
        for (const QString& line : out->split(QLatin1Char('\n'))) {
            const QString field = line.section(QLatin1Char(':'), 0, 0).trimmed();
            const int value = line.section(QLatin1Char(':'), 1).trimmed().toInt();
            if (field == QStringLiteral("Absolute upper-left X"))
                rect.moveLeft(value);
            else if (field == QStringLiteral("Absolute upper-left Y"))
                rect.moveTop(value);
            else if (field == QStringLiteral("Width"))
                rect.setWidth(value);
            else if (field == QStringLiteral("Height"))
                rect.setHeight(value);
        }
        return rect;
    }

    // The first viewable window of the program that `accept` takes.
    std::optional<QString> findWindow(const std::function<bool(const QRect&)>& accept, int limitMs) const
    {
        std::optional<QString> found;
        eventually([&] {
            for (const QString& w : windows()) {
                if (accept(geometry(w))) {
                    found = w;
                    return true;
                }
            }
            return false;
        }, limitMs, 100);
        return found;
    }

private:
    SessionDisplay& x() { return *m_x; }

    QTemporaryDir m_dir;
    PrivateBus m_bus;
    PrivateDisplay m_display;
    QProcess m_tray;
    QProcess m_windowManager;
    QProcess m_program;
    QProcessEnvironment m_env;
    std::unique_ptr<SessionDisplay> m_x;
    bool m_ready = false;
};

bool toolsPresent()
{
    return have("Xvfb") && have("trayer") && have("xdotool") && have("dbus-daemon") && have("import") && have("xprop")
           && have("xwininfo");
}

// The panel's colour beside an icon: the median of the columns just left and right of it.
std::optional<QColor> besideIcon(const QImage& image, const QRect& icon)
{
    QList<QColor> beside;
    for (int y = icon.top(); y <= icon.bottom(); ++y)
        for (int x : {icon.left() - 1, icon.right() + 1})
            if (image.rect().contains(x, y))
                beside << image.pixelColor(x, y);
    if (beside.isEmpty())
        return std::nullopt;
    std::sort(beside.begin(), beside.end(), [](const QColor& a, const QColor& b) { return a.lightness() < b.lightness(); });
    return beside.at(beside.size() / 2);
}

// The colour most of an image shows: an icon window's background, which shows the panel behind it.
QColor mostCommonColour(const QImage& image)
{
    QHash<QRgb, int> counts;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            ++counts[image.pixel(x, y) | 0xFF000000u];
    return counts.isEmpty() ? QColor() : QColor(std::max_element(counts.cbegin(), counts.cend()).key());
}

bool near(const QColor& a, const QColor& b)
{
    return std::abs(a.red() - b.red()) <= 8 && std::abs(a.green() - b.green()) <= 8 && std::abs(a.blue() - b.blue()) <= 8;
}

QString screenshotPath(const QString& name)
{
    const QString folder = QStringLiteral(MORROWDIAL_BINARY_DIR "/tray-screenshots");
    QDir().mkpath(folder);
    return folder + QLatin1Char('/') + name;
}

// A screenshot of `window` ("root": the whole screen) taken afresh into `shot`; null when none
// could be taken.
QImage screenshot(const TraySession& session, const QString& window, const QString& shot)
{
    QFile::remove(shot);
    session.run(QStringLiteral("import"), {QStringLiteral("-window"), window, shot});
    return QImage(shot);
}

TEST(TrayProgram, ClickingTheTrayIconOpensThePopoverOnScreen)
{
    // The test command installs the tools and starts nothing itself that these need: a missing
    // one is a broken set-up, not a reason to pass.
    ASSERT_TRUE(toolsPresent()) << "needs Xvfb, trayer, xdotool, xprop, xwininfo, import and dbus-daemon";
    TraySession session;
    ASSERT_TRUE(session.ready()) << "no private X server or bus";
    ASSERT_TRUE(session.startTray());
    session.startProgram();

    // The tray icon: a small window of the program, embedded in the tray at the bottom right.
    const std::optional<QString> icon = session.embeddedIcon();
    ASSERT_TRUE(icon.has_value()) << "no tray icon window";
    const QRect iconRect = session.geometry(*icon);
    EXPECT_GT(iconRect.top(), 700);

    int code = -1;
    session.run(QStringLiteral("xdotool"), {QStringLiteral("mousemove"), QString::number(iconRect.center().x()),
                                            QString::number(iconRect.center().y()), QStringLiteral("click"), QStringLiteral("1")}, &code);
    ASSERT_EQ(code, 0);

    const std::optional<QString> popover = session.findWindow([](const QRect& r) { return r.width() >= 300 && r.height() >= 300; }, 30000);
    ASSERT_TRUE(popover.has_value()) << "no popover after the click";
    const QRect rect = session.geometry(*popover);
    // Above the bottom tray, wholly on the 1280 by 800 screen, near the icon.
    EXPECT_GE(rect.left(), 0);
    EXPECT_LE(rect.right(), 1279);
    EXPECT_GE(rect.top(), 0);
    EXPECT_LE(rect.bottom(), iconRect.top());
    EXPECT_LE(std::abs(rect.center().x() - iconRect.center().x()), rect.width());

    // The window is mapped before its first paint reaches the screen: take screenshots until
    // the content shows (or the wait ends) and judge the last one.
    const QString shot = screenshotPath(QStringLiteral("popover.png"));
    QImage image;
    bool mascot = false;
    QSet<QRgb> colours;
    const auto capture = [&] {
        image = screenshot(session, QStringLiteral("root"), shot);
        if (image.isNull())
            return false;
        // The header's blue mascot tile sits in the top-left corner, and the tiles and cards give
        // the canvas many colours rather than one flat fill.
        mascot = false;
        for (int y = rect.top(); y < rect.top() + 70 && !mascot; ++y)
            for (int x = rect.left(); x < rect.left() + 70 && !mascot; ++x) {
                const QColor c = image.pixelColor(x, y);
                mascot = c.blue() > 200 && c.red() < 120 && c.green() < 170;
            }
        colours.clear();
        for (int y = rect.top(); y <= rect.bottom(); y += 3)
            for (int x = rect.left(); x <= rect.right(); x += 3)
                colours.insert(image.pixel(x, y));
        return mascot && colours.size() > 200;
    };
    eventually(capture, 15000, 100);
    ASSERT_FALSE(image.isNull());
    // The popup's canvas is painted opaque: its middle is not the black of the bare X root.
    EXPECT_NE(image.pixelColor(rect.center()).rgb(), QColor(Qt::black).rgb());
    EXPECT_TRUE(mascot) << "no header mascot in the popover";
    EXPECT_GT(colours.size(), 200);

    // Clicking the icon while the popup is open closes it, and the same click does not open it
    // again once it reaches the icon.
    session.run(QStringLiteral("xdotool"), {QStringLiteral("click"), QStringLiteral("1")}, &code);
    ASSERT_EQ(code, 0);
    const auto popoverShown = [&] {
        for (const QString& w : session.windows())
            if (session.geometry(w).width() >= 300)
                return true;
        return false;
    };
    EXPECT_TRUE(eventually([&] { return !popoverShown(); }, 10000, 100));
    QThread::msleep(1500);
    EXPECT_FALSE(popoverShown());
}

TEST(TrayProgram, ASecondLaunchShowsTheDashboardOfTheFirstAndLeaves)
{
    // The test command installs the tools and starts nothing itself that these need: a missing
    // one is a broken set-up, not a reason to pass.
    ASSERT_TRUE(toolsPresent()) << "needs Xvfb, trayer, xdotool, xprop, xwininfo, import and dbus-daemon";
    TraySession session;
    ASSERT_TRUE(session.ready()) << "no private X server or bus";
    // Kept out of the taskbar, as a stored choice.
    QDir().mkpath(session.configHome() + QStringLiteral("/com.qvr.Morrowdial"));
    QFile settings(session.configHome() + QStringLiteral("/com.qvr.Morrowdial/settings.json"));
    ASSERT_TRUE(settings.open(QIODevice::WriteOnly));
    settings.write(R"({"settings.showInDock": false})");
    settings.close();

    ASSERT_TRUE(session.startTray());
    session.startProgram();
    ASSERT_TRUE(session.embeddedIcon().has_value());

    QProcess second;
    second.setProcessEnvironment(session.program().processEnvironment());
    second.start(QStringLiteral(MORROWDIAL_PROGRAM), {});
    ASSERT_TRUE(second.waitForFinished(60000));
    EXPECT_EQ(second.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(second.exitCode(), 0);

    const std::optional<QString> dashboard = session.findWindow([](const QRect& r) { return r.width() >= 800; }, 30000);
    ASSERT_TRUE(dashboard.has_value()) << "the first program showed no dashboard";
    const std::optional<QString> state = session.run(QStringLiteral("xprop"), {QStringLiteral("-id"), *dashboard, QStringLiteral("_NET_WM_STATE")});
    ASSERT_TRUE(state.has_value());
    EXPECT_TRUE(state->contains(QStringLiteral("_NET_WM_STATE_SKIP_TASKBAR"))) << state->toStdString();
    EXPECT_EQ(session.program().state(), QProcess::Running);
}

// A panel that suggests no icon colours (trayer, tinted, publishes none): the icon still reads
// against it, dark or light, whether the tray came up before the program or after it. Its lines
// reach 4.5:1 against the panel beside them, and the ring, which shows only its faint track on a
// machine without a battery, 1.5:1.
TEST(TrayProgram, TheIconReadsOnAPanelThatSuggestsNoColours)
{
    ASSERT_TRUE(toolsPresent()) << "needs Xvfb, trayer, xdotool, xprop, xwininfo, import and dbus-daemon";
    const struct {
        const char* name;
        const char* tint;
        bool trayFirst;
    } cases[] = {
        {"dark", "0x1F2023", true},
        {"light", "0xEDEDED", true},
        {"dark, tray started after the program", "0x1F2023", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TraySession session;
        ASSERT_TRUE(session.ready()) << "no private X server or bus";
        const QStringList tinted{QStringLiteral("--transparent"), QStringLiteral("true"), QStringLiteral("--alpha"),
                                 QStringLiteral("0"), QStringLiteral("--tint"), QString::fromLatin1(c.tint)};
        if (c.trayFirst) {
            ASSERT_TRUE(session.startTray(tinted));
            session.startProgram();
        } else {
            ASSERT_TRUE(session.startProgramBeforeAnyTray());
            ASSERT_TRUE(session.startTray(tinted));
        }
        const std::optional<QString> icon = session.embeddedIcon();
        ASSERT_TRUE(icon.has_value()) << "no tray icon window";
        const QRect iconRect = session.geometry(*icon);

        const QString shot = screenshotPath(QStringLiteral("panel-%1.png").arg(QString::fromLatin1(c.name).section(QLatin1Char(','), 0, 0)
                                                                               + (c.trayFirst ? QString() : QStringLiteral("-late"))));
        QColor panel;
        double lines = 0;
        double ring = 0;
        const auto measure = [&] {
            const QImage image = screenshot(session, QStringLiteral("root"), shot);
            if (image.isNull())
                return false;
            const std::optional<QColor> beside = besideIcon(image, iconRect);
            if (!beside)
                return false;
            panel = *beside;
            lines = bestContrast(image.copy(iconRect), panel);
            // The left fifth of the icon holds only the ring's left side.
            ring = bestContrast(image.copy(QRect(iconRect.topLeft(), QSize(iconRect.width() / 5, iconRect.height()))), panel);
            return lines >= 4.5 && ring >= 1.5;
        };
        eventually(measure, 15000, 200);
        EXPECT_GE(lines, 4.5) << "against " << panel.name().toStdString();
        EXPECT_GE(ring, 1.5) << "against " << panel.name().toStdString();
    }
}

// A panel that comes up after the program, as at every login, or in place of one that ended, and
// paints its colour only a moment after it took the icon in: the icon is drawn for the colour the
// panel ends up with. Until the panel paints, its place shows the desktop, of the other lightness.
TEST(TrayProgram, TheIconReadsOnAPanelThatPaintsAfterTakingItIn)
{
    ASSERT_TRUE(toolsPresent()) << "needs Xvfb, trayer, xdotool, xprop, xwininfo, import and dbus-daemon";
    const struct {
        const char* name;
        // A panel that ran before the program, painted at once, or none.
        const char* before;
        const char* panel;
        const char* desktop;
    } cases[] = {
        {"light, over a dark desktop", nullptr, "EDEDED", "1F2023"},
        {"dark, over a light desktop", nullptr, "1F2023", "EDEDED"},
        {"light, in place of a dark one", "1F2023", "EDEDED", "1F2023"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TraySession session;
        ASSERT_TRUE(session.ready()) << "no private X server or bus";
        if (c.before) {
            ASSERT_TRUE(session.startLatePanel(c.before, c.desktop, 0));
            session.startProgram();
            ASSERT_TRUE(session.embeddedIcon().has_value()) << "the first panel took no icon";
        } else {
            ASSERT_TRUE(session.startProgramBeforeAnyTray());
        }
        ASSERT_TRUE(session.startLatePanel(c.panel, c.desktop, 200));
        const std::optional<QString> icon = session.embeddedIcon();
        ASSERT_TRUE(icon.has_value()) << "no tray icon window";

        const QColor panel(QLatin1Char('#') + QLatin1String(c.panel));
        const QString shot = screenshotPath(QStringLiteral("late-panel-%1.png").arg(QString::fromLatin1(c.name).section(QLatin1Char(','), 0, 0)
                                                                                    + (c.before ? QStringLiteral("-restarted") : QString())));
        bool painted = false;
        double lit = 0;
        const auto measure = [&] {
            const QImage image = screenshot(session, QStringLiteral("root"), shot);
            const QRect iconRect = session.geometry(*icon);
            if (image.isNull() || iconRect.isEmpty())
                return false;
            painted = besideIcon(image, iconRect) == panel;
            lit = bestContrast(image.copy(iconRect), panel);
            return painted && lit >= 4.5;
        };
        eventually(measure, 15000, 200);
        EXPECT_TRUE(painted) << "the panel never painted";
        EXPECT_GE(lit, 4.5) << "against " << panel.name().toStdString();
    }
}

// A panel that comes up seconds after the program and paints seconds after it took the icon in, as
// at a login on a busy machine, where the panel's own start is slow: the program's first reads of
// the panel's place see the desktop below it, for as long as the panel takes. The icon still ends
// up drawn for the panel's colour. It is judged in its own window, which shows the panel through
// it; a compositing window manager's screen may keep a stale tray slot.
TEST(TrayProgram, TheIconReadsOnAPanelThatPaintsSecondsLate)
{
    ASSERT_TRUE(toolsPresent()) << "needs Xvfb, trayer, xdotool, xprop, xwininfo, import and dbus-daemon";
    ASSERT_TRUE(have("mutter")) << "needs mutter";
    const struct {
        const char* name;
        const char* panel;
        const char* desktop;
        bool windowManager;
    } cases[] = {
        {"light, over a dark desktop", "EEEEEE", "1F2023", false},
        {"light, over a dark desktop, under a window manager", "EEEEEE", "1F2023", true},
        {"dark, over a light desktop, under a window manager", "1F2023", "EEEEEE", true},
    };
    // Longer than every pause the program waits on its own before it reads the panel again.
    constexpr int paintDelayMs = 6000;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TraySession session;
        ASSERT_TRUE(session.ready()) << "no private X server or bus";
        if (c.windowManager) {
            ASSERT_TRUE(session.startWindowManager()) << "mutter did not come up";
        }
        ASSERT_TRUE(session.startProgramBeforeAnyTray());
        ASSERT_TRUE(session.startLatePanel(c.panel, c.desktop, paintDelayMs));
        const std::optional<QString> icon = session.embeddedIcon();
        ASSERT_TRUE(icon.has_value()) << "no tray icon window";

        const QColor panel(QLatin1Char('#') + QLatin1String(c.panel));
        const QString shot = screenshotPath(QStringLiteral("slow-panel-%1.png").arg(QString::fromLatin1(c.name).section(QLatin1Char(','), 0, 0)
                                                                                    + (c.windowManager ? QStringLiteral("-wm") : QString())));
        bool painted = false;
        double lit = 0;
        const auto measure = [&] {
            const QImage image = screenshot(session, *icon, shot);
            if (image.isNull())
                return false;
            // Most of the icon's window is its background, which shows the panel once it painted.
            painted = mostCommonColour(image).rgb() == panel.rgb();
            lit = bestContrast(image, panel);
            return painted && lit >= 4.5;
        };
        eventually(measure, paintDelayMs + 20000, 250);
        EXPECT_TRUE(painted) << "the panel never painted";
        EXPECT_GE(lit, 4.5) << "against " << panel.name().toStdString();
    }
}

// trayer asks for translucent icon windows and paints them onto its panel itself; it tells the
// icon nothing when it paints. Started after the program under a compositing window manager, on
// a busy machine it paints later than every pause the program waits on its own: the icon must
// still end up drawn for the panel's colour, whatever the load. Judged on the screen beside the
// icon, which is where trayer composites it.
TEST(TrayProgram, TheIconReadsOnATranslucentTrayThatPaintsItLate)
{
    ASSERT_TRUE(toolsPresent()) << "needs Xvfb, trayer, xdotool, xprop, xwininfo, import and dbus-daemon";
    ASSERT_TRUE(have("mutter")) << "needs mutter";
    const struct {
        const char* name;
        const char* tint;
    } cases[] = {
        {"light", "0xEEEEEE"},
        {"dark", "0x1F2023"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TraySession session;
        ASSERT_TRUE(session.ready()) << "no private X server or bus";
        ASSERT_TRUE(session.startWindowManager()) << "mutter did not come up";
        ASSERT_TRUE(session.startProgramBeforeAnyTray());
        ASSERT_TRUE(session.startTray({QStringLiteral("--transparent"), QStringLiteral("true"), QStringLiteral("--alpha"),
                                       QStringLiteral("0"), QStringLiteral("--tint"), QString::fromLatin1(c.tint)}));
        const std::optional<QString> icon = session.embeddedIcon();
        ASSERT_TRUE(icon.has_value()) << "no tray icon window";

        const QColor panel(QString::fromLatin1(c.tint).replace(QStringLiteral("0x"), QStringLiteral("#")));
        const QString shot = screenshotPath(QStringLiteral("translucent-tray-%1.png").arg(QString::fromLatin1(c.name)));
        bool painted = false;
        double lit = 0;
        const auto measure = [&] {
            const QImage image = screenshot(session, QStringLiteral("root"), shot);
            const QRect iconRect = session.geometry(*icon);
            if (image.isNull() || iconRect.isEmpty())
                return false;
            const std::optional<QColor> beside = besideIcon(image, iconRect);
            painted = beside && near(*beside, panel);
            lit = painted ? bestContrast(image.copy(iconRect), *beside) : 0;
            return painted && lit >= 4.5;
        };
        // The panel's paint comes when the machine lets it; the icon follows it within a while.
        eventually(measure, 60000, 250);
        EXPECT_TRUE(painted) << "the panel never painted";
        // What the program drew, read from the icon's own window: tells a wrong drawing from a
        // right one that the tray did not take.
        const auto ownContrast = [&] {
            const QString own = screenshotPath(QStringLiteral("translucent-tray-%1-own.png").arg(QString::fromLatin1(c.name)));
            const QImage image = screenshot(session, *icon, own);
            return image.isNull() ? 0.0 : bestContrast(image, panel);
        };
        EXPECT_GE(lit, 4.5) << "against " << panel.name().toStdString() << "; the icon's own window reads "
                            << (lit < 4.5 ? ownContrast() : 0.0) << ":1";
        EXPECT_EQ(session.program().state(), QProcess::Running) << "the program ended while the panel came up";
    }
}

// trayer, translucent, blends the desktop below into its panel and paints it anew whenever the
// desktop changes, long after the start: a wallpaper that follows the time of day, a slide show.
// After each change the icon, read in its own window, stands out from the panel it now sits on.
TEST(TrayProgram, TheIconFollowsATranslucentPanelThroughEachChangeOfTheDesktop)
{
    ASSERT_TRUE(toolsPresent()) << "needs Xvfb, trayer, xdotool, xprop, xwininfo, import and dbus-daemon";
    TraySession session;
    ASSERT_TRUE(session.ready()) << "no private X server or bus";
    constexpr uint32_t dark = 0x1F2023;
    constexpr uint32_t light = 0xEEEEEE;
    session.showDesktop(dark);
    // A quarter grey, three quarters desktop.
    ASSERT_TRUE(session.startTray({QStringLiteral("--transparent"), QStringLiteral("true"), QStringLiteral("--alpha"),
                                   QStringLiteral("192"), QStringLiteral("--tint"), QStringLiteral("0x808080")}));
    session.startProgram();
    const std::optional<QString> icon = session.embeddedIcon();
    ASSERT_TRUE(icon.has_value()) << "no tray icon window";

    const struct {
        const char* name;
        uint32_t desktop;
    } changes[] = {
        {"light", light}, {"dark", dark}, {"light again", light}, {"dark again", dark}, {"light a third time", light},
        {"dark a third time", dark},
    };
    // Each change comes when the program no longer reads the panel on its own account: it must
    // notice the panel's paint.
    const std::chrono::milliseconds ownRereads = std::accumulate(
        TrayController::panelRereads.begin(), TrayController::panelRereads.end(), std::chrono::milliseconds(0));
    for (const auto& change : changes) {
        SCOPED_TRACE(change.name);
        QTest::qWait(int(2 * ownRereads.count()));
        session.showDesktop(change.desktop);
        const bool toDark = change.desktop == dark;
        // The panel shows the new desktop once trayer has painted it, when the machine lets it. It
        // is read a little left of the icon: the icon's slot may keep the icon's last background.
        const QString shot = screenshotPath(QStringLiteral("changing-desktop.png"));
        QColor panel;
        const auto panelChanged = [&] {
            const QImage image = screenshot(session, QStringLiteral("root"), shot);
            const QRect iconRect = session.geometry(*icon);
            const std::optional<QColor> beside
                = image.isNull() ? std::nullopt : besideIcon(image, QRect(iconRect.left() - 8, iconRect.top(), 1, iconRect.height()));
            if (!beside)
                return false;
            panel = *beside;
            return (panel.lightness() < 128) == toDark;
        };
        ASSERT_TRUE(eventually(panelChanged, hungMs, 250)) << "the panel never showed the desktop; it reads "
                                                           << panel.name().toStdString();
        // The icon's own window, a few seconds later at most: its background shows the new panel,
        // and its drawing stands out from it.
        const QString own = screenshotPath(QStringLiteral("changing-desktop-icon.png"));
        QColor background;
        double lit = 0;
        const auto iconFollowed = [&] {
            const QImage image = screenshot(session, *icon, own);
            if (image.isNull())
                return false;
            background = mostCommonColour(image);
            lit = bestContrast(image, panel);
            return near(background, panel) && lit >= 4.5;
        };
        EXPECT_TRUE(eventually(iconFollowed, 20000, 250))
            << "the icon's window shows " << background.name().toStdString() << " and reads " << lit << ":1 against the panel's "
            << panel.name().toStdString();
    }
}

} // namespace
