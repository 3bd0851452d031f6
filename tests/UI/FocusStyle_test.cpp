// One focus mark for every control: the kit's ring, for the keyboard only. The standard controls
// draw none of their own (Fusion's blue outline, which stayed on a button after a click, or its
// frame on a combo box after a choice made with the mouse).
#include "Dashboard/DashboardSidebar.h"
#include "Dashboard/DashboardWindow.h"
#include "Settings/GeneralSettingsPage.h"
#include "Settings/SettingsView.h"
#include "UI/ApplicationStyle.h"
#include "UI/ButtonStyles.h"
#include "UI/OnePalette.h"
#include "UI/KeyboardFocus.h"
#include "UI/UiFonts.h"

#include "Core/Color.h"
#include "Core/SettingsKeys.h"
#include "Core/UserDefaults.h"
#include "support/TabWalk.h"
#include "support/WaitFor.h"
#include "support/TempHome.h"

#include <QAbstractItemView>
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QStyleOptionButton>
#include <QTest>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>

namespace {

void settle()
{
    for (int i = 0; i < 3; ++i) {
        QCoreApplication::processEvents();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
}

// A window and the control of it a case looks at.
struct Shown {
    std::unique_ptr<QWidget> window;
    QWidget* control = nullptr;
};

// A stock control under a text field, so that Tab has somewhere to come from.
template <typename Control>
Shown stock(const std::function<void(Control*)>& setUp)
{
    auto window = std::make_unique<QWidget>();
    auto* column = new QVBoxLayout(window.get());
    column->addWidget(new QLineEdit(window.get()));
    auto* control = new Control(window.get());
    setUp(control);
    column->addWidget(control);
    column->addStretch(1);
    window->resize(300, 200);
    return {std::move(window), control};
}

// How many pixels of two pictures of one control differ clearly.
int differingPixels(const QImage& a, const QImage& b)
{
    if (a.size() != b.size())
        return a.width() * a.height();
    int count = 0;
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x)
            count += colorDistance(a.pixelColor(x, y), b.pixelColor(x, y)) > 40;
    return count;
}

// Shows a dashboard at its default size as the active window, settled.
bool showActive(DashboardWindow& window)
{
    window.resize(DashboardWindow::defaultWidth, DashboardWindow::defaultHeight);
    window.show();
    window.activateWindow();
    if (!QTest::qWaitForWindowActive(&window))
        return false;
    settle();
    return true;
}

// Moves the pointer off the control, so that no hover look enters its pictures.
void pointerAway(QWidget* window)
{
    QTest::mouseMove(window, QPoint(2, window->height() - 2));
    settle();
}

} // namespace

TEST(FocusStyle, AControlShowsTheKitsRingForTheKeyboardAndNothingAfterAClick)
{
    const struct {
        const char* name;
        std::function<Shown()> show;
    } cases[] = {
        {"a push button", [] { return stock<QPushButton>([](QPushButton* b) { b->setText(QStringLiteral("检查更新…")); }); }},
        {"a check box", [] { return stock<QCheckBox>([](QCheckBox* b) { b->setText(QStringLiteral("电量颜色")); }); }},
        {"a combo box", [] {
             return stock<QComboBox>([](QComboBox* b) { b->addItems({QStringLiteral("简体中文"), QStringLiteral("English")}); });
         }},
        {"dashboard: refresh", [] {
             auto window = std::make_unique<DashboardWindow>();
             window->resize(DashboardWindow::defaultWidth, DashboardWindow::defaultHeight);
             QWidget* control = window->sidebar()->refreshButton();
             return Shown{std::move(window), control};
         }},
        {"dashboard: settings", [] {
             auto window = std::make_unique<DashboardWindow>();
             window->resize(DashboardWindow::defaultWidth, DashboardWindow::defaultHeight);
             QWidget* control = window->sidebar()->settingsButton();
             return Shown{std::move(window), control};
         }},
        {"settings: the language menu", [] {
             auto view = std::make_unique<SettingsView>();
             view->resize(900, 1200);
             view->show();
             settle();
             auto* page = qobject_cast<GeneralSettingsPage*>(view->currentPage());
             return Shown{std::move(view), page ? page->languagePicker() : nullptr};
         }},
    };
    for (const char* theme : {"light", "dark"}) {
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(theme) + ", " + c.name);
            TempHome home;
            ApplicationStyle::install();
            UserDefaults::standard().setInteger(SettingsKeys::onboardingVersion, SettingsKeys::currentOnboardingVersion);
            UserDefaults::standard().setString(SettingsKeys::appTheme, QString::fromLatin1(theme));
            Shown shown = c.show();
            ASSERT_NE(shown.control, nullptr);
            QWidget* window = shown.window.get();
            QWidget* control = shown.control;
            window->show();
            window->activateWindow();
            ASSERT_TRUE(QTest::qWaitForWindowActive(window));
            settle();

            // Before: the focus elsewhere.
            QWidget* before = tabStopBefore(control);
            ASSERT_NE(before, control);
            before->setFocus(Qt::OtherFocusReason);
            pointerAway(window);
            const QImage unfocused = control->grab().toImage();

            // Tab gives it the focus: the kit's ring, and nothing else changes.
            QTest::keyClick(before, Qt::Key_Tab);
            ASSERT_EQ(QApplication::focusWidget(), control);
            EXPECT_TRUE(showsFocusRing(control));
            QImage ringed = unfocused;
            {
                QPainter painter(&ringed);
                KeyboardFocus::paintRing(painter, KeyboardFocus::ringRect(control), 6);
            }
            const QImage tabbed = control->grab().toImage();
            EXPECT_GE(ringPixels(tabbed, unfocused), 30) << "no ring";
            EXPECT_EQ(differingPixels(tabbed, ringed), 0) << "another mark beside the ring";

            // After the keyboard, a press of the pointer gives it the focus again and leaves its
            // look as it was. A combo box opens its list, which is closed again; a button is let go
            // of outside itself, so that nothing is pressed.
            before->setFocus(Qt::OtherFocusReason);
            QTest::mousePress(control, Qt::LeftButton, {}, control->rect().center());
            if (auto* combo = qobject_cast<QComboBox*>(control)) {
                ASSERT_TRUE(waitFor([combo] { return combo->view()->isVisible(); }));
                combo->hidePopup();
                window->activateWindow();
                ASSERT_TRUE(QTest::qWaitForWindowActive(window));
            } else {
                QTest::mouseRelease(control, Qt::LeftButton, {}, QPoint(-30, -30));
            }
            ASSERT_TRUE(waitFor([control] { return control->hasFocus(); }));
            pointerAway(window);
            EXPECT_FALSE(showsFocusRing(control));
            EXPECT_EQ(differingPixels(control->grab().toImage(), unfocused), 0) << "a mark after a click";
        }
    }
}

// A check box is ringed round its box and its label, with room between the ring and the box, as
// every other control is. Its ring was drawn on its whole rectangle: its left side ran through
// the box, and round a check box its column stretches (the tray icon panel's "蓝牙音频连接时显示设备图标"
// at the settings window's width) it spanned the card, 590 px round a 330 px label.
TEST(FocusStyle, ACheckBoxIsRingedRoundItsBoxAndLabelWithRoom)
{
    // Room the ring may take beyond the box and the label on either side.
    constexpr int kMargin = 10;
    const struct {
        const char* name;
        const char* label;
        bool stretched;
    } cases[] = {
        {"a check box at its own width", "电量颜色", false},
        {"a check box its column stretches", "蓝牙音频连接时显示设备图标", true},
        {"the same in English", "Show the device icon while Bluetooth audio is connected", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempHome home;
        ApplicationStyle::install();
        QWidget window;
        auto* column = new QVBoxLayout(&window);
        column->addWidget(new QLineEdit(&window));
        auto* box = new QCheckBox(QString::fromUtf8(c.label), &window);
        box->setFont(UiFonts::sans(11));
        column->addWidget(box, 0, c.stretched ? Qt::Alignment() : Qt::AlignLeft);
        column->addStretch(1);
        window.resize(640, 160);
        window.show();
        window.activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
        settle();

        QWidget* before = tabStopBefore(box);
        before->setFocus(Qt::OtherFocusReason);
        pointerAway(&window);
        const QImage unfocused = box->grab().toImage();
        QTest::keyClick(before, Qt::Key_Tab);
        ASSERT_EQ(QApplication::focusWidget(), box);
        ASSERT_TRUE(showsFocusRing(box));
        const QImage focused = box->grab().toImage();
        ASSERT_EQ(focused.size(), unfocused.size());

        // The ring: what the focus changed, in the check box's own coordinates.
        const qreal ratio = focused.devicePixelRatio();
        QRectF ring;
        QList<QPointF> ringAt;
        for (int y = 0; y < focused.height(); ++y)
            for (int x = 0; x < focused.width(); ++x)
                if (colorDistance(focused.pixelColor(x, y), unfocused.pixelColor(x, y)) > 30) {
                    const QRectF pixel(x / ratio, y / ratio, 1 / ratio, 1 / ratio);
                    ring = ring.isNull() ? pixel : ring.united(pixel);
                    ringAt.append(pixel.topLeft());
                }
        ASSERT_GE(ringAt.size(), 30) << "no ring";

        QStyleOptionButton option;
        option.initFrom(box);
        option.text = box->text();
        const QRect indicator = box->style()->subElementRect(QStyle::SE_CheckBoxIndicator, &option, box);
        // The box as drawn, its corners rounded by 3 px, grown by the 2 px that must stay clear.
        const QRectF clear = QRectF(indicator).adjusted(-2, -2, 2, 2);
        QPainterPath clearRoom;
        clearRoom.addRoundedRect(clear, 3 + 2, 3 + 2);
        const auto inClearRoom = std::count_if(ringAt.cbegin(), ringAt.cend(), [&clearRoom, ratio](const QPointF& p) {
            return clearRoom.contains(p + QPointF(0.5, 0.5) / ratio);
        });
        EXPECT_EQ(inClearRoom, 0) << "ring pixels less than 2 px from the box at " << indicator.x() << "," << indicator.y();
        EXPECT_TRUE(ring.contains(clear)) << "the ring goes round the box";

        const int labelWidth = QFontMetrics(box->font()).horizontalAdvance(box->text());
        const qreal contentRight = indicator.right() + 1 + box->style()->pixelMetric(QStyle::PM_CheckBoxLabelSpacing, &option, box) + labelWidth;
        EXPECT_GE(ring.right(), contentRight) << "the ring goes round the label";
        EXPECT_LE(ring.width(), contentRight - indicator.left() + 2 * kMargin)
            << "a ring " << ring.width() << " px wide round a label " << labelWidth << " px wide";
    }
}

// The ring reads at 3:1 or more wherever it is drawn, in both appearances: on the page, a card,
// the sidebar and the sidebar's chosen row, and it keeps a gap from a control filled with the
// accent. Its old colour, the accent itself, fell just short on the light page (2.99:1), sidebar
// (2.88:1) and chosen row (2.53:1), and ran into the blue fill of a prominent button at 1.49:1.
// Measured from the pixels the ring leaves on each surface.
TEST(FocusStyle, TheRingKeepsThreeToOneOnEverySurfaceAndAGapFromAFilledControl)
{
    for (const char* theme : {"light", "dark"}) {
        TempHome home;
        ApplicationStyle::install();
        UserDefaults::standard().setInteger(SettingsKeys::onboardingVersion, SettingsKeys::currentOnboardingVersion);
        UserDefaults::standard().setString(SettingsKeys::appTheme, QString::fromLatin1(theme));
        const Appearance appearance = AppearanceManager::shared().current();

        // The ring's colour and the surface under it, from a picture of a ringed control: the
        // middle of its top edge, and a point inside that nothing but the surface covers.
        const auto measure = [theme](const QImage& image, QPoint surfaceAt, const std::string& where) {
            const qreal ratio = image.devicePixelRatio();
            const QColor ring = image.pixelColor(int(image.width() / 2), int(0.5 * ratio));
            const QColor surface = image.pixelColor(surfaceAt * ratio);
            EXPECT_GE(Color::contrastRatio(ring, surface), 3.0)
                << theme << ", " << where << ": ring " << ring.name().toStdString() << " on " << surface.name().toStdString();
        };

        // Page, card and sidebar: the ring painted on each surface.
        const struct {
            const char* name;
            const ColorPair* surface;
        } surfaces[] = {{"page", &OnePalette::canvas()}, {"card", &OnePalette::card()}, {"sidebar", &OnePalette::sidebar()}};
        for (const auto& s : surfaces) {
            QImage image(80, 30, QImage::Format_ARGB32_Premultiplied);
            image.fill(s.surface->resolve(appearance));
            {
                QPainter painter(&image);
                KeyboardFocus::paintRing(painter, QRectF(image.rect()), 8);
            }
            measure(image, QPoint(40, 15), s.name);
        }

        // The sidebar's chosen row, Tab's first stop of the dashboard.
        {
            DashboardWindow window;
            ASSERT_TRUE(showActive(window));
            QWidget* chosen = nullptr;
            for (auto* row : window.sidebar()->findChildren<RowButton*>()) {
                if (row->isChecked())
                    chosen = row;
            }
            ASSERT_NE(chosen, nullptr);
            tabTo(chosen);
            pointerAway(&window);
            ASSERT_TRUE(showsFocusRing(chosen));
            const QImage row = chosen->grab().toImage();
            // Right of the title, inside the ring and its gap.
            measure(row, QPoint(chosen->width() - 10, chosen->height() / 2), "chosen row");
        }

        // A prominent button filled with the accent ("连接这个文件夹"): between the ring and the fill
        // lies a line that is neither, and the ring stands out against it.
        {
            auto shown = stock<QPushButton>([](QPushButton* button) {
                button->setText(QStringLiteral("连接这个文件夹"));
                ButtonStyles::prominent(button, OnePalette::blue());
            });
            shown.window->show();
            shown.window->activateWindow();
            ASSERT_TRUE(QTest::qWaitForWindowActive(shown.window.get()));
            settle();
            QWidget* button = shown.control;
            tabTo(button);
            pointerAway(shown.window.get());
            ASSERT_TRUE(showsFocusRing(button));
            const QImage image = button->grab().toImage();
            const qreal ratio = image.devicePixelRatio();
            const int x = image.width() / 2;
            // From the top edge down: the ring's two pixels, the gap's one, then the fill.
            const QColor ring = image.pixelColor(x, int(0.5 * ratio));
            const QColor gap = image.pixelColor(x, int(2.5 * ratio));
            const QColor fill = image.pixelColor(x, int(4.5 * ratio));
            const QColor blueFill = OnePalette::labelFill(OnePalette::blue());
            ASSERT_LE(colorDistance(fill, blueFill), 12) << theme << ": not the button's fill: " << fill.name().toStdString();
            EXPECT_GE(Color::contrastRatio(ring, gap), 3.0)
                << theme << ", filled button: ring " << ring.name().toStdString() << " against " << gap.name().toStdString();
            EXPECT_GT(colorDistance(gap, fill), 60) << theme << ": no gap between the ring and the fill";
        }
    }
    UserDefaults::standard().setString(SettingsKeys::appTheme, QStringLiteral("light"));
}

// The dashboard's page is a stop of Tab of its own, a square pane from the sidebar to the
// window's edges: its ring runs square into each corner, as the pane's own corners do. It was
// rounded by 8 px, and left each corner pixel to the canvas.
TEST(FocusStyle, TheDashboardPagesRingHasThePanesSquareCorners)
{
    for (const char* theme : {"light", "dark"}) {
        SCOPED_TRACE(theme);
        TempHome home;
        ApplicationStyle::install();
        UserDefaults::standard().setInteger(SettingsKeys::onboardingVersion, SettingsKeys::currentOnboardingVersion);
        UserDefaults::standard().setString(SettingsKeys::appTheme, QString::fromLatin1(theme));
        DashboardWindow window;
        ASSERT_TRUE(showActive(window));
        QWidget* page = window.currentPage();
        ASSERT_NE(page, nullptr);
        tabTo(page);
        pointerAway(&window);
        ASSERT_EQ(QApplication::focusWidget(), page);
        ASSERT_TRUE(showsFocusRing(page));

        const QImage picture = page->grab().toImage();
        const qreal ratio = picture.devicePixelRatio();
        const QColor ring = KeyboardFocus::ringColor().resolve(AppearanceManager::shared().current());
        const int right = picture.width() - 1;
        const int bottom = picture.height() - 1;
        // The outermost pixel of each corner, and the one a pixel in along the diagonal.
        const QPoint corners[] = {{0, 0}, {right, 0}, {0, bottom}, {right, bottom}};
        const QPoint inward[] = {{1, 1}, {-1, 1}, {1, -1}, {-1, -1}};
        for (int i = 0; i < 4; ++i) {
            for (const QPoint& at : {corners[i], corners[i] + inward[i] * int(ratio)}) {
                const QColor pixel = picture.pixelColor(at);
                EXPECT_LE(colorDistance(pixel, ring), 40)
                    << "corner " << i << " at " << at.x() << "," << at.y() << ": " << pixel.name().toStdString() << ", not the ring "
                    << ring.name().toStdString();
            }
        }
    }
    UserDefaults::standard().setString(SettingsKeys::appTheme, QStringLiteral("light"));
}
