#include "Core/SettingsKeys.h"
#include "Core/UserDefaults.h"
#include "MenuBar/PopoverWindow.h"
#include "UI/Appearance.h"
#include "UI/OnePalette.h"
#include "support/TempHome.h"

#include <QKeyEvent>
#include <QPointer>
#include <QTest>

#include <gtest/gtest.h>

using namespace std::chrono_literals;

namespace {

// A content that offers a close request and keeps Escape while its sheet is open.
class SheetContent : public QWidget {
    Q_OBJECT
public:
    explicit SheetContent(QWidget* parent)
        : QWidget(parent)
    {
        setMinimumSize(400, 480);
        setFocusPolicy(Qt::StrongFocus);
    }
    bool sheetOpen = false;

Q_SIGNALS:
    void closeRequested();

protected:
    void keyPressEvent(QKeyEvent* event) override
    {
        if (event->key() == Qt::Key_Escape && sheetOpen) {
            sheetOpen = false;
            event->accept();
            return;
        }
        event->ignore();
    }
};

struct PlacementCase {
    const char* name;
    QRect anchor;
    QPoint cursor;
    QPoint expected;
};

TEST(PopoverPlacement, UnderTheIconAndKeptOnScreen)
{
    const QRect screen(0, 0, 1280, 800);
    const QSize size(414, 500);
    const PlacementCase cases[] = {
        {"top bar, centred under the icon", QRect(600, 0, 24, 24), {}, QPoint(600 + 12 - 207, 28)},
        {"icon at the right edge", QRect(1250, 0, 24, 24), {}, QPoint(1280 - 414, 28)},
        {"icon at the left edge", QRect(2, 0, 24, 24), {}, QPoint(0, 28)},
        {"tray at the bottom opens upwards", QRect(1200, 770, 24, 24), {}, QPoint(1280 - 414, 770 - 4 - 500)},
        {"no geometry: at the cursor", QRect(), QPoint(300, 100), QPoint(300 - 207, 104)},
        {"no geometry near the bottom", QRect(), QPoint(300, 780), QPoint(300 - 207, 780 - 4 - 500)},
    };
    for (const PlacementCase& c : cases)
        EXPECT_EQ(PopoverWindow::placement(c.anchor, size, screen, c.cursor), c.expected) << c.name;

    // Taller than the screen: pinned to its top.
    EXPECT_EQ(PopoverWindow::placement(QRect(600, 0, 24, 24), QSize(414, 900), screen, {}).y(), 0);
}

class PopoverWindowTest : public testing::Test {
protected:
    std::unique_ptr<PopoverWindow> make()
    {
        auto popover = std::make_unique<PopoverWindow>([this](QWidget* parent) {
            ++built;
            last = new SheetContent(parent);
            return last.data();
        });
        popover->setClock([this] { return now; });
        return popover;
    }

    TempHome home;
    int built = 0;
    QPointer<SheetContent> last;
    std::chrono::milliseconds now{10'000};
};

TEST_F(PopoverWindowTest, AClickThatClosedThePopupDoesNotReopenIt)
{
    auto popover = make();
    const QRect icon(600, 0, 24, 24);
    popover->toggle(icon);
    ASSERT_TRUE(popover->isVisible());
    EXPECT_TRUE(popover->windowFlags().testFlag(Qt::Popup));

    // An outside click on the tray icon closes the popup, then arrives at the icon.
    popover->hide();
    now += 120ms;
    popover->toggle(icon);
    EXPECT_FALSE(popover->isVisible());

    // A later click opens it again, and a click while open closes it.
    now += PopoverWindow::reopenGuard;
    popover->toggle(icon);
    EXPECT_TRUE(popover->isVisible());
    now += 5s;
    popover->toggle(icon);
    EXPECT_FALSE(popover->isVisible());
    EXPECT_EQ(built, 1);
}

TEST_F(PopoverWindowTest, EscapeClosesThePopupOnlyWhenTheContentLeavesIt)
{
    auto popover = make();
    popover->showAt(QRect(600, 0, 24, 24));
    ASSERT_TRUE(last);
    last->sheetOpen = true;
    QTest::keyClick(last.data(), Qt::Key_Escape);
    EXPECT_TRUE(popover->isVisible());
    EXPECT_FALSE(last->sheetOpen);
    QTest::keyClick(last.data(), Qt::Key_Escape);
    EXPECT_FALSE(popover->isVisible());
}

TEST_F(PopoverWindowTest, TheContentsCloseRequestClosesThePopup)
{
    auto popover = make();
    popover->showAt(QRect(600, 0, 24, 24));
    ASSERT_TRUE(last);
    Q_EMIT last->closeRequested();
    EXPECT_FALSE(popover->isVisible());
}

TEST_F(PopoverWindowTest, ANewLanguageRebuildsTheContent)
{
    auto popover = make();
    popover->showAt(QRect(600, 0, 24, 24));
    QPointer<SheetContent> first = last;
    UserDefaults::standard().setString(SettingsKeys::appTheme, QStringLiteral("dark"));
    EXPECT_EQ(built, 1);
    UserDefaults::standard().setString(SettingsKeys::appLanguage, QStringLiteral("en"));
    EXPECT_EQ(built, 2);
    EXPECT_EQ(popover->content(), last.data());
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(first.isNull());
    EXPECT_TRUE(popover->isVisible());
}

TEST_F(PopoverWindowTest, IsOpaqueAndSizedToItsContent)
{
    // A content that paints nothing: what shows is the popup's own canvas.
    auto popover = std::make_unique<PopoverWindow>([](QWidget* parent) {
        auto* content = new QWidget(parent);
        content->setMinimumSize(414, 500);
        return content;
    });
    popover->showAt(QRect());
    EXPECT_GE(popover->width(), 414);
    EXPECT_GE(popover->height(), 500);
    const QImage image = popover->grab().toImage();
    const QColor canvas = OnePalette::canvas().resolve(AppearanceManager::shared().current());
    for (const QPoint p : {QPoint(2, 2), QPoint(200, 250), QPoint(410, 495)}) {
        const QColor pixel = image.pixelColor(p * image.devicePixelRatio());
        EXPECT_EQ(pixel.alpha(), 255);
        EXPECT_EQ(pixel.rgb(), canvas.rgb());
    }
}

} // namespace

#include "PopoverWindow_test.moc"
