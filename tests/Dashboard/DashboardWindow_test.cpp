#include "UI/DashboardScrollPage.h"
#include "Dashboard/DashboardSidebar.h"
#include "Dashboard/DashboardWindow.h"
#include "Dashboard/OnboardingOverlay.h"

#include "Core/L10n.h"
#include "Core/SettingsKeys.h"
#include "Core/UserDefaults.h"
#include "UI/Appearance.h"
#include "UI/RowButton.h"
#include "UI/ScaledFade.h"
#include "support/DisabledTestProbe.h"
#include "support/PrivateDisplay.h"
#include "support/ServiceProcess.h"
#include "support/TempHome.h"
#include "support/WaitFor.h"

#include <QAbstractButton>
#include <QAccessible>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QImage>
#include <QLabel>
#include <QPainter>
#include <QPointer>
#include <QProcess>
#include <QProcessEnvironment>
#include <QPushButton>
#include <QStandardPaths>
#include <QScreen>
#include <QScrollBar>
#include <QTest>
#include <QVariantAnimation>
#include <QVBoxLayout>
#include <QWindow>

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <cstdlib>

namespace {

using Page = DashboardDestination;

const QColor kCanvasLight(0xF8, 0xF7, 0xF3);
const QColor kCanvasDark(0x17, 0x18, 0x1C);
const QColor kSidebarLight(0xF0, 0xF4, 0xF0);
const QColor kSidebarDark(0x20, 0x22, 0x28);

void settle()
{
    QCoreApplication::processEvents();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QCoreApplication::processEvents();
}

bool near(const QColor& a, const QColor& b, int tolerance = 2)
{
    return std::abs(a.red() - b.red()) <= tolerance && std::abs(a.green() - b.green()) <= tolerance
        && std::abs(a.blue() - b.blue()) <= tolerance;
}

class DashboardWindowTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        AppearanceManager::shared().setReduceMotion(false);
        // The tour would start on its own; these tests look at the window without it.
        UserDefaults::standard().setInteger(SettingsKeys::onboardingVersion, 1);
    }

    TempHome home;
};

} // namespace

TEST_F(DashboardWindowTest, IsANormalFramedWindowOfTheDefaultSize)
{
    DashboardWindow window;
    EXPECT_EQ(window.objectName(), QStringLiteral("dashboard"));
    EXPECT_TRUE(window.isWindow());
    EXPECT_FALSE(window.windowFlags() & Qt::FramelessWindowHint);
    EXPECT_EQ(window.size(), QSize(1060, 720));
}

// The first frame lies within the screen's available area: on a 1366×768 screen with a 40 px
// panel the default 1060×720 and its title bar reached under the panel, with Refresh and
// Settings at the bottom of the sidebar.
TEST(DashboardFirstGeometry, TheFrameFitsTheAvailableAreaAndTheDefaultSizeWhereItCan)
{
    const QSize defaultSize(DashboardWindow::defaultWidth, DashboardWindow::defaultHeight);
    const struct {
        const char* name;
        QRect available;
        QMargins frame;
        bool fullSize;
    } cases[] = {
        {"1366x768, 40 px panel at the bottom, frame not yet known", QRect(0, 0, 1366, 728), DashboardWindow::assumedFrame,
         false},
        {"1366x768, 40 px panel at the bottom, a titled frame with borders", QRect(0, 0, 1366, 728), QMargins(1, 37, 1, 1),
         false},
        {"1366x768, 40 px panel at the top", QRect(0, 40, 1366, 728), DashboardWindow::assumedFrame, false},
        {"1366x768, 48 px panel at the left", QRect(48, 0, 1318, 768), DashboardWindow::assumedFrame, false},
        {"1024x600 netbook", QRect(0, 0, 1024, 576), DashboardWindow::assumedFrame, false},
        {"1920x1080 with a panel", QRect(0, 0, 1920, 1040), DashboardWindow::assumedFrame, true},
        {"a second screen to the right", QRect(1920, 0, 2560, 1400), QMargins(1, 37, 1, 1), true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QRect window = DashboardWindow::firstGeometry(c.available, c.frame);
        const QRect frame = window.marginsAdded(c.frame);
        EXPECT_TRUE(c.available.contains(frame)) << frame.x() << "," << frame.y() << " " << frame.width() << "x"
                                                 << frame.height();
        EXPECT_LE(window.width(), defaultSize.width());
        EXPECT_LE(window.height(), defaultSize.height());
        if (c.fullSize) {
            EXPECT_EQ(window.size(), defaultSize);
        } else {
            // Only what the area lacks is taken off.
            EXPECT_TRUE(window.width() == defaultSize.width() || frame.width() == c.available.width());
            EXPECT_TRUE(window.height() == defaultSize.height() || frame.height() == c.available.height());
        }
        // Centred in the area.
        EXPECT_LE(std::abs((frame.left() - c.available.left()) - (c.available.right() - frame.right())), 1);
        EXPECT_LE(std::abs((frame.top() - c.available.top()) - (c.available.bottom() - frame.bottom())), 1);
    }
}

// Shown for the first time, the window takes that geometry on its own screen; later showings
// leave the size the user gave it.
TEST_F(DashboardWindowTest, FirstShowingFitsTheScreensAvailableArea)
{
    DashboardWindow window;
    window.show();
    settle();
    ASSERT_NE(window.screen(), nullptr);
    const QRect available = window.screen()->availableGeometry();
    // The frame as the platform tells it, else the room kept for it.
    const QRect frame = window.frameGeometry() == window.geometry()
                            ? window.geometry().marginsAdded(DashboardWindow::assumedFrame)
                            : window.frameGeometry();
    EXPECT_TRUE(available.contains(frame)) << frame.x() << "," << frame.y() << " " << frame.width() << "x"
                                           << frame.height() << " in " << available.width() << "x" << available.height();
    EXPECT_LE(window.width(), DashboardWindow::defaultWidth);
    EXPECT_LE(window.height(), DashboardWindow::defaultHeight);
    window.hide();
    settle();
    window.resize(900, 600);
    window.show();
    settle();
    EXPECT_EQ(window.size(), QSize(900, 600));
}

// Once the window manager's frame is known, a window whose frame reaches past the available area
// is moved and shrunk into it, no further than it must; one that fits stays as it is.
TEST(DashboardFittedGeometry, TheFrameIsBroughtInsideTheAreaNoFurtherThanItMust)
{
    const QRect area(0, 0, 1366, 728);
    const struct {
        const char* name;
        QRect window;
        QMargins frame;
        QRect fitted;
    } cases[] = {
        {"fits: unchanged", QRect(153, 44, 1060, 680), QMargins(1, 37, 1, 1), QRect(153, 44, 1060, 680)},
        {"a title bar taller than assumed: the bottom under the panel", QRect(153, 40, 1060, 688), QMargins(10, 47, 10, 10),
         QRect(153, 47, 1060, 671)},
        {"too far right: moved left only", QRect(400, 100, 1060, 500), QMargins(1, 37, 1, 1), QRect(305, 100, 1060, 500)},
        {"above the area: moved down", QRect(100, 10, 800, 500), QMargins(1, 37, 1, 1), QRect(100, 37, 800, 500)},
        {"wider than the area: as wide as it, at its left", QRect(-50, 60, 1500, 600), QMargins(4, 30, 4, 4),
         QRect(4, 60, 1358, 600)},
        {"an area to the right of another screen", QRect(1900, 10, 1060, 720), QMargins(1, 37, 1, 1),
         QRect(1921, 37, 1060, 690)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QRect available = QString::fromLatin1(c.name).contains(QStringLiteral("another screen"))
                                    ? QRect(1920, 0, 2560, 728)
                                    : area;
        const QRect fitted = DashboardWindow::fittedGeometry(c.window, available, c.frame);
        EXPECT_EQ(fitted, c.fitted) << fitted.x() << "," << fitted.y() << " " << fitted.width() << "x" << fitted.height();
        EXPECT_TRUE(available.contains(fitted.marginsAdded(c.frame)));
    }
}

// Run by the next test in its own X session, under a window manager with a panel: shows the
// dashboard and waits for its frame to lie within the available area.
TEST(DashboardUnderAWindowManager, DISABLED_ShowsItsFrameWithinTheAvailableArea)
{
    QScreen* screen = QGuiApplication::primaryScreen();
    ASSERT_NE(screen, nullptr);
    // The panel's strut reaches the available area through the window manager's work area.
    ASSERT_TRUE(waitFor([screen] { return screen->availableGeometry() != screen->geometry(); }, std::chrono::seconds(120)))
        << "the panel's room never left the available area";
    const QRect available = screen->availableGeometry();
    DashboardWindow window;
    window.show();
    ASSERT_TRUE(waitFor([&window] { return window.windowHandle() && !window.windowHandle()->frameMargins().isNull(); },
                        std::chrono::seconds(120)))
        << "the window manager never framed the window";
    const bool inside = waitFor([&] { return available.contains(window.frameGeometry()); }, std::chrono::seconds(30));
    const QRect frame = window.frameGeometry();
    EXPECT_TRUE(inside) << "frame " << frame.x() << "," << frame.y() << " " << frame.width() << "x" << frame.height()
                        << " (window " << window.width() << "x" << window.height() << ") in " << available.x() << ","
                        << available.y() << " " << available.width() << "x" << available.height();
    EXPECT_LE(window.width(), DashboardWindow::defaultWidth);
    EXPECT_LE(window.height(), DashboardWindow::defaultHeight);
    EXPECT_GE(window.height(), DashboardWindow::defaultHeight - 120) << "shrunk only by what the area lacks";
}

// On a 1366×768 screen with a 40 px panel at the bottom, under mutter, the dashboard's frame with
// its real title bar lies within the available area: the first placement only assumed a title bar.
TEST(DashboardUnderAWindowManager, TheFrameLiesWithinTheAvailableArea)
{
    for (const char* tool : {"mutter", "trayer", "Xvfb"}) {
        ASSERT_FALSE(QStandardPaths::findExecutable(QString::fromLatin1(tool)).isEmpty()) << "needs " << tool;
    }
    PrivateDisplay display(QStringLiteral("1366x768"));
    ASSERT_FALSE(display.name().isEmpty()) << "no private X server";
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("DISPLAY"), display.name());
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    env.remove(QStringLiteral("WAYLAND_DISPLAY"));

    // A title bar taller than the room first kept for it: mutter sizes it by its title font,
    // read here from a settings file of the test's own.
    QTemporaryDir settings;
    ASSERT_TRUE(settings.isValid());
    QDir().mkpath(settings.path() + QStringLiteral("/glib-2.0/settings"));
    {
        QFile keyfile(settings.path() + QStringLiteral("/glib-2.0/settings/keyfile"));
        ASSERT_TRUE(keyfile.open(QIODevice::WriteOnly));
        keyfile.write("[org/gnome/desktop/wm/preferences]\ntitlebar-font='Sans Bold 36'\ntitlebar-uses-system-font=false\n");
    }
    QProcessEnvironment wmEnv = env;
    wmEnv.insert(QStringLiteral("GSETTINGS_BACKEND"), QStringLiteral("keyfile"));
    wmEnv.insert(QStringLiteral("XDG_CONFIG_HOME"), settings.path());
    QProcess windowManager;
    windowManager.setProcessEnvironment(wmEnv);
    windowManager.setProcessChannelMode(QProcess::MergedChannels);
    windowManager.setStandardOutputFile(QProcess::nullDevice());
    windowManager.start(QStringLiteral("mutter"), {QStringLiteral("--x11"), QStringLiteral("--replace"), QStringLiteral("--sm-disable")});
    ASSERT_TRUE(windowManager.waitForStarted(5000));
    const auto run = [&env](const QString& program, const QStringList& arguments) {
        QProcess p;
        p.setProcessEnvironment(env);
        p.start(program, arguments);
        p.waitForFinished(60000);
        return QString::fromUtf8(p.readAllStandardOutput());
    };
    // Up once it has claimed the root window; the bound only ends one that never comes.
    ASSERT_TRUE(waitFor([&] { return run(QStringLiteral("xprop"), {QStringLiteral("-root"), QStringLiteral("_NET_SUPPORTING_WM_CHECK")})
                                         .contains(QStringLiteral("window id")); },
                        std::chrono::seconds(60)))
        << "mutter did not come up";

    // A panel along the bottom that keeps its 40 px for itself.
    QProcess panel;
    panel.setProcessEnvironment(env);
    panel.start(QStringLiteral("trayer"), {QStringLiteral("--edge"), QStringLiteral("bottom"), QStringLiteral("--widthtype"),
                                           QStringLiteral("percent"), QStringLiteral("--width"), QStringLiteral("100"),
                                           QStringLiteral("--heighttype"), QStringLiteral("pixel"), QStringLiteral("--height"),
                                           QStringLiteral("40"), QStringLiteral("--SetDockType"), QStringLiteral("true"),
                                           QStringLiteral("--SetPartialStrut"), QStringLiteral("true")});
    ASSERT_TRUE(panel.waitForStarted(5000));
    ASSERT_TRUE(waitFor([&] { return run(QStringLiteral("xprop"), {QStringLiteral("-root"), QStringLiteral("_NET_WORKAREA")})
                                         .contains(QStringLiteral("0, 0, 1366, 728")); },
                        std::chrono::seconds(60)))
        << "the panel's room never left the work area";

    expectDisabledTestPasses(env, QStringLiteral("DashboardUnderAWindowManager.DISABLED_ShowsItsFrameWithinTheAvailableArea"));
    stopProcess(panel, 5000);
    stopProcess(windowManager, 5000);
}

TEST_F(DashboardWindowTest, EachSelectionBuildsAFreshPageAndTheSettingFollows)
{
    int built = 0;
    DashboardWindow window;
    window.setPageFactory(Page::system, [&] {
        ++built;
        return new DashboardScrollPage(QStringLiteral("系统资源"), QStringLiteral("副标题"), new QLabel);
    });
    window.show();
    settle();
    EXPECT_EQ(window.currentPageDestination(), Page::overview);

    QPointer<QWidget> overview = window.currentPage();
    window.state().setSelection(Page::system);
    settle();
    EXPECT_TRUE(overview.isNull()) << "a left page is destroyed";
    EXPECT_EQ(built, 1);
    EXPECT_EQ(window.currentPageDestination(), Page::system);
    EXPECT_EQ(UserDefaults::standard().stringValue(SettingsKeys::dashboardDestination), QStringLiteral("system"));

    window.state().setSelection(Page::agents);
    UserDefaults::standard().setString(SettingsKeys::dashboardDestination, QStringLiteral("system"));
    settle();
    EXPECT_EQ(built, 2) << "returning to a page builds it again";

    // A click on a sidebar row selects its page.
    QAbstractButton* row = window.sidebar()->rowButton(Page::screenTime);
    EXPECT_EQ(QRect(row->mapTo(window.sidebar(), QPoint(0, 0)), row->size()), window.sidebar()->rowRect(Page::screenTime));
    QTest::mouseClick(row, Qt::LeftButton, {}, row->rect().center());
    settle();
    EXPECT_EQ(window.currentPageDestination(), Page::screenTime);
    auto* placeholder = qobject_cast<DashboardScrollPage*>(window.currentPage());
    ASSERT_TRUE(placeholder);
    EXPECT_EQ(placeholder->titleLabel()->text(), QStringLiteral("屏幕时间"));
}

TEST_F(DashboardWindowTest, PageMayAskForNavigationFromItsOwnHandler)
{
    DashboardWindow window;
    window.setPageFactory(Page::overview, [&window] {
        auto* button = new QPushButton(QStringLiteral("go"));
        QObject::connect(button, &QPushButton::clicked, &window, [&window] { window.state().setSelection(Page::agents); });
        return button;
    });
    window.show();
    settle();
    auto* button = qobject_cast<QPushButton*>(window.currentPage());
    ASSERT_TRUE(button);
    button->click();
    settle();
    EXPECT_EQ(window.currentPageDestination(), Page::agents);
}

TEST_F(DashboardWindowTest, LanguageRebuildKeepsTheDashboardState)
{
    UserDefaults& defaults = UserDefaults::standard();
    defaults.setInteger(SettingsKeys::onboardingVersion, 0);
    int feedbackCleared = 0;
    DashboardServices services;
    services.clearConnectionFeedback = [&] { ++feedbackCleared; };
    DashboardWindow window(services);
    window.show();
    settle();
    window.state().startOnboarding();
    window.state().moveOnboardingForward();
    window.state().moveOnboardingForward();
    ASSERT_EQ(window.state().selection(), Page::system);
    QTest::qWait(50);
    ASSERT_TRUE(window.state().onboardingPulse());
    const int generation = window.contentGeneration();
    QPointer<DashboardSidebar> oldSidebar = window.sidebar();
    const int clearedBefore = feedbackCleared;

    defaults.setString(SettingsKeys::appLanguage, QStringLiteral("en"));
    settle();
    EXPECT_TRUE(oldSidebar.isNull());
    EXPECT_EQ(window.contentGeneration(), generation + 1);
    EXPECT_EQ(window.state().selection(), Page::system);
    EXPECT_EQ(window.state().onboardingStep(), DashboardOnboardingStep::system);
    EXPECT_TRUE(window.state().onboardingPulse());
    EXPECT_EQ(feedbackCleared, clearedBefore + 1);
    EXPECT_EQ(window.currentPageDestination(), Page::system);
    auto* page = qobject_cast<DashboardScrollPage*>(window.currentPage());
    ASSERT_TRUE(page);
    EXPECT_EQ(page->titleLabel()->text(), QStringLiteral("System Resources"));
    EXPECT_EQ(window.sidebar()->helpButton()->text(), QStringLiteral("Show Me Around"));

    // With a step showing, a start scheduled by either appearance leaves the tour where it is.
    QTest::qWait(DashboardState::delayedStartMilliseconds + 100);
    EXPECT_EQ(window.state().onboardingStep(), DashboardOnboardingStep::system);
}

TEST_F(DashboardWindowTest, ShortcutsRefreshOpenSettingsAndEndTheTour)
{
    int refreshes = 0;
    int settingsOpened = 0;
    DashboardServices services;
    services.refreshAll = [&] { ++refreshes; };
    services.openSettings = [&] { ++settingsOpened; };
    DashboardWindow window(services);
    window.show();
    window.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    QTest::keyClick(&window, Qt::Key_R, Qt::ControlModifier);
    EXPECT_EQ(refreshes, 1);
    window.sidebar()->refreshButton()->click();
    EXPECT_EQ(refreshes, 2);
    // What the settings button's tooltip promises.
    EXPECT_TRUE(window.sidebar()->settingsButton()->toolTip().contains(QStringLiteral("Ctrl+,")));
    QTest::keyClick(&window, Qt::Key_Comma, Qt::ControlModifier);
    EXPECT_EQ(settingsOpened, 1);

    UserDefaults::standard().setInteger(SettingsKeys::onboardingVersion, 0);
    window.sidebar()->helpButton()->click();
    ASSERT_EQ(window.state().onboardingStep(), DashboardOnboardingStep::welcome);
    QTest::keyClick(&window, Qt::Key_Escape);
    EXPECT_FALSE(window.state().onboardingStep());
    EXPECT_EQ(UserDefaults::standard().integerValue(SettingsKeys::onboardingVersion), 1);
}

TEST_F(DashboardWindowTest, PaintsSidebarCanvasAndColumnInBothAppearances)
{
    struct Case {
        const char* theme;
        QColor sidebar;
        QColor canvas;
        QColor title;
    } cases[] = {
        {"light", kSidebarLight, kCanvasLight, QColor(0x18, 0x22, 0x2D)},
        {"dark", kSidebarDark, kCanvasDark, QColor(0xF5, 0xF6, 0xF7)},
    };
    for (const Case& c : cases) {
        UserDefaults::standard().setString(SettingsKeys::appTheme, QString::fromUtf8(c.theme));
        DashboardWindow window;
        window.show();
        settle();
        const QImage image = window.grab().toImage();
        const qreal ratio = image.devicePixelRatio();
        auto at = [&](int x, int y) { return image.pixelColor(int(x * ratio), int(y * ratio)); };
        const int sidebarWidth = window.sidebar()->width();
        EXPECT_GE(sidebarWidth, DashboardSidebar::minimumColumnWidth) << c.theme;
        EXPECT_LE(sidebarWidth, DashboardSidebar::maximumColumnWidth) << c.theme;
        // Below the rows, above the footer: bare sidebar. Far right, bottom: bare canvas.
        EXPECT_TRUE(near(at(sidebarWidth / 2, 300), c.sidebar)) << c.theme << " " << at(sidebarWidth / 2, 300).name().toStdString();
        // The first size fits the screen, which may be smaller than the default size.
        const QPoint corner(window.width() - 20, window.height() - 20);
        EXPECT_TRUE(near(at(corner.x(), corner.y()), c.canvas)) << c.theme << " " << at(corner.x(), corner.y()).name().toStdString();

        // The title's ink is the primary text colour: some pixel in its box matches it closely.
        auto* page = qobject_cast<DashboardScrollPage*>(window.currentPage());
        ASSERT_TRUE(page);
        const QRect titleBox(page->titleLabel()->mapTo(&window, QPoint(0, 0)), page->titleLabel()->size());
        EXPECT_GE(titleBox.left(), sidebarWidth + 28) << "28 of side padding";
        bool inked = false;
        for (int y = titleBox.top(); y < titleBox.bottom() && !inked; ++y)
            for (int x = titleBox.left(); x < titleBox.left() + 120 && !inked; ++x)
                inked = near(at(x, y), c.title, 12);
        EXPECT_TRUE(inked) << c.theme;
    }
}

TEST_F(DashboardWindowTest, PageColumnStopsGrowingAt1040)
{
    auto* content = new QLabel(QStringLiteral("content"));
    DashboardScrollPage page(QStringLiteral("总览"), QStringLiteral("说明"), content);
    page.resize(1600, 500);
    page.show();
    settle();
    EXPECT_EQ(page.column()->width(), DashboardScrollPage::maximumColumnWidth);
    EXPECT_EQ(page.column()->mapTo(&page, QPoint(0, 0)).x(), 0) << "the column keeps to the leading edge";
    // The content's own area starts at the column's 28 of padding; the widget reaches into it.
    EXPECT_EQ(content->mapTo(page.column(), content->contentsRect().topLeft()).x(), 28);
    page.resize(700, 500);
    settle();
    EXPECT_LE(page.column()->width(), 700);
}

// Every page's title has room above it, about the 40 pixels the settings pages give their
// headers: it sat 4 pixels under the window's top edge.
TEST_F(DashboardWindowTest, EveryPageTitleHasRoomAboveIt)
{
    DashboardWindow window;
    window.show();
    settle();
    for (Page destination : DashboardDestinations::allCases()) {
        SCOPED_TRACE(DashboardDestinations::rawValue(destination).toStdString());
        window.state().setSelection(destination);
        settle();
        auto* page = qobject_cast<DashboardScrollPage*>(window.currentPage());
        ASSERT_TRUE(page);
        ASSERT_EQ(page->verticalScrollBar()->value(), 0);
        const int top = page->titleLabel()->mapTo(&window, QPoint(0, 0)).y();
        EXPECT_GE(top, 36);
        EXPECT_LE(top, 48);
    }
}

TEST_F(DashboardWindowTest, TourRingSurroundsTheHighlightedRow)
{
    UserDefaults::standard().setString(SettingsKeys::appTheme, QStringLiteral("light"));
    AppearanceManager::shared().setReduceMotion(true);
    DashboardWindow window;
    window.show();
    settle();
    const QRect row = window.sidebar()->rowRect(Page::agents);
    auto ringPixels = [&] {
        const QImage image = window.sidebar()->grab().toImage();
        const qreal ratio = image.devicePixelRatio();
        int count = 0;
        // The ring's left stroke, where no label or icon is drawn.
        for (int y = row.top() + 8; y < row.bottom() - 8; ++y) {
            bool red = false;
            for (int x = row.left(); x < row.left() + 6; ++x) {
                const QColor pixel = image.pixelColor(int(x * ratio), int(y * ratio));
                red = red || pixel.red() > pixel.green() + 25;
            }
            count += red;
        }
        return count;
    };
    EXPECT_EQ(ringPixels(), 0);
    window.state().startOnboarding();
    for (int i = 0; i < 3; ++i)
        window.state().moveOnboardingForward();
    ASSERT_EQ(window.state().onboardingStep(), DashboardOnboardingStep::agents);
    settle();
    EXPECT_GT(ringPixels(), 3);
    AppearanceManager::shared().setReduceMotion(false);
}

namespace {

// A page of one colour, so that a picture of the window tells the pages apart.
class ColourPage : public QWidget {
public:
    explicit ColourPage(const QColor& colour) : m_colour(colour) {}

protected:
    void paintEvent(QPaintEvent*) override { QPainter(this).fillRect(rect(), m_colour); }

private:
    QColor m_colour;
};

} // namespace

TEST_F(DashboardWindowTest, SidebarRowsWorkFromTheKeyboardAndNameThemselves)
{
    DashboardWindow window;
    window.show();
    window.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    settle();
    auto row = [&](Page page) { return static_cast<RowButton*>(window.sidebar()->rowButton(page)); };
    // The opening window puts the focus on the first row, without the keyboard's ring.
    ASSERT_EQ(QApplication::focusWidget(), row(Page::overview));
    EXPECT_FALSE(row(Page::overview)->showsFocusRing());
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    ASSERT_EQ(QApplication::focusWidget(), row(Page::system)) << "Tab goes on to the next row";
    EXPECT_TRUE(row(Page::system)->showsFocusRing());
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Down);
    ASSERT_EQ(QApplication::focusWidget(), window.sidebar()->rowButton(Page::agents));
    EXPECT_EQ(window.state().selection(), Page::overview) << "moving the focus selects nothing";
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
    EXPECT_EQ(window.state().selection(), Page::agents);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Down);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Space);
    EXPECT_EQ(window.state().selection(), Page::screenTime);
    settle();
    EXPECT_EQ(window.currentPageDestination(), Page::screenTime);

    for (DashboardDestination destination : DashboardDestinations::allCases()) {
        QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(row(destination));
        ASSERT_NE(accessible, nullptr);
        EXPECT_EQ(accessible->role(), QAccessible::RadioButton);
        EXPECT_EQ(accessible->text(QAccessible::Name), L10n::string(DashboardDestinations::titleKey(destination)));
        EXPECT_EQ(accessible->state().checked, destination == Page::screenTime) << int(destination);
    }
}

TEST_F(DashboardWindowTest, ClosingDuringTheTourStopsItsWorkAndReopeningStartsItAfresh)
{
    UserDefaults::standard().setInteger(SettingsKeys::onboardingVersion, 0);
    DashboardWindow window;
    window.show();
    ASSERT_TRUE(waitFor([&] { return window.onboardingOverlay() != nullptr; }));
    window.state().moveOnboardingForward();
    window.state().moveOnboardingForward();
    ASSERT_EQ(window.state().onboardingStep(), DashboardOnboardingStep::system);
    ASSERT_TRUE(waitFor([&] { return window.sidebar()->isPulsing(); }));

    window.close();
    settle();
    EXPECT_FALSE(window.sidebar()->isPulsing()) << "no frames for a closed window";
    EXPECT_FALSE(window.state().onboardingPulse());
    EXPECT_EQ(window.onboardingOverlay(), nullptr);
    EXPECT_EQ(UserDefaults::standard().integerValue(SettingsKeys::onboardingVersion), 0) << "closing is no finish";
    QTest::qWait(DashboardState::delayedStartMilliseconds + 100);
    EXPECT_FALSE(window.state().onboardingStep()) << "nothing starts in a closed window";

    // Read before the events are processed: on a busy machine their processing can outlast the
    // delay itself.
    window.show();
    EXPECT_EQ(window.onboardingOverlay(), nullptr) << "the old step's card does not come back";
    EXPECT_TRUE(window.state().isDelayedStartPending());
    settle();
    ASSERT_TRUE(waitFor([&] { return window.onboardingOverlay() != nullptr; }));
    EXPECT_EQ(window.state().onboardingStep(), DashboardOnboardingStep::welcome);
    EXPECT_EQ(window.state().selection(), Page::overview);
}

// A closed window's content is rebuilt for a new language but does not appear: the tour is
// scheduled when the window is shown again, with its delay, not inside the hidden window.
TEST_F(DashboardWindowTest, ALanguageChangeWhileClosedLeavesTheTourToTheNextOpening)
{
    UserDefaults::standard().setInteger(SettingsKeys::onboardingVersion, 0);
    DashboardWindow window;
    window.show();
    ASSERT_TRUE(window.state().isDelayedStartPending());
    settle();
    window.close();
    settle();
    ASSERT_FALSE(window.state().isDelayedStartPending());

    UserDefaults::standard().setString(SettingsKeys::appLanguage, QStringLiteral("en"));
    settle();
    EXPECT_FALSE(window.state().isDelayedStartPending()) << "nothing is scheduled for a closed window";
    EXPECT_FALSE(window.state().onboardingStep());

    window.show();
    EXPECT_EQ(window.onboardingOverlay(), nullptr) << "the coach card waits for its delay";
    EXPECT_TRUE(window.state().isDelayedStartPending());
    settle();
    ASSERT_TRUE(waitFor([&] { return window.onboardingOverlay() != nullptr; }));
    EXPECT_EQ(window.state().onboardingStep(), DashboardOnboardingStep::welcome);
}

TEST_F(DashboardWindowTest, APageChangeFadesTheOldPictureIntoTheNewUnlessMotionIsReduced)
{
    DashboardWindow window;
    window.setPageFactory(Page::overview, [] { return new ColourPage(Qt::red); });
    window.setPageFactory(Page::system, [] { return new ColourPage(Qt::blue); });
    window.show();
    settle();
    const QPoint middle = window.currentPage()->geometry().center();
    auto colourAt = [&] { return window.currentPage()->parentWidget()->grab().toImage().pixelColor(middle); };
    ASSERT_EQ(colourAt(), QColor(Qt::red));

    window.state().setSelection(Page::system);
    ScaledFade* change = window.pageChange();
    ASSERT_TRUE(change->isRunning());
    EXPECT_EQ(change->scale(), DashboardWindow::pageChangeScale);
    EXPECT_EQ(change->animation()->duration(), DashboardWindow::pageChangeMilliseconds);
    EXPECT_EQ(colourAt(), QColor(Qt::red)) << "the change starts from the old page's picture";
    change->animation()->setCurrentTime(DashboardWindow::pageChangeMilliseconds / 2);
    const QColor between = colourAt();
    EXPECT_GT(between.red(), 10);
    EXPECT_GT(between.blue(), 10);
    EXPECT_TRUE(waitFor([&] { return !change->isRunning(); }));
    EXPECT_EQ(colourAt(), QColor(Qt::blue));

    AppearanceManager::shared().setReduceMotion(true);
    window.state().setSelection(Page::overview);
    EXPECT_FALSE(window.pageChange()->isRunning());
    EXPECT_EQ(colourAt(), QColor(Qt::red));
}

TEST_F(DashboardWindowTest, TheCoachCardChangesWithTheTourTimings)
{
    DashboardWindow window;
    window.show();
    settle();
    ScaledFade* change = window.coachChange();
    EXPECT_EQ(change->scale(), DashboardWindow::coachChangeScale);
    struct Case {
        const char* what;
        std::function<void()> act;
        int milliseconds;
    };
    const Case cases[] = {
        {"the tour appears", [&] { window.state().startOnboarding(); }, 280},
        {"a step forward", [&] { window.state().moveOnboardingForward(); }, 240},
        {"a step back", [&] { window.state().moveOnboardingBack(); }, 240},
        {"the tour closes", [&] { window.state().finishOnboarding(); }, 200},
    };
    for (const Case& c : cases) {
        c.act();
        ASSERT_TRUE(change->isRunning()) << c.what;
        EXPECT_EQ(change->animation()->duration(), c.milliseconds) << c.what;
        if (window.onboardingOverlay()) {
            EXPECT_TRUE(window.onboardingOverlay()->isVisible()) << "the new card is live under its picture";
        }
        change->finish();
    }

    AppearanceManager::shared().setReduceMotion(true);
    window.state().startOnboarding();
    EXPECT_FALSE(change->isRunning());
    window.state().finishOnboarding();
    EXPECT_FALSE(change->isRunning());
}

// A tour clicked through with the mouse never rings a sidebar row: the coach card that goes
// away after a click used to hand its focus on as if by Tab, and "总览" showed the keyboard's ring.
TEST_F(DashboardWindowTest, AMouseOnlyTourRingsNoSidebarRow)
{
    UserDefaults::standard().setInteger(SettingsKeys::onboardingVersion, 0);
    AppearanceManager::shared().setReduceMotion(true);
    DashboardWindow window;
    window.show();
    window.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    ASSERT_TRUE(waitFor([&] { return window.onboardingOverlay() != nullptr; }));

    using Action = OnboardingCoach::Action;
    for (Action action : {Action::next, Action::next, Action::back, Action::next, Action::skip}) {
        DashboardOnboardingOverlay* overlay = window.onboardingOverlay();
        ASSERT_NE(overlay, nullptr);
        QAbstractButton* button = action == Action::skip ? overlay->closeButton() : overlay->footerButton(action);
        ASSERT_NE(button, nullptr) << int(action);
        QTest::mouseClick(button, Qt::LeftButton);
        settle();
        for (DashboardDestination destination : DashboardDestinations::allCases()) {
            auto* row = static_cast<RowButton*>(window.sidebar()->rowButton(destination));
            EXPECT_FALSE(row->showsFocusRing()) << "after action " << int(action) << ", row " << int(destination);
        }
    }
    EXPECT_FALSE(window.state().onboardingStep());
    AppearanceManager::shared().setReduceMotion(false);
}

// A page's control that the keyboard focuses is scrolled into view: Tab from the sidebar into a
// page scrolled down reaches its first control at the top, back-tab from the first row its last
// control at the bottom.
TEST_F(DashboardWindowTest, AControlTheKeyboardFocusesIsScrolledIntoView)
{
    QList<QPointer<QPushButton>> buttons;
    DashboardWindow window;
    window.setPageFactory(Page::overview, [&buttons] {
        auto* content = new QWidget;
        auto* column = new QVBoxLayout(content);
        buttons.clear();
        for (int i = 0; i < 40; ++i) {
            buttons.append(new QPushButton(QStringLiteral("Button %1").arg(i), content));
            column->addWidget(buttons.last());
        }
        return new DashboardScrollPage(QStringLiteral("总览"), QString(), content);
    });
    window.show();
    window.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    settle();
    auto* area = qobject_cast<QScrollArea*>(window.currentPage());
    ASSERT_NE(area, nullptr);
    QScrollBar* bar = area->verticalScrollBar();
    ASSERT_GT(bar->maximum(), 200);
    const auto inView = [area](const QWidget* control) {
        return area->viewport()->rect().contains(QRect(control->mapTo(area->viewport(), QPoint(0, 0)), control->size()));
    };
    const struct {
        const char* name;
        int scrolledTo;
        Page from;
        Qt::Key key;
        int button;
    } cases[] = {
        {"Tab from the sidebar, the page scrolled to its end", bar->maximum(), Page::components, Qt::Key_Tab, 0},
        {"back-tab from the first row, the page at its top", 0, Page::overview, Qt::Key_Backtab, 39},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        bar->setValue(c.scrolledTo);
        window.sidebar()->rowButton(c.from)->setFocus(Qt::OtherFocusReason);
        // Past the footer's buttons and the page's own scroll area.
        const auto inPage = [&buttons] { return buttons.contains(QPointer<QPushButton>(qobject_cast<QPushButton*>(QApplication::focusWidget()))); };
        for (int i = 0; i < 10 && !inPage(); ++i)
            QTest::keyClick(QApplication::focusWidget(), c.key);
        ASSERT_EQ(QApplication::focusWidget(), buttons.value(c.button).data());
        EXPECT_TRUE(inView(buttons.value(c.button))) << "scrolled to " << bar->value();
    }
}
