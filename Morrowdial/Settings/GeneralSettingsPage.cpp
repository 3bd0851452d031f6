#include "Settings/GeneralSettingsPage.h"

#include "Core/AppLinks.h"
#include "Core/AppVersion.h"
#include "Core/L10n.h"
#include "Core/SettingsKeys.h"
#include "Core/UserDefaults.h"
#include "Settings/MenuBarMetricChips.h"
#include "Settings/SettingsDivider.h"
#include "Settings/SettingsGroup.h"
#include "Settings/SettingsLinkButton.h"
#include "Settings/SettingsPageContainer.h"
#include "Settings/SettingsRow.h"
#include "UI/SegmentedControl.h"
#include "UI/ToggleSwitch.h"
#include "UI/AppearanceColors.h"
#include "UI/KeyboardFocus.h"
#include "UI/UiFonts.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QSignalBlocker>
#include <QVBoxLayout>

namespace {

QLabel* makeErrorLine(QWidget* parent)
{
    auto* line = new QLabel(parent);
    line->setTextFormat(Qt::PlainText);
    line->setFont(UiFonts::sans(10, QFont::Medium));
    line->setContentsMargins(16, 11, 16, 11);
    line->setWordWrap(true);
    QPalette pal = line->palette();
    pal.setColor(QPalette::WindowText, QColor(0xFF, 0x3B, 0x30));
    line->setPalette(pal);
    line->hide();
    return line;
}

QString storedString(const QString& key, const QString& fallback)
{
    return UserDefaults::standard().string(key).value_or(fallback);
}

bool storedBool(const QString& key, bool fallback)
{
    const QVariant v = UserDefaults::standard().value(key);
    return v.typeId() == QMetaType::Bool ? v.toBool() : fallback;
}

double storedRefreshInterval()
{
    const QVariant v = UserDefaults::standard().value(SettingsKeys::refreshInterval);
    return v.isValid() && v.canConvert<double>() ? v.toDouble() : SettingsKeys::defaultRefreshInterval;
}

} // namespace

QStringList GeneralSettingsPage::themeValues()
{
    return {QStringLiteral("light"), QStringLiteral("system"), QStringLiteral("dark")};
}

QStringList GeneralSettingsPage::languageValues()
{
    return {QStringLiteral("system"), QStringLiteral("zh-Hans"), QStringLiteral("en")};
}

int GeneralSettingsPage::refreshIndex(double seconds)
{
    for (int i = 0; i < 3; ++i) {
        if (kRefreshOptions[i] == seconds)
            return i;
    }
    return -1;
}

bool GeneralSettingsPage::showsMetricChips(const std::optional<QString>& style)
{
    return style.value_or(SettingsKeys::defaultMenuBarStyle) == QLatin1String("metrics");
}

GeneralSettingsPage::GeneralSettingsPage(GeneralSettingsServices services, QWidget* parent)
    : QWidget(parent), m_services(std::move(services))
{
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto* page = new SettingsPageContainer(QStringLiteral("通用"), QStringLiteral("调整外观、语言、菜单栏和更新频率。"),
                                           QStringLiteral("gearshape.fill"), OnePalette::blue(), this);
    outer->addWidget(page);

    auto* privacy = new SettingsGroup(QStringLiteral("隐私与支持"), QStringLiteral("了解本地数据的处理方式，或联系开发者。"));
    privacy->addContent(new SettingsRow(QStringLiteral("hand.raised"), OnePalette::mint(), QStringLiteral("隐私政策"),
                                        QStringLiteral("数据保留、删除与撤销目录授权"),
                                        new SettingsLinkButton(L10n::string(QStringLiteral("查看隐私政策")), AppLinks::privacyPolicy())));
    privacy->addContent(new SettingsDivider(16));
    privacy->addContent(new SettingsRow(QStringLiteral("questionmark.circle"), OnePalette::blue(),
                                        QStringLiteral("帮助与支持"), QStringLiteral("使用说明、常见问题与联系邮箱"),
                                        new SettingsLinkButton(L10n::string(QStringLiteral("打开支持页面")), AppLinks::support())));
    page->addContent(privacy);

    auto* updates = new SettingsGroup(QStringLiteral("应用更新"), QStringLiteral("手动检查官网发布的新版本。"));
    updates->addContent(new SettingsRow(QStringLiteral("arrow.down.circle"), OnePalette::blue(),
                                        QStringLiteral("Morrowdial"), AppVersion::diagnosticDisplay(),
                                        m_services.makeUpdateButton ? m_services.makeUpdateButton() : nullptr));
    page->addContent(updates);

    QWidget* iconPanel = m_services.makeIconPanel ? m_services.makeIconPanel() : nullptr;
    if (!iconPanel) {
        iconPanel = new QWidget;
        iconPanel->setObjectName(QStringLiteral("iconPanelPlaceholder"));
        iconPanel->setFixedHeight(0);
    }
    m_iconPanel = iconPanel;
    page->addContent(iconPanel);

    auto* display = new SettingsGroup(QStringLiteral("显示"), QStringLiteral("这些选项会同时影响仪表盘和菜单栏弹层。"));
    m_theme = new SegmentedControl({L10n::string(QStringLiteral("明亮")), L10n::string(QStringLiteral("跟随系统")),
                                            L10n::string(QStringLiteral("深色"))});
    m_theme->setFixedWidth(238);
    m_theme->setAccessibleName(L10n::string(QStringLiteral("主题")));
    display->addContent(new SettingsRow(QStringLiteral("circle.lefthalf.filled"), OnePalette::blue(),
                                        QStringLiteral("主题"), QStringLiteral("选择应用的明暗外观"), m_theme));
    display->addContent(new SettingsDivider(16));
    m_language = new QComboBox;
    m_language->setFixedWidth(150);
    m_language->setAccessibleName(L10n::string(QStringLiteral("语言")));
    KeyboardFocus::addRing(m_language, 6);
    {
        const QSignalBlocker blocker(m_language);
        m_language->addItem(L10n::string(QStringLiteral("跟随系统")), QStringLiteral("system"));
        m_language->addItem(L10n::string(QStringLiteral("简体中文")), QStringLiteral("zh-Hans"));
        m_language->addItem(QStringLiteral("English"), QStringLiteral("en"));
    }
    display->addContent(new SettingsRow(QStringLiteral("globe"), OnePalette::mint(), QStringLiteral("语言"),
                                        QStringLiteral("切换后立即应用，无需重新启动"), m_language));
    display->addContent(new SettingsDivider(16));
    m_metricRow = new SettingsRow(QStringLiteral("menubar.rectangle"), OnePalette::coral(), QStringLiteral("菜单栏显示"),
                                  QStringLiteral("图标旁边可同时显示多项数据"), new MenuBarMetricChips(UserDefaults::standard()));
    display->addContent(m_metricRow);
    m_metricDivider = new SettingsDivider(16);
    display->addContent(m_metricDivider);
    m_taskbar = new ToggleSwitch;
    m_taskbar->setAccessibleName(L10n::string(QStringLiteral("在 Dock 中显示")));
    display->addContent(new SettingsRow(QStringLiteral("dock.rectangle"), OnePalette::lavender(),
                                        QStringLiteral("在 Dock 中显示"), QStringLiteral("关闭后仍可从菜单栏打开仪表盘和设置"), m_taskbar));
    m_taskbarErrorDivider = new SettingsDivider(16);
    m_taskbarErrorDivider->hide();
    display->addContent(m_taskbarErrorDivider);
    m_taskbarError = makeErrorLine(nullptr);
    display->addContent(m_taskbarError);
    page->addContent(display);

    auto* running = new SettingsGroup(QStringLiteral("运行"), QStringLiteral("刷新频率越高，显示越及时，也会增加少量耗电。"));
    m_refresh = new SegmentedControl({L10n::string(QStringLiteral("1 秒")), L10n::string(QStringLiteral("2 秒")),
                                              L10n::string(QStringLiteral("5 秒"))});
    m_refresh->setFixedWidth(188);
    m_refresh->setAccessibleName(L10n::string(QStringLiteral("刷新频率")));
    running->addContent(new SettingsRow(QStringLiteral("arrow.triangle.2.circlepath"), OnePalette::lavender(),
                                        QStringLiteral("系统数据"), QStringLiteral("Agent 用量固定每 30 秒统计一次"), m_refresh));
    running->addContent(new SettingsDivider(16));
    m_launchOn = readLaunchState();
    m_login = new ToggleSwitch;
    m_login->setAccessibleName(L10n::string(QStringLiteral("登录后启动")));
    m_login->setChecked(m_launchOn);
    running->addContent(new SettingsRow(QStringLiteral("power"), OnePalette::mint(), QStringLiteral("登录后启动"),
                                        QStringLiteral("开机登录后自动运行 Morrowdial"), m_login));
    m_loginErrorDivider = new SettingsDivider(16);
    m_loginErrorDivider->hide();
    running->addContent(m_loginErrorDivider);
    m_loginError = makeErrorLine(nullptr);
    running->addContent(m_loginError);
    page->addContent(running);

    for (const QString& key : {SettingsKeys::appTheme, SettingsKeys::appLanguage, SettingsKeys::menuBarStyle,
                               SettingsKeys::refreshInterval, SettingsKeys::showInDock}) {
        syncFromSettings(key);
    }
    connect(&UserDefaults::standard(), &UserDefaults::changed, this, [this](const QString& key) {
        if (key == SettingsKeys::refreshInterval && m_services.restartStore)
            m_services.restartStore();
        syncFromSettings(key);
    });

    connect(m_theme, &SegmentedControl::activated, this, [](int index) {
        UserDefaults::standard().setString(SettingsKeys::appTheme, themeValues().value(index));
    });
    connect(m_language, &QComboBox::activated, this, [this](int index) {
        UserDefaults::standard().setString(SettingsKeys::appLanguage, m_language->itemData(index).toString());
    });
    connect(m_refresh, &SegmentedControl::activated, this, [](int index) {
        UserDefaults::standard().setDouble(SettingsKeys::refreshInterval, kRefreshOptions[qBound(0, index, 2)]);
    });
    connect(m_taskbar, &QAbstractButton::toggled, this, [this](bool visible) {
        // The choice is kept only when it is stored too: the next start applies the stored one.
        const bool done = m_services.setTaskbarVisible && m_services.setTaskbarVisible(visible)
            && UserDefaults::standard().setBool(SettingsKeys::showInDock, visible);
        if (done) {
            m_taskbarError->hide();
            m_taskbarErrorDivider->hide();
        } else {
            m_taskbarError->setText(L10n::string(QStringLiteral("无法更新 Dock 显示状态，请重新打开应用后再试")));
            m_taskbarError->show();
            m_taskbarErrorDivider->show();
        }
        syncFromSettings(SettingsKeys::showInDock);
    });
    connect(m_login, &QAbstractButton::toggled, this, &GeneralSettingsPage::changeLaunchAtLogin);
}

bool GeneralSettingsPage::readLaunchState() const
{
    return m_services.launchAtLoginEnabled && m_services.launchAtLoginEnabled();
}

void GeneralSettingsPage::changeLaunchAtLogin(bool enabled)
{
    QString errorText;
    const bool done = m_services.setLaunchAtLogin && m_services.setLaunchAtLogin(enabled, &errorText);
    // Either way the switch shows what the desktop now has, not what was asked for.
    m_launchOn = m_services.launchAtLoginEnabled ? readLaunchState() : (done && enabled);
    if (done && !UserDefaults::standard().setBool(SettingsKeys::launchAtLogin, m_launchOn)) {
        m_loginError->setText(UserDefaults::standard().lastWriteError());
        m_loginError->show();
        m_loginErrorDivider->show();
    } else if (done) {
        m_loginError->hide();
        m_loginErrorDivider->hide();
    } else {
        if (errorText.isEmpty())
            errorText = L10n::string(QStringLiteral("当前系统版本暂不支持开机自启。"));
        m_loginError->setText(errorText);
        m_loginError->show();
        m_loginErrorDivider->show();
    }
    const QSignalBlocker blocker(m_login);
    m_login->setChecked(m_launchOn);
}

void GeneralSettingsPage::syncFromSettings(const QString& key)
{
    if (key == SettingsKeys::appTheme) {
        m_theme->setCurrentIndex(themeValues().indexOf(storedString(key, SettingsKeys::defaultAppTheme)));
    } else if (key == SettingsKeys::appLanguage) {
        const QSignalBlocker blocker(m_language);
        m_language->setCurrentIndex(languageValues().indexOf(storedString(key, SettingsKeys::defaultAppLanguage)));
    } else if (key == SettingsKeys::menuBarStyle) {
        const bool shown = showsMetricChips(UserDefaults::standard().string(key));
        m_metricRow->setVisible(shown);
        m_metricDivider->setVisible(shown);
    } else if (key == SettingsKeys::refreshInterval) {
        m_refresh->setCurrentIndex(refreshIndex(storedRefreshInterval()));
    } else if (key == SettingsKeys::showInDock) {
        const QSignalBlocker blocker(m_taskbar);
        m_taskbar->setChecked(storedBool(key, SettingsKeys::defaultShowInDock));
    }
}
