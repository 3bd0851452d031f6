#include "Settings/AgentSettingsPage.h"
#include "Settings/ComponentSettingsPage.h"
#include "Settings/GeneralSettingsPage.h"
#include "Settings/SettingsLinkButton.h"
#include "Settings/SettingsPageContainer.h"
#include "Settings/SettingsView.h"
#include "Settings/SettingsWindowStyle.h"
#include "UI/ApplicationStyle.h"
#include "UI/KeyboardFocus.h"
#include "UI/OnePalette.h"
#include "UI/RowButton.h"
#include "UI/ToggleSwitch.h"

#include "Core/Color.h"
#include "Core/DashboardLayoutStorage.h"
#include "Core/L10n.h"
#include "Core/SettingsKeys.h"
#include "Core/UserDefaults.h"
#include "support/ForeignLock.h"
#include "support/TempHome.h"
#include "support/WaitFor.h"
#include "support/WidgetChecks.h"

#include <QAccessible>
#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QFileInfo>
#include <QImage>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QTextLayout>
#include <QTextOption>

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>

using namespace std::chrono_literals;

namespace {

void settle()
{
    for (int i = 0; i < 3; ++i) {
        QCoreApplication::processEvents();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
}

template <typename Page>
bool shows(const SettingsView& view)
{
    return qobject_cast<Page*>(view.currentPage()) != nullptr;
}

bool highlighted(const SettingsView& view, SettingsPage page)
{
    // The entry paints its selection; read it back from its pixels: a selected entry has a tinted
    // background at its centre-right, an unselected one the sidebar colour.
    QAbstractButton* entry = view.navigationButton(page);
    const QImage image = const_cast<SettingsView&>(view).grab().toImage();
    const QPoint at = entry->mapTo(&view, QPoint(entry->width() - 6, entry->height() / 2));
    return image.pixelColor(at) != SettingsWindowStyle::stripColor(QStringLiteral("light"), Appearance::Light);
}

} // namespace

TEST(SettingsPages, RawValuesMatchExactly)
{
    for (SettingsPage page : SettingsPages::allCases)
        EXPECT_EQ(SettingsPages::fromRawValue(SettingsPages::rawValue(page)), page);
    for (const char* other : {"Agents", "", " general", "components ", "dashboard"}) {
        EXPECT_FALSE(SettingsPages::fromRawValue(QString::fromUtf8(other)).has_value()) << other;
        EXPECT_EQ(SettingsPages::shownPage(QString::fromUtf8(other)), SettingsPage::general) << other;
    }
}

TEST(SettingsView, OpensOnTheStoredPageAndHighlightsOnlyAnExactMatch)
{
    struct Case {
        std::optional<QString> stored;
        SettingsPage shown;
        std::optional<SettingsPage> highlighted;
    };
    const Case cases[] = {
        {std::nullopt, SettingsPage::general, SettingsPage::general},
        {QStringLiteral("agents"), SettingsPage::agents, SettingsPage::agents},
        {QStringLiteral("components"), SettingsPage::components, SettingsPage::components},
        {QStringLiteral("Agents"), SettingsPage::general, std::nullopt},
        {QString(), SettingsPage::general, std::nullopt},
    };
    for (const Case& c : cases) {
        TempHome home;
        if (c.stored)
            UserDefaults::standard().setString(SettingsKeys::settingsPage, *c.stored);
        SettingsView view;
        view.show();
        settle();
        EXPECT_EQ(view.shownPage(), c.shown) << c.stored.value_or(QStringLiteral("(nothing)")).toStdString();
        for (SettingsPage page : SettingsPages::allCases)
            EXPECT_EQ(highlighted(view, page), c.highlighted == page)
                << c.stored.value_or(QStringLiteral("(nothing)")).toStdString() << " entry " << int(page);
    }
}

TEST(SettingsView, FollowsTheStoredPageWhileOpenAndRebuildsAPageOnlyWhenItIsShownAgain)
{
    TempHome home;
    SettingsView view;
    view.show();
    settle();
    EXPECT_TRUE(shows<GeneralSettingsPage>(view));

    UserDefaults::standard().setString(SettingsKeys::settingsPage, QStringLiteral("components"));
    settle();
    EXPECT_TRUE(shows<ComponentSettingsPage>(view));
    auto* components = static_cast<ComponentSettingsPage*>(view.currentPage());
    components->editor().setSurface(ComponentLayoutEditor::Surface::menuBar);

    // Clicking the entry already selected keeps the page and its state.
    QPointer<QWidget> same = view.currentPage();
    view.navigationButton(SettingsPage::components)->click();
    settle();
    EXPECT_EQ(view.currentPage(), same.data());

    view.navigationButton(SettingsPage::agents)->click();
    settle();
    EXPECT_EQ(UserDefaults::standard().stringValue(SettingsKeys::settingsPage), QStringLiteral("agents"));
    EXPECT_TRUE(shows<AgentSettingsPage>(view));
    EXPECT_TRUE(same.isNull()) << "the page no longer shown is discarded";

    view.navigationButton(SettingsPage::components)->click();
    settle();
    auto* again = qobject_cast<ComponentSettingsPage*>(view.currentPage());
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(again->editor().surface(), ComponentLayoutEditor::Surface::dashboard);
}

TEST(SettingsView, LanguageChangeIsHandledOnceAndRebuildsAfterTheMenuThatStartedIt)
{
    TempHome home;
    int refreshes = 0;
    SettingsServices services;
    services.refreshAll = [&refreshes] { ++refreshes; };
    SettingsView view(services);
    view.show();
    settle();
    auto* general = qobject_cast<GeneralSettingsPage*>(view.currentPage());
    ASSERT_NE(general, nullptr);
    QPointer<QComboBox> menu = general->languagePicker();
    QPointer<QWidget> oldPage = general;

    menu->activated(2);
    EXPECT_EQ(UserDefaults::standard().stringValue(SettingsKeys::appLanguage), QStringLiteral("en"));
    EXPECT_EQ(refreshes, 1);
    EXPECT_FALSE(menu.isNull()) << "the menu must outlive its own signal";
    EXPECT_TRUE(view.rebuildPending());
    UserDefaults* group = UserDefaults::suite(SettingsKeys::sharedSuiteName);
    ASSERT_NE(group, nullptr);
    group->reload();
    EXPECT_EQ(group->stringValue(SettingsKeys::sharedLanguageKey), QStringLiteral("en"));

    settle();
    EXPECT_TRUE(menu.isNull());
    EXPECT_TRUE(oldPage.isNull());
    EXPECT_EQ(refreshes, 1);
    EXPECT_EQ(view.navigationButton(SettingsPage::general)->text(), L10n::string(QStringLiteral("通用")));
    EXPECT_NE(L10n::string(QStringLiteral("通用")), QStringLiteral("通用"));
    EXPECT_EQ(view.windowTitle(), L10n::string(QStringLiteral("Morrowdial 设置")));
    auto* rebuilt = qobject_cast<GeneralSettingsPage*>(view.currentPage());
    ASSERT_NE(rebuilt, nullptr);
    EXPECT_EQ(rebuilt->languagePicker()->currentIndex(), 2);

    // A change from elsewhere goes the same way, once.
    UserDefaults::standard().setString(SettingsKeys::appLanguage, QStringLiteral("zh-Hans"));
    settle();
    EXPECT_EQ(refreshes, 2);
    EXPECT_EQ(view.navigationButton(SettingsPage::general)->text(), QStringLiteral("通用"));
}

TEST(SettingsView, SizesAndSidebarWidth)
{
    TempHome home;
    SettingsView view;
    EXPECT_EQ(view.size(), QSize(900, 640));
    EXPECT_EQ(view.minimumSize(), QSize(820, 560));
    view.show();
    settle();
    view.resize(1400, 800);
    settle();
    EXPECT_EQ(view.navigationButton(SettingsPage::general)->parentWidget()->width(), 214);
}

// A page's description that takes more than one line is wrapped to lines of even length: at the
// window's first width the Agent page's Chinese description left "量。" alone on its second line.
// Every page, both languages, from the smallest window up.
TEST(SettingsView, PageDescriptionsLeaveNoLoneTailLine)
{
    for (const char* language : {"zh-Hans", "en"}) {
        for (SettingsPage shown : SettingsPages::allCases) {
            TempHome home;
            UserDefaults::standard().setString(SettingsKeys::appLanguage, QString::fromLatin1(language));
            UserDefaults::standard().setString(SettingsKeys::settingsPage, SettingsPages::rawValue(shown));
            SettingsView view;
            view.show();
            settle();
            for (int width : {820, 900, 1000, 1200, 1400}) {
                SCOPED_TRACE(std::string(language) + " " + SettingsPages::rawValue(shown).toStdString() + " at "
                             + std::to_string(width));
                view.resize(width, 640);
                settle();
                auto* container = view.currentPage()->findChild<SettingsPageContainer*>();
                ASSERT_NE(container, nullptr);
                const QLabel* description = container->descriptionLabel();
                // The lines as the label wraps its text within its contents.
                QTextLayout layout(description->text(), description->font());
                QTextOption option;
                option.setWrapMode(QTextOption::WordWrap);
                layout.setTextOption(option);
                layout.beginLayout();
                QList<qreal> lines;
                for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
                    line.setLineWidth(description->contentsRect().width());
                    lines.append(line.naturalTextWidth());
                }
                layout.endLayout();
                ASSERT_FALSE(lines.isEmpty());
                // As many lines as the whole width beside the badge would give, and they fit in
                // the label's height.
                const QFontMetrics metrics(description->font());
                EXPECT_LE(lines.size() * metrics.lineSpacing(), description->height() + 2);
                if (lines.size() > 1) {
                    const qreal widest = *std::max_element(lines.cbegin(), lines.cend());
                    EXPECT_GE(lines.last(), widest / 3) << description->text().toStdString();
                }
            }
        }
    }
}

TEST(SettingsWindowStyle, ColoursFollowTheThemeText)
{
    const QColor lightCanvas(0xF8, 0xF7, 0xF3), darkCanvas(0x17, 0x18, 0x1C);
    const QColor lightStrip(0xF0, 0xF4, 0xF0), darkStrip(0x20, 0x22, 0x28);
    struct Case {
        const char* theme;
        Appearance desktop;
        QColor canvas;
        QColor strip;
    };
    const Case cases[] = {
        {"dark", Appearance::Light, darkCanvas, darkStrip},
        {"dark", Appearance::Dark, darkCanvas, darkStrip},
        {"system", Appearance::Dark, darkCanvas, darkStrip},
        {"system", Appearance::Light, lightCanvas, lightStrip},
        {"light", Appearance::Dark, lightCanvas, lightStrip},
        {"", Appearance::Dark, lightCanvas, lightStrip},
        {"blue", Appearance::Dark, lightCanvas, lightStrip},
        {"Dark", Appearance::Dark, lightCanvas, lightStrip},
    };
    for (const Case& c : cases) {
        const QString theme = QString::fromUtf8(c.theme);
        EXPECT_EQ(SettingsWindowStyle::canvasColor(theme, c.desktop), c.canvas) << c.theme;
        EXPECT_EQ(SettingsWindowStyle::stripColor(theme, c.desktop), c.strip) << c.theme;
    }
}

// Every page in each theme: the sidebar and canvas in the theme's colours, the standard controls
// (the language menu, "Check for Updates…") on the theme's surfaces rather than the desktop's
// white, and the links readable on their cards.
TEST(SettingsView, PaintsEveryPageAndItsStandardControlsInTheStoredTheme)
{
    // As the program does at start.
    ApplicationStyle::install();
    for (const char* theme : {"light", "dark"}) {
        for (SettingsPage page : SettingsPages::allCases) {
            SCOPED_TRACE(std::string(theme) + " " + SettingsPages::rawValue(page).toStdString());
            TempHome home;
            UserDefaults::standard().setString(SettingsKeys::appTheme, QString::fromUtf8(theme));
            // Also tells the manager of the theme in the fresh settings, and so the palette.
            AppearanceManager::shared().setDesktopPreference(Appearance::Light);
            UserDefaults::standard().setString(SettingsKeys::menuBarStyle, QStringLiteral("metrics"));
            UserDefaults::standard().setString(SettingsKeys::settingsPage, SettingsPages::rawValue(page));
            QSignalSpy writes(&UserDefaults::standard(), &UserDefaults::changed);
            SettingsView view;
            view.show();
            settle();
            for (const QList<QVariant>& args : writes)
                EXPECT_EQ(args.at(0).toString(), SettingsKeys::dashboardLayout) << "a page set up from stored values wrote "
                                                                                << args.at(0).toString().toStdString();
            const QImage image = view.grab().toImage();
            const Appearance appearance = QString::fromUtf8(theme) == QLatin1String("dark") ? Appearance::Dark : Appearance::Light;
            const QColor canvas = SettingsWindowStyle::canvasColor(QString::fromUtf8(theme), appearance);
            // Bottom of the sidebar, right of its footer text; and the page canvas at the right edge.
            EXPECT_EQ(pixelAt(image, QPoint(200, view.height() - 4)), SettingsWindowStyle::stripColor(QString::fromUtf8(theme), appearance));
            EXPECT_EQ(pixelAt(image, QPoint(view.width() - 3, 20)), canvas);

            int controls = 0;
            for (QWidget* control : view.findChildren<QWidget*>()) {
                const bool standard = qobject_cast<QComboBox*>(control)
                    || (qobject_cast<QPushButton*>(control) && control->metaObject() == &QPushButton::staticMetaObject);
                if (!standard || !control->isVisibleTo(&view) || !view.rect().contains(QRect(control->mapTo(&view, QPoint()), control->size())))
                    continue;
                ++controls;
                // Just inside the frame, halfway down: the control's own face.
                const QColor face = pixelAt(image, control->mapTo(&view, QPoint(4, control->height() / 2)));
                if (appearance == Appearance::Dark)
                    EXPECT_LT(face.lightness(), 110) << control->metaObject()->className() << " " << face.name().toStdString();
                else
                    EXPECT_GT(face.lightness(), 170) << control->metaObject()->className() << " " << face.name().toStdString();
            }
            if (page == SettingsPage::general) {
                EXPECT_GE(controls, 1) << "the language menu";
            }
            const QColor card = OnePalette::card().resolve(appearance);
            int links = 0;
            for (SettingsLinkButton* link : view.findChildren<SettingsLinkButton*>()) {
                if (!link->isVisibleTo(&view))
                    continue;
                ++links;
                const QRect area(link->mapTo(&view, QPoint(0, 0)), link->size());
                ASSERT_EQ(pixelAt(image, area.topLeft() + QPoint(1, 1)), card) << "a link on its card";
                const QColor text = strongestPixel(image, area, card);
                EXPECT_GE(Color::contrastRatio(text, card), 4.5) << link->text().toStdString() << " " << text.name().toStdString();
            }
            EXPECT_EQ(links, page == SettingsPage::general ? 2 : 0);
        }
    }
    AppearanceManager::shared().setDesktopPreference(std::nullopt);
}

TEST(SettingsView, GeneralPageGetsTheLoginAndIconPanelServicesAnewEachTimeItIsBuilt)
{
    TempHome home;
    int panels = 0;
    SettingsServices services;
    services.makeIconPanel = [&panels] {
        ++panels;
        return new QWidget;
    };
    services.launchAtLoginEnabled = [] { return true; };
    services.setLaunchAtLogin = [](bool, QString* errorText) {
        *errorText = QStringLiteral("autostart folder is read-only");
        return false;
    };
    SettingsView view(services);
    view.show();
    settle();
    auto* general = qobject_cast<GeneralSettingsPage*>(view.currentPage());
    ASSERT_NE(general, nullptr);
    EXPECT_EQ(panels, 1);
    EXPECT_TRUE(general->loginSwitch()->isChecked());
    general->loginSwitch()->click();
    EXPECT_TRUE(general->loginSwitch()->isChecked());
    EXPECT_EQ(general->loginError()->text(), QStringLiteral("autostart folder is read-only"));

    view.navigationButton(SettingsPage::agents)->click();
    settle();
    view.navigationButton(SettingsPage::general)->click();
    settle();
    general = qobject_cast<GeneralSettingsPage*>(view.currentPage());
    ASSERT_NE(general, nullptr);
    EXPECT_EQ(panels, 2) << "a page built anew embeds a new panel";
    EXPECT_FALSE(general->loginError()->isVisible()) << "a page built anew starts without the error";
}

TEST(SettingsView, EachOpeningReadsTheLoginStateAndTheCardLayoutAfresh)
{
    TempHome home;
    bool loginOn = false;
    SettingsServices services;
    services.launchAtLoginEnabled = [&loginOn] { return loginOn; };
    SettingsView view(services);
    view.show();
    settle();
    auto* general = qobject_cast<GeneralSettingsPage*>(view.currentPage());
    ASSERT_NE(general, nullptr);
    EXPECT_FALSE(general->loginSwitch()->isChecked());

    // The desktop's own startup settings turn it on while the window is closed.
    view.close();
    settle();
    EXPECT_EQ(view.currentPage(), nullptr) << "a closed window holds no page";
    loginOn = true;
    view.show();
    settle();
    general = qobject_cast<GeneralSettingsPage*>(view.currentPage());
    ASSERT_NE(general, nullptr);
    EXPECT_TRUE(general->loginSwitch()->isChecked());

    // The components page: left on the popover layout, while the dashboard layout changes
    // elsewhere (the dashboard's own editing, another settings write).
    UserDefaults::standard().setString(SettingsKeys::settingsPage, QStringLiteral("components"));
    settle();
    auto* components = qobject_cast<ComponentSettingsPage*>(view.currentPage());
    ASSERT_NE(components, nullptr);
    components->editor().setSurface(ComponentLayoutEditor::Surface::menuBar);
    view.close();
    settle();
    DashboardLayout changed = DashboardLayoutStorage::defaultLayout(ComponentPlacement::dashboard);
    std::reverse(changed.begin(), changed.end());
    changed.first().isEnabled = !changed.first().isEnabled;
    UserDefaults::standard().setData(SettingsKeys::dashboardLayout, DashboardLayoutStorage::encode(changed));

    view.show();
    settle();
    components = qobject_cast<ComponentSettingsPage*>(view.currentPage());
    ASSERT_NE(components, nullptr);
    EXPECT_EQ(components->editor().surface(), ComponentLayoutEditor::Surface::dashboard);
    EXPECT_EQ(components->editor().layout(), changed);
}

// The sidebar entries work from the keyboard like the dashboard's: Tab reaches an entry with a
// ring, Up and Down walk the list and Enter or Space open the page; screen readers see one
// chosen entry of the list.
TEST(SettingsView, SidebarEntriesWorkFromTheKeyboard)
{
    TempHome home;
    SettingsView view;
    view.show();
    view.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&view));
    settle();

    QAbstractButton* general = view.navigationButton(SettingsPage::general);
    QAbstractButton* components = view.navigationButton(SettingsPage::components);
    // An opening window gives the focus without a ring; back-tab brings it with one.
    components->setFocus(Qt::OtherFocusReason);
    QTest::keyClick(components, Qt::Key_Backtab);
    ASSERT_EQ(QApplication::focusWidget(), general);
    auto* entry = qobject_cast<RowButton*>(general);
    ASSERT_NE(entry, nullptr);
    EXPECT_TRUE(entry->showsFocusRing());
    const QImage image = general->grab().toImage();
    EXPECT_LE(colorDistance(image.pixelColor(QPoint(general->width() / 2, 1) * image.devicePixelRatio()),
                            KeyboardFocus::ringColor().resolve(AppearanceManager::shared().current())),
              40);

    QTest::keyClick(general, Qt::Key_Down);
    ASSERT_EQ(QApplication::focusWidget(), components);
    QTest::keyClick(components, Qt::Key_Return);
    settle();
    EXPECT_EQ(UserDefaults::standard().stringValue(SettingsKeys::settingsPage), QStringLiteral("components"));
    EXPECT_TRUE(shows<ComponentSettingsPage>(view));
    EXPECT_EQ(QApplication::focusWidget(), components);

    QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(components);
    ASSERT_NE(accessible, nullptr);
    EXPECT_EQ(accessible->role(), QAccessible::RadioButton);
    EXPECT_TRUE(accessible->state().checked);
    EXPECT_FALSE(QAccessible::queryAccessibleInterface(general)->state().checked);
}

// While another program holds the settings or the widgets' shared file locked, the window says so
// under the page, in the interface language, and stops saying so once the file has been read.
TEST(SettingsView, SaysWhileASettingsFileIsHeldLockedByAnotherProgram)
{
    const struct {
        const char* name;
        const char* folder;
        const char* source;
    } cases[] = {
        {"settings", "com.qvr.Morrowdial", "设置文件正被其他程序锁定，暂时使用默认设置。解锁后会自动读取，期间的更改会等到那时才写入；若在解锁前退出，这些更改将会丢失。"},
        {"widgets' shared file", "group.com.qvr.Morrowdial", "小组件的共享文件正被其他程序锁定，最新数据会等到解锁后才写入；若在解锁前退出，这些数据将会丢失。"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempHome home;
        const QString path = home.configHome() + QLatin1Char('/') + QLatin1String(c.folder) + QStringLiteral("/settings.json");
        QDir().mkpath(QFileInfo(path).path());
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(R"({"settings.appLanguage": "en"})");
        file.close();
        std::optional<ForeignLock> lock;
        lock.emplace(path);
        ASSERT_TRUE(lock->isHeld());
        UserDefaults::resetSharedInstances();

        SettingsView view;
        view.show();
        settle();
        ASSERT_NE(view.lockNotice(), nullptr);
        EXPECT_TRUE(view.lockNotice()->isVisibleTo(&view));
        EXPECT_EQ(view.lockNotice()->text(), QString::fromUtf8(c.source)) << "in Chinese, the language while the settings wait";
        // Under the page, which keeps the rest of the page area.
        EXPECT_GE(view.lockNotice()->mapTo(&view, QPoint(0, 0)).y(), view.currentPage()->mapTo(&view, QPoint(0, view.currentPage()->height())).y());

        lock.reset();
        EXPECT_TRUE(waitFor([&] { return !view.lockNotice()->isVisibleTo(&view); }, 15s));
    }
}
