// Writes a picture of every window and page of the program, in both languages and both
// appearances, for people to look at: the dashboard's pages with the screen-time page's calendar
// (on today, and on a day before it), the settings window's pages and the tray popover, with the
// machine's own live figures. The general settings page is pictured again with its language menu
// open, with a tooltip, and with the keyboard's focus ring on a check box and on a slider. The
// tour's welcome card is pictured with its icon at the largest of its breathing, the cards of its
// agents and settings steps for their Chinese text, the dashboard with the keyboard's ring round
// its page, and the Overview after a change of theme. The folder dialog is pictured last: in the
// agent's folder, home, the computer's drives, and its list entered with Tab; then where the
// keyboard is once it ends, chosen or cancelled after Return on the control that opened it: the
// tour's "连接日志" and a settings row's connect button. A page is pictured whole, its window
// made as tall as its content.
// Screen time shows a made-up week of use, written as its archive when the home holds none.
// scripts/screenshots.sh runs it with a private home, X server and buses.
//
// Usage: morrowdial-screenshots OUTPUT_FOLDER
#include "AgentUsage/AgentLogAccessManager.h"
#include "Core/SettingsKeys.h"
#include "Core/UserDefaults.h"
#include "Dashboard/DashboardDestination.h"
#include "Dashboard/DashboardSidebar.h"
#include "Dashboard/DashboardWindow.h"
#include "Dashboard/OnboardingOverlay.h"
#include "MenuBar/CompactIconSettings.h"
#include "MenuBar/MenuBarPopoverView.h"
#include "MenuBar/TrayController.h"
#include "MorrowdialApp.h"
#include "QuickStatus/QuickStatusMonitor.h"
#include "ScreenTimeMonitor/ActivityArchive.h"
#include "ScreenTimeMonitor/Page/ScreenTimeCalendarPopup.h"
#include "ScreenTimeMonitor/Page/ScreenTimePage.h"
#include "ScreenTimeMonitor/ScreenTimeMonitor.h"
#include "Settings/AgentSettingsPage.h"
#include "Settings/GeneralSettingsPage.h"
#include "Settings/SettingsLinkButton.h"
#include "Settings/SettingsView.h"
#include "Settings/SettingsWindowStyle.h"
#include "Store/MonitorStore.h"
#include "UI/ActionButton.h"
#include "UI/FileDialogFolderPicker.h"
#include "UI/InterfaceLocale.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFileDialog>
#include <QMenu>
#include <QFileInfo>
#include <QKeyEvent>
#include <QPainter>
#include <QSaveFile>
#include <QScrollArea>
#include <QScrollBar>
#include <QSlider>
#include <QTextStream>
#include <QToolTip>
#include <QUrl>

#include <algorithm>
#include <cstdlib>
#include <iterator>

namespace {

// Runs the event loop for a while: figures arrive, layouts settle, animations end.
void wait(int milliseconds)
{
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < milliseconds)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
}

// The largest visible scroll area of the window: the page's own.
QScrollArea* pageScrollArea(QWidget* window)
{
    QScrollArea* page = nullptr;
    for (QScrollArea* area : window->findChildren<QScrollArea*>()) {
        if (!area->isVisible())
            continue;
        const QSize size = area->viewport()->size();
        if (!page || size.width() * size.height() > page->viewport()->width() * page->viewport()->height())
            page = area;
    }
    return page;
}

// Makes the window as tall as its page's content, so that nothing needs scrolling.
void growToWholePage(QWidget* window)
{
    for (int round = 0; round < 5; ++round) {
        QScrollArea* area = pageScrollArea(window);
        const int hidden = area ? area->verticalScrollBar()->maximum() : 0;
        if (hidden <= 0)
            return;
        window->resize(window->width(), window->height() + hidden);
        wait(150);
    }
}

// A week of made-up use for the screen-time page, ending a minute ago: working hours on the
// six days before today, the last few hours today.
ActivityArchive recordedWeek()
{
    struct Stretch {
        const char* id;
        const char* name;
        int minutes;
    };
    static const Stretch pattern[] = {
        {"code", "Visual Studio Code", 52}, {"org.mozilla.firefox", "Firefox", 24}, {"org.gnome.Terminal", "Terminal", 18},
        {nullptr, nullptr, 9},              {"thunderbird", "Thunderbird", 11},     {"code", "Visual Studio Code", 38},
        {"org.mozilla.firefox", "Firefox", 16}, {"slack", "Slack", 8},           {nullptr, nullptr, 45},
        {"org.gnome.Terminal", "Terminal", 27}, {"code", "Visual Studio Code", 64}, {"org.gnome.Nautilus", "Files", 6},
        {"org.mozilla.firefox", "Firefox", 33}, {"slack", "Slack", 14},
    };
    const QDateTime now = QDateTime::currentDateTime();
    const auto instant = [](const QDateTime& time) { return ActivityInstant(time.toSecsSinceEpoch()) - kActivityEpochOffset; };
    const ActivityInstant end = instant(now.addSecs(-60));
    ActivityArchive archive;
    archive.enabled = true;
    archive.startedAt = instant(now.date().addDays(-7).startOfDay());
    for (int daysAgo = 6; daysAgo >= 0; --daysAgo) {
        const QDate day = now.date().addDays(-daysAgo);
        ActivityInstant at = daysAgo > 0 ? instant(QDateTime(day, QTime(9, 0))) : std::max(instant(day.startOfDay()), end - 4.5 * 3600);
        // Each day leaves out a different part of the pattern.
        for (int i = 0; i < int(std::size(pattern)); ++i) {
            const Stretch& stretch = pattern[(i + daysAgo * 3) % int(std::size(pattern))];
            const double seconds = stretch.minutes * 60.0 * (0.7 + 0.1 * ((i + daysAgo) % 5));
            if (stretch.id && at + seconds <= end)
                archive.spans.append({at, at + seconds, {QString::fromLatin1(stretch.id), QString::fromLatin1(stretch.name)}});
            at += seconds;
        }
    }
    return archive;
}

// Writes the made-up week where the screen-time monitor reads its archive, unless an archive is
// there already: that one is pictured as it is.
void provideScreenTimeRecords()
{
    const QString file = ScreenTimeMonitor::defaultFileURL();
    if (file.isEmpty() || QFileInfo::exists(file))
        return;
    QDir().mkpath(QFileInfo(file).path());
    QSaveFile out(file);
    if (!out.open(QIODevice::WriteOnly) || out.write(recordedWeek().encode()) < 0 || !out.commit())
        QTextStream(stderr) << "could not write " << file << Qt::endl;
}

bool save(QWidget* window, const QString& folder, const QString& name)
{
    const QString file = QDir(folder).filePath(name + QStringLiteral(".png"));
    const bool saved = window && window->grab().save(file);
    QTextStream(saved ? stdout : stderr) << (saved ? "wrote " : "could not write ") << file << Qt::endl;
    return saved;
}

// A picture of `window` with the popup windows over it (a menu's list, a tooltip) drawn where
// they stand on the screen.
bool saveWithPopups(QWidget* window, const QList<QWidget*>& popups, const QString& folder, const QString& name)
{
    if (!window)
        return false;
    QPixmap picture = window->grab();
    {
        QPainter painter(&picture);
        const QPoint origin = window->mapToGlobal(QPoint(0, 0));
        for (QWidget* popup : popups) {
            if (!popup || !popup->isVisible())
                continue;
            // Only what the window shows of itself: a rounded one has its corners cut.
            const QPoint at = popup->mapToGlobal(QPoint(0, 0)) - origin;
            painter.save();
            if (!popup->mask().isEmpty())
                painter.setClipRegion(popup->mask().translated(at));
            painter.drawPixmap(at, popup->grab());
            painter.restore();
        }
    }
    const QString file = QDir(folder).filePath(name + QStringLiteral(".png"));
    const bool saved = picture.save(file);
    QTextStream(saved ? stdout : stderr) << (saved ? "wrote " : "could not write ") << file << Qt::endl;
    return saved;
}

// The folder dialog shown now, if any.
QFileDialog* shownFolderDialog()
{
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        if (auto* shown = qobject_cast<QFileDialog*>(widget); shown && shown->isVisible())
            return shown;
    }
    return nullptr;
}

// One press of `key` on `widget`, as the keyboard sends it.
void pressKey(QWidget* widget, Qt::Key key)
{
    if (!widget)
        return;
    const QString text = key == Qt::Key_Return ? QStringLiteral("\r") : key == Qt::Key_Escape ? QString(QChar(0x1b)) : QString();
    QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier, text);
    QApplication::sendEvent(widget, &press);
    QKeyEvent release(QEvent::KeyRelease, key, Qt::NoModifier, text);
    QApplication::sendEvent(widget, &release);
}

// Tab from the control before `control`, as a person reaches it.
void tabTo(QWidget* control)
{
    QWidget* before = control->previousInFocusChain();
    while (before != control && (!(before->focusPolicy() & Qt::TabFocus) || !before->isVisible() || !before->isEnabled()))
        before = before->previousInFocusChain();
    before->setFocus(Qt::OtherFocusReason);
    pressKey(before, Qt::Key_Tab);
    wait(100);
}

// Return on `opener`, then `key` in every folder dialog the flow opens (Return: the folder it
// opened in; Escape: none), and the window that asked in front again, as a window manager puts it.
void connectFromTheKeyboard(QWidget* opener, Qt::Key key)
{
    if (!opener)
        return;
    QWidget* window = opener->window();
    pressKey(opener, Qt::Key_Return);
    for (int dialogs = 0; dialogs < 8; ++dialogs) {
        QFileDialog* dialog = nullptr;
        for (int i = 0; i < 50 && !(dialog = shownFolderDialog()); ++i)
            wait(100);
        if (!dialog)
            break;
        wait(300);
        pressKey(dialog->focusWidget() ? dialog->focusWidget() : dialog, key);
        wait(300);
    }
    window->activateWindow();
    wait(500);
}

// Where the keyboard is once a folder dialog ends: on the control that opened it (or on the one in
// its place), with the ring, in the tour and on the settings window's agents page. Codex, whose
// folder the dialog picture made, is connected and disconnected again.
bool pictureFocusAfterFolderDialog(MorrowdialApp& morrowdial, const QString& folder, const QString& suffix)
{
    UserDefaults& defaults = UserDefaults::standard();
    AgentLogAccessManager& access = AgentLogAccessManager::shared();
    bool allSaved = true;

    morrowdial.showDashboard();
    if (DashboardWindow* dashboard = morrowdial.dashboard()) {
        dashboard->resize(1180, 800);
        dashboard->state().startOnboarding();
        while (dashboard->state().onboardingStep() != DashboardOnboardingStep::agents)
            dashboard->state().moveOnboardingForward();
        wait(900);
        DashboardOnboardingOverlay* overlay = dashboard->onboardingOverlay();
        QAbstractButton* connect = overlay ? overlay->footerButton(OnboardingCoach::Action::connectAgents) : nullptr;
        allSaved &= connect != nullptr;
        if (connect) {
            overlay->holdBreathing(0);
            tabTo(connect);
            connectFromTheKeyboard(connect, Qt::Key_Escape);
            allSaved &= save(overlay->card(), folder, QStringLiteral("coach-agents-focus-cancelled") + suffix);
            connectFromTheKeyboard(QApplication::focusWidget(), Qt::Key_Return);
            allSaved &= save(overlay->card(), folder, QStringLiteral("coach-agents-focus-chosen") + suffix);
            access.removeAccess(AgentLogProvider::codex);
        }
        dashboard->state().finishOnboarding();
        wait(400);
    }

    defaults.setString(SettingsKeys::settingsPage, SettingsPages::rawValue(SettingsPage::agents));
    morrowdial.showSettings();
    if (SettingsView* view = morrowdial.settings()) {
        QWidget* settings = view->window();
        settings->resize(SettingsWindowStyle::kDefaultWidth, SettingsWindowStyle::kDefaultHeight);
        wait(500);
        auto* page = qobject_cast<AgentSettingsPage*>(view->currentPage());
        AgentProviderRow* row = page ? page->providerRow(AgentLogProvider::codex) : nullptr;
        allSaved &= row != nullptr && row->isVisible();
        if (row && row->isVisible()) {
            tabTo(row->connectButton());
            connectFromTheKeyboard(row->connectButton(), Qt::Key_Escape);
            allSaved &= save(settings, folder, QStringLiteral("settings-agents-focus-cancelled") + suffix);
            connectFromTheKeyboard(QApplication::focusWidget(), Qt::Key_Return);
            allSaved &= save(settings, folder, QStringLiteral("settings-agents-focus-chosen") + suffix);
            access.removeAccess(AgentLogProvider::codex);
        }
        settings->close();
        wait(200);
    }
    return allSaved;
}

// The folder dialog the program draws where the desktop offers no chooser of its own, as it opens
// to connect Codex. Its folder is made in the private home when missing, after every other
// picture, so that no page above shows Codex as found.
bool pictureFolderDialog(const QString& folder, const QString& suffix)
{
    const QString codex = QDir::home().filePath(QStringLiteral(".codex"));
    if (!QFileInfo::exists(codex)) {
        for (const char* inside : {"sessions/2026/12", "archived_sessions", "log", ".tmp"})
            QDir().mkpath(codex + QLatin1Char('/') + QLatin1String(inside));
    }
    FileDialogFolderPicker picker(std::nullopt);
    picker.pick(AgentLogAccessManager::shared().pickerRequest(AgentLogProvider::codex, std::nullopt),
                [](FolderPickerResult) {});
    wait(700);
    QFileDialog* dialog = shownFolderDialog();
    bool saved = save(dialog, folder, QStringLiteral("folderDialog") + suffix);
    if (dialog) {
        // In a place of the side list, which marks it as chosen.
        dialog->setDirectory(QDir::homePath());
        wait(400);
        saved &= save(dialog, folder, QStringLiteral("folderDialog-home") + suffix);
        // The computer's place chosen in the side list: the drives, nothing to confirm.
        const int computer = int(dialog->sidebarUrls().indexOf(QUrl(QStringLiteral("file:"))));
        auto* places = dialog->findChild<QAbstractItemView*>(QStringLiteral("sidebar"));
        if (places && computer >= 0) {
            const QModelIndex place = places->model()->index(computer, 0);
            places->setCurrentIndex(place);
            Q_EMIT places->clicked(place);
        }
        wait(400);
        saved &= save(dialog, folder, QStringLiteral("folderDialog-computer") + suffix);
        // Back in the agent's folder, the list entered with Tab: its first row ringed; then an
        // arrow key chooses the next one.
        dialog->setDirectory(codex);
        wait(400);
        if (auto* list = dialog->findChild<QAbstractItemView*>(QStringLiteral("treeView"))) {
            list->setFocus(Qt::TabFocusReason);
            wait(200);
            saved &= save(dialog, folder, QStringLiteral("folderDialog-listFocus") + suffix);
            QKeyEvent down(QEvent::KeyPress, Qt::Key_Down, Qt::NoModifier);
            QApplication::sendEvent(list, &down);
            wait(200);
            saved &= save(dialog, folder, QStringLiteral("folderDialog-listChosen") + suffix);
        }
        dialog->reject();
    }
    wait(100);
    return saved;
}

// The tooltip window shown now, if any.
QWidget* shownToolTip()
{
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        if (widget->inherits("QTipLabel") && widget->isVisible())
            return widget;
    }
    return nullptr;
}

// The general page's standard controls as a person meets them: the language menu open, a link's
// tooltip, and the keyboard's ring on the icon panel's check box and slider.
bool pictureGeneralPageControls(QWidget* settings, QWidget* page, const QString& folder, const QString& suffix)
{
    auto* general = qobject_cast<GeneralSettingsPage*>(page);
    if (!settings || !general)
        return false;
    // At its usual size, so that a popup opens where it would beside its control: a window taller
    // than the screen has them pushed back onto it.
    settings->resize(SettingsWindowStyle::kDefaultWidth, SettingsWindowStyle::kDefaultHeight);
    wait(300);
    const auto bringIntoView = [](QWidget* control) {
        for (QWidget* above = control->parentWidget(); above; above = above->parentWidget()) {
            if (auto* area = qobject_cast<QScrollArea*>(above))
                area->ensureWidgetVisible(control, 60, 120);
        }
        wait(200);
    };
    bool allSaved = true;
    if (auto* panel = qobject_cast<CompactIconSettings*>(general->iconPanel())) {
        const struct {
            QWidget* control;
            const char* name;
        } focused[] = {{panel->audioSymbolToggle(), "settings-general-focus-checkBox"},
                       {panel->sizeSlider(), "settings-general-focus-slider"}};
        for (const auto& f : focused) {
            if (!f.control || !f.control->isVisible())
                continue;
            f.control->setFocus(Qt::TabFocusReason);
            wait(200);
            allSaved &= save(panel, folder, QString::fromLatin1(f.name) + suffix);
        }
        settings->setFocus(Qt::OtherFocusReason);
    }
    if (QComboBox* language = general->languagePicker()) {
        bringIntoView(language);
        language->showPopup();
        wait(400);
        allSaved &= saveWithPopups(settings, {language->view()->window()}, folder, QStringLiteral("settings-general-menuOpen") + suffix);
        language->hidePopup();
        wait(200);
    }
    if (auto* link = general->findChild<SettingsLinkButton*>(); link && !link->toolTip().isEmpty()) {
        bringIntoView(link);
        // Left of the pointer's usual place, so that the whole tip lies over the window.
        QToolTip::showText(link->mapToGlobal(QPoint(-180, link->height() + 4)), link->toolTip(), link);
        wait(400);
        allSaved &= saveWithPopups(settings, {shownToolTip()}, folder, QStringLiteral("settings-general-tooltip") + suffix);
        QToolTip::hideText();
        wait(200);
    }
    return allSaved;
}

} // namespace

int main(int argc, char* argv[])
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Morrowdial"));
    QApplication::setOrganizationDomain(QStringLiteral("qvr.com"));
    const QStringList arguments = QCoreApplication::arguments();
    if (arguments.size() != 2) {
        QTextStream(stderr) << "usage: morrowdial-screenshots OUTPUT_FOLDER" << Qt::endl;
        return EXIT_FAILURE;
    }
    const QString folder = arguments.at(1);
    if (!QDir().mkpath(folder)) {
        QTextStream(stderr) << "cannot make " << folder << Qt::endl;
        return EXIT_FAILURE;
    }

    UserDefaults& defaults = UserDefaults::standard();
    // As the program does at start, before any thread: windows are made in the default locale and
    // given the chosen language's when they show. A calendar made in the C locale and shown in
    // another marks a second day as picked, which the program never shows.
    InterfaceLocale::setDefaultAtStart(defaults);
    // The tour would cover every page: it is opened once per language and appearance below.
    defaults.setInteger(SettingsKeys::onboardingVersion, SettingsKeys::currentOnboardingVersion);

    provideScreenTimeRecords();

    MorrowdialAppOptions options;
    options.trayWait = std::chrono::hours(1);
    MorrowdialApp morrowdial(MonitorStore::shared(), QuickStatusMonitor::shared(),
                             [](QWidget* parent) -> QWidget* {
                                 return new MenuBarPopoverView(MonitorStore::shared(), QuickStatusMonitor::shared(), parent);
                             },
                             std::move(options));
    morrowdial.launch();
    // Two refreshes give the rates and histories something to show.
    wait(2500);

    bool allSaved = true;
    {
        QMenu* trayMenu = morrowdial.tray().contextMenu();
        trayMenu->popup(QPoint(1100, 600));
        wait(300);
        allSaved &= save(trayMenu, folder, QStringLiteral("trayMenu-start"));
        trayMenu->hide();
        wait(100);
    }
    for (const char* language : {"zh-Hans", "en"}) {
        for (const char* theme : {"light", "dark"}) {
            defaults.setString(SettingsKeys::appLanguage, QString::fromLatin1(language));
            defaults.setString(SettingsKeys::appTheme, QString::fromLatin1(theme));
            const QString suffix = QStringLiteral("-%1-%2").arg(QLatin1String(language), QLatin1String(theme));

            morrowdial.showDashboard();
            DashboardWindow* dashboard = morrowdial.dashboard();
            for (DashboardDestination destination : DashboardDestinations::allCases()) {
                if (dashboard)
                    dashboard->resize(1180, 800);
                defaults.setString(SettingsKeys::dashboardDestination, DashboardDestinations::rawValue(destination));
                wait(700);
                if (dashboard)
                    growToWholePage(dashboard);
                allSaved &= save(dashboard, folder, QStringLiteral("dashboard-") + DashboardDestinations::rawValue(destination) + suffix);
                // The day button's calendar, open on today's month.
                if (auto* screenTime = dashboard ? qobject_cast<ScreenTimePage*>(dashboard->currentPage()) : nullptr) {
                    screenTime->state().setShowCalendar(true);
                    wait(400);
                    allSaved &= save(screenTime->calendarPopup(), folder, QStringLiteral("screenTime-calendar") + suffix);
                    // Another day picked: today keeps its mark.
                    screenTime->state().setDay(screenTime->state().now() - 3 * 86400.0);
                    wait(400);
                    allSaved &= save(screenTime->calendarPopup(), folder, QStringLiteral("screenTime-calendar-picked") + suffix);
                    screenTime->state().setDay(screenTime->state().now());
                    screenTime->state().setShowCalendar(false);
                    wait(100);
                }
            }

            if (dashboard) {
                // The page entered with Tab: its ring round the pane.
                dashboard->resize(1180, 800);
                wait(200);
                if (QWidget* page = dashboard->currentPage()) {
                    page->setFocus(Qt::TabFocusReason);
                    wait(200);
                    allSaved &= save(dashboard, folder, QStringLiteral("dashboard-pageFocus") + suffix);
                    dashboard->sidebar()->setFocus(Qt::OtherFocusReason);
                }
                // The Overview on screen while the theme changes to this one.
                defaults.setString(SettingsKeys::appTheme, QLatin1String(QByteArray(theme) == "dark" ? "light" : "dark"));
                defaults.setString(SettingsKeys::dashboardDestination, DashboardDestinations::rawValue(DashboardDestination::overview));
                wait(700);
                growToWholePage(dashboard);
                defaults.setString(SettingsKeys::appTheme, QString::fromLatin1(theme));
                wait(400);
                allSaved &= save(dashboard, folder, QStringLiteral("dashboard-overview-themeChanged") + suffix);
            }

            // The tour's welcome card over the overview, as a first start shows it.
            if (dashboard) {
                dashboard->resize(1180, 800);
                dashboard->state().startOnboarding();
                wait(900);
                // The icon held at the largest of its breathing, where its halo reaches furthest
                // beyond its frame; the card alone too, to look at it closely.
                DashboardOnboardingOverlay* overlay = dashboard->onboardingOverlay();
                if (overlay)
                    overlay->holdBreathing(1.0);
                wait(100);
                allSaved &= save(dashboard, folder, QStringLiteral("dashboard-welcome") + suffix);
                if (overlay) {
                    allSaved &= save(overlay->card(), folder, QStringLiteral("welcome-card") + suffix);
                    // Its main button with the keyboard's ring, as Tab leaves it.
                    if (QAbstractButton* main = overlay->mainButton()) {
                        // It took the focus when the card showed: from the cross, as Tab moves it.
                        overlay->closeButton()->setFocus(Qt::OtherFocusReason);
                        main->setFocus(Qt::TabFocusReason);
                        wait(100);
                        allSaved &= save(overlay->card(), folder, QStringLiteral("welcome-card-focus") + suffix);
                    }
                    overlay->holdBreathing(std::nullopt);
                }
                // The cards whose Chinese text wraps, at their width beside the window's corner.
                const std::pair<DashboardOnboardingStep, const char*> wrapped[] = {{DashboardOnboardingStep::agents, "agents"},
                                                                                   {DashboardOnboardingStep::setup, "setup"}};
                for (const auto& [step, stepName] : wrapped) {
                    while (dashboard->state().onboardingStep() != step)
                        dashboard->state().moveOnboardingForward();
                    wait(700);
                    if (DashboardOnboardingOverlay* shown = dashboard->onboardingOverlay()) {
                        shown->holdBreathing(0);
                        allSaved &= save(shown->card(), folder,
                                         QStringLiteral("coach-%1-card").arg(QLatin1String(stepName)) + suffix);
                    }
                }
                dashboard->state().finishOnboarding();
                wait(400);
            }

            morrowdial.showSettings();
            QWidget* settings = morrowdial.settings() ? morrowdial.settings()->window() : nullptr;
            for (SettingsPage page : SettingsPages::allCases) {
                if (settings)
                    settings->resize(SettingsWindowStyle::kDefaultWidth, SettingsWindowStyle::kDefaultHeight);
                defaults.setString(SettingsKeys::settingsPage, SettingsPages::rawValue(page));
                wait(500);
                if (settings)
                    growToWholePage(settings);
                allSaved &= save(settings, folder, QStringLiteral("settings-") + SettingsPages::rawValue(page) + suffix);
                if (page == SettingsPage::general && morrowdial.settings())
                    allSaved &= pictureGeneralPageControls(settings, morrowdial.settings()->currentPage(), folder, suffix);
            }
            if (morrowdial.settings())
                morrowdial.settings()->window()->close();

            // Opened as under a tray icon at the top right of the screen.
            morrowdial.popover().showAt(QRect(1200, 0, 24, 24));
            wait(700);
            allSaved &= save(&morrowdial.popover(), folder, QStringLiteral("popover") + suffix);
            if (auto* view = qobject_cast<MenuBarPopoverView*>(morrowdial.popover().content())) {
                view->moreMenu()->popup(QPoint(1000, 60));
                wait(300);
                allSaved &= save(view->moreMenu(), folder, QStringLiteral("popoverMenu") + suffix);
                view->moreMenu()->hide();
                wait(100);
            }
            morrowdial.popover().close();
            wait(100);

            // The tray icon's menu, as a right click opens it.
            QMenu* trayMenu = morrowdial.tray().contextMenu();
            trayMenu->popup(QPoint(1100, 600));
            wait(300);
            allSaved &= save(trayMenu, folder, QStringLiteral("trayMenu") + suffix);
            trayMenu->hide();
            wait(100);
        }
    }
    for (const char* language : {"zh-Hans", "en"}) {
        for (const char* theme : {"light", "dark"}) {
            defaults.setString(SettingsKeys::appLanguage, QString::fromLatin1(language));
            defaults.setString(SettingsKeys::appTheme, QString::fromLatin1(theme));
            allSaved &= pictureFolderDialog(folder, QStringLiteral("-%1-%2").arg(QLatin1String(language), QLatin1String(theme)));
        }
    }
    // Codex is found now that its folder is there.
    MonitorStore::shared().refreshAgents();
    wait(1500);
    for (const char* language : {"zh-Hans", "en"}) {
        for (const char* theme : {"light", "dark"}) {
            defaults.setString(SettingsKeys::appLanguage, QString::fromLatin1(language));
            defaults.setString(SettingsKeys::appTheme, QString::fromLatin1(theme));
            allSaved &= pictureFocusAfterFolderDialog(morrowdial, folder,
                                                      QStringLiteral("-%1-%2").arg(QLatin1String(language), QLatin1String(theme)));
        }
    }
    return allSaved ? EXIT_SUCCESS : EXIT_FAILURE;
}
