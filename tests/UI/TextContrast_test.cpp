#include "AgentPages/AgentPageHarness.h"

#include "Core/Color.h"
#include "Dashboard/AgentLogFolderGuide.h"
#include "Dashboard/ComponentsPage.h"
#include "Dashboard/DashboardPageViews.h"
#include "Dashboard/DashboardSidebar.h"
#include "Dashboard/DashboardWindow.h"
#include "Dashboard/OnboardingOverlay.h"
#include "Dashboard/OverviewPage.h"
#include "Dashboard/SystemPage.h"
#include "Dashboard/WelcomeBanner.h"
#include "MenuBar/AppUpdateChecker.h"
#include "MenuBar/CompactIconSettings.h"
#include "QuickStatus/QuickStatusMonitor.h"
#include "SectionView/AgentCards.h"
#include "Settings/AgentSettingsPage.h"
#include "Settings/ComponentSettingsPage.h"
#include "Settings/GeneralSettingsPage.h"
#include "Settings/SettingsView.h"
#include "UI/ApplicationStyle.h"
#include "UI/Appearance.h"
#include "UI/FittedText.h"
#include "UI/SymbolTextLabel.h"

#include <QAbstractButton>
#include <QFontInfo>
#include <QGraphicsOpacityEffect>
#include <QHash>
#include <QImage>
#include <QLabel>
#include <QPushButton>

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>

// Small texts and button labels keep 4.5:1 against what is behind them, in both appearances;
// only large text (24 px, or 19 px bold) may go down to 3:1. The accent colours are made for
// fills, bars and icons: on the pale canvas, the sidebar and cards they read at 2.3 to 3.9:1.
//
// Each reading is taken from the window as drawn, rendered at three times its size so that the
// strokes of small text reach their full colour. A text that lies on what others paint (a label
// on a card, a page or a gradient) is compared pixel by pixel with the same place drawn without
// it; a button that paints its own fill has its text compared with the colour most of it has.

namespace {

using P = AgentLogProvider;

struct Reading {
    QColor text;
    QColor background;
    double ratio = 1;
    double needed = 4.5;
};

QImage renderArea(QWidget* window, const QRect& area)
{
    constexpr int scale = 3;
    QImage image(area.size() * scale, QImage::Format_RGB32);
    image.setDevicePixelRatio(scale);
    image.fill(Qt::magenta);
    window->render(&image, QPoint(0, 0), QRegion(area));
    return image;
}

void keepStrongest(Reading& reading, const QColor& text, const QColor& background)
{
    const double ratio = Color::contrastRatio(text, background);
    if (ratio > reading.ratio) {
        reading.ratio = ratio;
        reading.text = text;
        reading.background = background;
    }
}

Reading read(QWidget* window, QWidget* text)
{
    const QRect area(text->mapTo(window, QPoint(0, 0)), text->size());
    const QImage drawn = renderArea(window, area);
    // The same place with the text drawn fully transparent: what lies under it. The layout
    // stays as it is.
    auto* invisible = new QGraphicsOpacityEffect;
    invisible->setOpacity(0);
    text->setGraphicsEffect(invisible);
    const QImage under = renderArea(window, area);
    text->setGraphicsEffect(nullptr);

    Reading reading;
    QHash<QRgb, int> counts;
    int changed = 0;
    for (int y = 0; y < drawn.height(); ++y)
        for (int x = 0; x < drawn.width(); ++x) {
            ++counts[drawn.pixel(x, y)];
            changed += drawn.pixel(x, y) != under.pixel(x, y);
        }
    if (changed * 2 < drawn.width() * drawn.height()) {
        for (int y = 0; y < drawn.height(); ++y)
            for (int x = 0; x < drawn.width(); ++x)
                if (drawn.pixel(x, y) != under.pixel(x, y))
                    keepStrongest(reading, drawn.pixelColor(x, y), under.pixelColor(x, y));
    } else {
        const QRgb fill = std::max_element(counts.cbegin(), counts.cend()).key();
        for (auto it = counts.cbegin(); it != counts.cend(); ++it)
            keepStrongest(reading, QColor::fromRgb(it.key()), QColor::fromRgb(fill));
    }
    const QFontInfo font(text->font());
    const bool large = font.pixelSize() >= 24 || (font.pixelSize() >= 19 && font.weight() >= QFont::Bold);
    reading.needed = large ? 3.0 : 4.5;
    return reading;
}

QString textOf(const QWidget* widget)
{
    if (const auto* label = qobject_cast<const QLabel*>(widget))
        return label->text();
    if (const auto* button = qobject_cast<const QAbstractButton*>(widget))
        return button->text();
    if (const auto* fitted = qobject_cast<const FittedLabel*>(widget))
        return fitted->text();
    if (const auto* symbolText = qobject_cast<const SymbolTextLabel*>(widget))
        return symbolText->text();
    return {};
}

// The shown widget under `root` whose text is the looked-up `key`; the first in tree order.
QWidget* withText(const QWidget* root, const char* key)
{
    const QString text = L10n::string(QString::fromUtf8(key));
    for (QWidget* widget : root->findChildren<QWidget*>()) {
        if (widget->isVisibleTo(root) && textOf(widget).remove(QLatin1Char('&')) == QString(text).remove(QLatin1Char('&')))
            return widget;
    }
    return nullptr;
}

// Every window the cases read, built in the appearance of the stored theme: the dashboard's
// pages, sidebar and tour, the settings window's pages and sidebar.
struct Windows {
    explicit Windows(AgentPageHarness& h)
    {
        // Codex and Claude Code are on and not connected, OpenCode is off.
        h.publishTwoOnAndOneOff();

        overview = show(new OverviewPage(h.store()));
        system = show(new SystemResourcesPage(h.store()));
        components = show(new ComponentManagementPage());
        agents = show(new AgentUsagePage(h.store(), h.context()));
        dashboard = std::make_unique<DashboardWindow>();
        dashboard->resize(DashboardWindow::defaultWidth, DashboardWindow::defaultHeight);
        dashboard->show();
        welcome = show(new DashboardOnboardingOverlay(DashboardOnboardingStep::welcome, nullptr, 2, {}));
        tourAgents = show(new DashboardOnboardingOverlay(DashboardOnboardingStep::agents, nullptr, 2, {}));

        settings = std::make_unique<SettingsView>();
        settings->show();
        agentSettings = show(new AgentSettingsPage(&h.store(), *h.manager));
        componentSettings = show(new ComponentSettingsPage(UserDefaults::standard()));
        general = show(new GeneralSettingsPage(GeneralSettingsServices{
            .makeIconPanel = [&h, this] { return new CompactIconSettings(h.store(), quickStatus); },
            .makeUpdateButton = [this] { return new CheckForUpdatesButton(nullptr, &checker); },
        }));
        // The cards page builds its rows once shown, and again on the next turn of the event loop.
        for (int i = 0; i < 3; ++i)
            QCoreApplication::processEvents();
    }

    // As wide as a page in the dashboard's window at its default size.
    template <typename W>
    std::unique_ptr<QWidget> show(W* widget)
    {
        widget->resize(DashboardWindow::defaultWidth - DashboardSidebar::idealColumnWidth, 1600);
        widget->show();
        return std::unique_ptr<QWidget>(widget);
    }

    QuickStatusMonitor quickStatus{QuickStatusSources{}};
    AppUpdateChecker checker{QUrl(QStringLiteral("http://127.0.0.1:9/updates.json")), QStringLiteral("127.0.0.1")};
    std::unique_ptr<QWidget> overview, system, components, agents, welcome, tourAgents, agentSettings, componentSettings, general;
    std::unique_ptr<DashboardWindow> dashboard;
    std::unique_ptr<SettingsView> settings;
};

AgentLogFolderGuide* guideOf(const Windows& w)
{
    return static_cast<AgentUsagePage*>(w.agents.get())->authorizationGuide();
}

AgentProviderRow* settingsRow(const Windows& w, P provider)
{
    return static_cast<AgentSettingsPage*>(w.agentSettings.get())->providerRow(provider);
}

// The title (0) or the subtitle (1) of the Wi-Fi card's row in Settings › Cards.
QWidget* hiddenCardText(const Windows& w, int line)
{
    auto* page = static_cast<ComponentSettingsPage*>(w.componentSettings.get());
    for (int i = 0; QWidget* row = page->cardRow(i); ++i) {
        if (row->objectName() != QLatin1String("card_wifi"))
            continue;
        const QList<QLabel*> texts = row->findChildren<QLabel*>();
        return texts.value(line);
    }
    return nullptr;
}

struct Case {
    const char* what;
    // The window the text is drawn in, and the text.
    std::function<std::pair<QWidget*, QWidget*>(const Windows&)> find;
};

std::pair<QWidget*, QWidget*> in(const std::unique_ptr<QWidget>& window, QWidget* text)
{
    return {window.get(), text};
}

const Case kCases[] = {
    {"tour: welcome button", [](const Windows& w) {
         return in(w.welcome, static_cast<DashboardOnboardingOverlay*>(w.welcome.get())->footerButton(OnboardingCoach::Action::next));
     }},
    {"tour: connect button", [](const Windows& w) {
         return in(w.tourAgents,
                   static_cast<DashboardOnboardingOverlay*>(w.tourAgents.get())->footerButton(OnboardingCoach::Action::connectAgents));
     }},
    {"tour: sources not connected", [](const Windows& w) {
         return in(w.tourAgents, static_cast<DashboardOnboardingOverlay*>(w.tourAgents.get())->connectionLabel());
     }},
    {"agent page: connect 2 in turn", [](const Windows& w) { return in(w.agents, guideOf(w)->trailingButton()); }},
    {"agent page: not connected", [](const Windows& w) {
         return in(w.agents, guideOf(w)->findChild<QWidget*>(QStringLiteral("guideRow-claude"))
                                 ->findChild<QWidget*>(QStringLiteral("guideRowStatus")));
     }},
    {"agent page: connect", [](const Windows& w) { return in(w.agents, guideOf(w)->rowButton(P::claude)); }},
    {"agent page: off", [](const Windows& w) {
         return in(w.agents, guideOf(w)->findChild<QWidget*>(QStringLiteral("guideRow-opencode"))
                                 ->findChild<QWidget*>(QStringLiteral("guideRowStatus")));
     }},
    {"components page: open card settings", [](const Windows& w) {
         return in(w.components, static_cast<ComponentManagementPage*>(w.components.get())->settingsButton());
     }},
    {"overview: tokens today", [](const Windows& w) {
         return in(w.overview, withText(w.overview->findChild<AgentTokensCardContent*>(), "今日 Token"));
     }},
    {"overview: daily note heading", [](const Windows& w) {
         return in(w.overview, withText(static_cast<OverviewPage*>(w.overview.get())->banner(), "每日一文"));
     }},
    {"overview: daily note", [](const Windows& w) {
         return in(w.overview, static_cast<OverviewPage*>(w.overview.get())->banner()->noteLabel());
     }},
    {"overview: daily note's date", [](const Windows& w) {
         return in(w.overview, static_cast<OverviewPage*>(w.overview.get())->banner()->dateLine());
     }},
    {"overview: subtitle on the canvas", [](const Windows& w) {
         return in(w.overview, static_cast<OverviewPage*>(w.overview.get())->subtitleLabel());
     }},
    {"system header: CPU", [](const Windows& w) {
         return in(w.system, static_cast<SystemResourcesPage*>(w.system.get())->strip()->figure(0)->captionLabel());
     }},
    {"system header: memory", [](const Windows& w) {
         return in(w.system, static_cast<SystemResourcesPage*>(w.system.get())->strip()->figure(1)->captionLabel());
     }},
    {"system header: disk", [](const Windows& w) {
         return in(w.system, static_cast<SystemResourcesPage*>(w.system.get())->strip()->figure(2)->captionLabel());
     }},
    {"system header: thermal", [](const Windows& w) {
         return in(w.system, static_cast<SystemResourcesPage*>(w.system.get())->strip()->figure(3)->captionLabel());
     }},
    {"dashboard sidebar: muted note", [](const Windows& w) {
         return std::pair<QWidget*, QWidget*>{w.dashboard.get(), withText(w.dashboard->sidebar(), "数据在本机处理")};
     }},
    {"dashboard sidebar: help link", [](const Windows& w) {
         return std::pair<QWidget*, QWidget*>{w.dashboard.get(), withText(w.dashboard->sidebar(), "看看怎么用")};
     }},
    {"settings sidebar: muted note", [](const Windows& w) {
         return std::pair<QWidget*, QWidget*>{w.settings.get(), withText(w.settings.get(), "数据留在本机")};
     }},
    {"agent settings: not connected", [](const Windows& w) { return in(w.agentSettings, settingsRow(w, P::claude)->stateLabel()); }},
    {"agent settings: connect", [](const Windows& w) { return in(w.agentSettings, settingsRow(w, P::claude)->connectButton()); }},
    {"agent settings: connect 2 in turn", [](const Windows& w) {
         return in(w.agentSettings, static_cast<AgentSettingsPage*>(w.agentSettings.get())->summaryButton());
     }},
    {"agent settings: scan again", [](const Windows& w) {
         return in(w.agentSettings, static_cast<AgentSettingsPage*>(w.agentSettings.get())->rescanButton());
     }},
    {"component settings: restore defaults", [](const Windows& w) {
         return in(w.componentSettings, static_cast<ComponentSettingsPage*>(w.componentSettings.get())->restoreButton());
     }},
    // Wi-Fi is hidden in the built-in dashboard layout; its row still says which card it is.
    {"component settings: a hidden card's title", [](const Windows& w) {
         return in(w.componentSettings, hiddenCardText(w, 0));
     }},
    {"component settings: a hidden card's subtitle", [](const Windows& w) {
         return in(w.componentSettings, hiddenCardText(w, 1));
     }},
    {"general settings: check for updates", [](const Windows& w) { return in(w.general, w.general->findChild<CheckForUpdatesButton*>()); }},
    {"general settings: icon panel link", [](const Windows& w) {
         return in(w.general, w.general->findChild<CompactIconSettings*>()->componentsButton());
     }},
};

} // namespace

TEST(TextContrast, TextsOnTheirBackgroundsInBothAppearances)
{
    ApplicationStyle::install();
    for (const char* theme : {"light", "dark"}) {
        SCOPED_TRACE(theme);
        AgentPageHarness h;
        UserDefaults::standard().setInteger(SettingsKeys::onboardingVersion, SettingsKeys::currentOnboardingVersion);
        UserDefaults::standard().setString(SettingsKeys::appTheme, QString::fromLatin1(theme));
        ASSERT_EQ(AppearanceManager::shared().current(), QLatin1String(theme) == QLatin1String("dark") ? Appearance::Dark : Appearance::Light);
        const Windows windows(h);
        for (const Case& c : kCases) {
            const auto [window, text] = c.find(windows);
            ASSERT_NE(text, nullptr) << c.what;
            ASSERT_TRUE(text->isVisibleTo(window)) << c.what;
            const Reading r = read(window, text);
            EXPECT_GE(r.ratio, r.needed) << c.what << ": " << r.text.name().toStdString() << " on "
                                         << r.background.name().toStdString() << " reads at " << r.ratio;
        }
    }
}
