#include "Settings/SettingsView.h"

#include "Core/AppLanguage.h"
#include "Core/AppVersion.h"
#include "Core/L10n.h"
#include "Core/SettingsKeys.h"
#include "Core/UserDefaults.h"
#include "Settings/AgentSettingsPage.h"
#include "Settings/ComponentSettingsPage.h"
#include "Settings/GeneralSettingsPage.h"
#include "Settings/SettingsPagePlace.h"
#include "Settings/SettingsLabel.h"
#include "Settings/SettingsSymbol.h"
#include "UI/AppearanceColors.h"
#include "UI/CardSurface.h"
#include "UI/KeyboardFocus.h"
#include "UI/RowButton.h"
#include "Settings/SettingsWindowStyle.h"
#include "UI/OnePalette.h"
#include "UI/SymbolIcon.h"
#include "UI/UiFonts.h"

#include <QHBoxLayout>
#include <QHideEvent>
#include <QShowEvent>
#include <QPainter>
#include <QPainterPath>
#include <QTimer>
#include <QVBoxLayout>

namespace SettingsPages {

QString rawValue(SettingsPage page)
{
    switch (page) {
    case SettingsPage::general: return QStringLiteral("general");
    case SettingsPage::components: return QStringLiteral("components");
    case SettingsPage::agents: return QStringLiteral("agents");
    }
    return QStringLiteral("general");
}

std::optional<SettingsPage> fromRawValue(const QString& text)
{
    for (SettingsPage page : allCases) {
        if (rawValue(page) == text)
            return page;
    }
    return std::nullopt;
}

SettingsPage shownPage(const QString& text) { return fromRawValue(text).value_or(SettingsPage::general); }

QString title(SettingsPage page)
{
    switch (page) {
    case SettingsPage::general: return QStringLiteral("通用");
    case SettingsPage::components: return QStringLiteral("组件");
    case SettingsPage::agents: return QStringLiteral("Agent 用量");
    }
    return {};
}

QString symbol(SettingsPage page)
{
    switch (page) {
    case SettingsPage::general: return QStringLiteral("gearshape");
    case SettingsPage::components: return QStringLiteral("square.grid.2x2");
    case SettingsPage::agents: return QStringLiteral("sparkles");
    }
    return {};
}

} // namespace SettingsPages

namespace {

// A widget that fills itself with a palette colour of the current appearance.
class FilledArea : public QWidget {
public:
    FilledArea(const ColorPair& color, QWidget* parent) : QWidget(parent), m_color(color) {}

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.fillRect(rect(), AppearanceColors::resolve(m_color));
    }

private:
    ColorPair m_color;
};

class Separator : public QWidget {
public:
    explicit Separator(QWidget* parent) : QWidget(parent) { setFixedWidth(1); }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.fillRect(rect(), AppearanceColors::resolve(AppearanceColors::primary(), 0.07));
    }
};

// The mascot: a rounded square with the program's paw mark.
class Mascot : public QWidget {
public:
    explicit Mascot(QWidget* parent) : QWidget(parent) { setFixedSize(38, 38); }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        QPainterPath path;
        path.addRoundedRect(rect(), 10, 10);
        painter.fillPath(path, AppearanceColors::resolve(AppearanceColors::fixed(OnePalette::blue())));
        SymbolIcon::paint(painter, QRectF(9, 9, 20, 20), QStringLiteral("pawprint.fill"), Qt::white);
    }
};

// One page of the sidebar, a keyboard row like the dashboard's: the stored page marks it.
class NavigationEntry : public RowButton {
public:
    NavigationEntry(SettingsPage page, QWidget* parent) : RowButton(parent), m_page(page)
    {
        setText(L10n::string(SettingsPages::title(page)));
        setAccessibleName(text());
        setFixedHeight(38);
        setCursor(Qt::PointingHandCursor);
        setCheckable(true);
        setExclusive(true);
        setFocusRingRadius(10);
    }
    SettingsPage page() const { return m_page; }
    bool selected() const
    {
        // An exact match only: a stored text that names no page shows the general page unmarked.
        return UserDefaults::standard().string(SettingsKeys::settingsPage).value_or(SettingsKeys::defaultSettingsPage)
            == SettingsPages::rawValue(m_page);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        const bool on = selected();
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        if (on) {
            QPainterPath back;
            back.addRoundedRect(rect(), 10, 10);
            painter.fillPath(back, AppearanceColors::resolve(AppearanceColors::fixed(OnePalette::blue()), 0.12));
            QPainterPath bar;
            bar.addRoundedRect(QRectF(1, (height() - 18) / 2.0, 3, 18), 1.5, 1.5);
            painter.fillPath(bar, AppearanceColors::resolve(AppearanceColors::fixed(OnePalette::blue())));
        }
        // The selected title is small text on the faint blue: the link colour, which reads there.
        const QColor fg = AppearanceColors::resolve(on ? OnePalette::linkText() : OnePalette::text());
        SymbolIcon::paint(painter, QRectF(11 + 3, (height() - 14) / 2.0, 14, 14), SettingsPages::symbol(m_page), fg);
        painter.setPen(fg);
        painter.setFont(UiFonts::sans(12, on ? QFont::DemiBold : QFont::Medium));
        painter.drawText(QRectF(11 + 20 + 10, 0, width() - 52, height()), Qt::AlignVCenter | Qt::AlignLeft, text());
        paintFocusRing(painter);
    }

private:
    SettingsPage m_page;
};

// A rounded band tinted with the attention colour.
class NoticeBand : public QWidget {
public:
    explicit NoticeBand(QWidget* parent) : QWidget(parent) {}

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        CardSurface::fillRounded(painter, QRectF(rect()), 10, AppearanceColors::resolve(OnePalette::standardOrange(), 0.12));
    }
};

// The settings and the widgets' shared file that the program reads and writes.
QList<UserDefaults*> settingsFiles()
{
    QList<UserDefaults*> files{&UserDefaults::standard()};
    if (UserDefaults* group = UserDefaults::suite(SettingsKeys::sharedSuiteName))
        files.append(group);
    return files;
}

} // namespace

SettingsView::SettingsView(SettingsServices services, QWidget* parent) : QWidget(parent), m_services(std::move(services))
{
    resize(SettingsWindowStyle::kDefaultWidth, SettingsWindowStyle::kDefaultHeight);
    setMinimumSize(SettingsWindowStyle::kMinimumWidth, SettingsWindowStyle::kMinimumHeight);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    connect(&UserDefaults::standard(), &UserDefaults::changed, this, &SettingsView::onSettingChanged);
    connect(&AppearanceManager::shared(), &AppearanceManager::changed, this, &SettingsView::applyTheme);
    for (UserDefaults* file : settingsFiles())
        connect(file, &UserDefaults::waitingForLockChanged, this, &SettingsView::updateLockNotice);
    buildContent();
}

QString SettingsView::pageRawValue() const
{
    return UserDefaults::standard().string(SettingsKeys::settingsPage).value_or(SettingsKeys::defaultSettingsPage);
}

QAbstractButton* SettingsView::navigationButton(SettingsPage page) const
{
    for (QAbstractButton* button : m_navigation) {
        if (static_cast<NavigationEntry*>(button)->page() == page)
            return button;
    }
    return nullptr;
}

void SettingsView::buildContent()
{
    m_rebuildPending = false;
    if (m_content) {
        layout()->removeWidget(m_content);
        delete m_content;
    }
    m_navigation.clear();
    m_page = nullptr;

    m_content = new QWidget(this);
    auto* row = new QHBoxLayout(m_content);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);

    auto* sidebar = new FilledArea(OnePalette::sidebar(), m_content);
    sidebar->setFixedWidth(SettingsWindowStyle::kSidebarWidth);
    auto* side = new QVBoxLayout(sidebar);
    side->setContentsMargins(0, SettingsWindowStyle::kSidebarTopPadding, 0, 0);
    side->setSpacing(0);

    auto* header = new QHBoxLayout;
    header->setContentsMargins(16, 0, 16, 18);
    header->setSpacing(10);
    header->addWidget(new Mascot(sidebar));
    auto* names = new QVBoxLayout;
    names->setSpacing(1);
    names->addWidget(new SettingsLabel(QStringLiteral("Morrowdial"), UiFonts::sans(13, QFont::Bold), OnePalette::text(), sidebar));
    names->addWidget(new SettingsLabel(L10n::string(QStringLiteral("设置")), UiFonts::sans(10, QFont::Medium),
                                       OnePalette::muted(), sidebar));
    header->addLayout(names, 1);
    side->addLayout(header);

    auto* nav = new QVBoxLayout;
    nav->setContentsMargins(10, 0, 10, 0);
    nav->setSpacing(5);
    for (SettingsPage page : SettingsPages::allCases) {
        auto* entry = new NavigationEntry(page, sidebar);
        m_navigation.append(entry);
        nav->addWidget(entry);
        connect(entry, &QAbstractButton::clicked, this,
                [page] { UserDefaults::standard().setString(SettingsKeys::settingsPage, SettingsPages::rawValue(page)); });
    }
    side->addLayout(nav);
    side->addStretch(1);
    side->addSpacing(18);

    const QFont footerFont = UiFonts::sans(9, QFont::Medium);
    auto* footer = new QVBoxLayout;
    footer->setContentsMargins(17, 0, 17, 16);
    footer->setSpacing(8);
    auto* local = new QHBoxLayout;
    local->setSpacing(4);
    local->addWidget(new SettingsSymbol(QStringLiteral("lock.shield"), OnePalette::muted(), 11, sidebar));
    local->addWidget(new SettingsLabel(L10n::string(QStringLiteral("数据留在本机")), footerFont, OnePalette::muted(), sidebar), 1);
    footer->addLayout(local);
    auto* running = new QHBoxLayout;
    running->setSpacing(6);
    running->addWidget(new SettingsSymbol(QStringLiteral("circle.fill"), AppearanceColors::fixed(OnePalette::mint()), 6, sidebar));
    running->addWidget(new SettingsLabel(L10n::string(QStringLiteral("监控运行中")), footerFont, OnePalette::muted(), sidebar), 1);
    footer->addLayout(running);
    auto* version = new SettingsLabel(L10n::format(QStringLiteral("版本 %@"), AppVersion::marketingVersion()),
                                      UiFonts::mono(9, QFont::Medium), OnePalette::muted(), sidebar);
    version->setObjectName(QStringLiteral("versionLine"));
    footer->addWidget(version);
    side->addLayout(footer);
    row->addWidget(sidebar);

    row->addWidget(new Separator(m_content));

    m_pageArea = new FilledArea(OnePalette::canvas(), m_content);
    auto* area = new QVBoxLayout(m_pageArea);
    area->setContentsMargins(0, 0, 0, 0);
    area->setSpacing(0);
    m_lockNotice = new QWidget(m_pageArea);
    auto* noticeRow = new QHBoxLayout(m_lockNotice);
    noticeRow->setContentsMargins(26, 10, 26, 14);
    auto* band = new NoticeBand(m_lockNotice);
    auto* bandRow = new QHBoxLayout(band);
    bandRow->setContentsMargins(12, 9, 12, 9);
    bandRow->setSpacing(8);
    bandRow->addWidget(new SettingsSymbol(QStringLiteral("exclamationmark.triangle.fill"), OnePalette::standardOrange(), 13, band),
                       0, Qt::AlignTop);
    m_lockNoticeText = new SettingsLabel(QString(), UiFonts::sans(10.5, QFont::Medium), OnePalette::text(), band);
    m_lockNoticeText->setObjectName(QStringLiteral("lockNotice"));
    m_lockNoticeText->setWordWrap(true);
    bandRow->addWidget(m_lockNoticeText, 1);
    noticeRow->addWidget(band);
    area->addWidget(m_lockNotice);
    updateLockNotice();
    row->addWidget(m_pageArea, 1);

    layout()->addWidget(m_content);
    showPage(true);
    applyTheme();
}

void SettingsView::showPage(bool force)
{
    const SettingsPage wanted = SettingsPages::shownPage(pageRawValue());
    for (QAbstractButton* button : m_navigation) {
        button->setChecked(static_cast<NavigationEntry*>(button)->selected());
        button->update();
    }
    if (!force && m_page && wanted == m_shown)
        return;
    dropPage();
    m_shown = wanted;
    // A closed window holds no page: the next opening builds it from what is stored then.
    if (!isVisible())
        return;
    switch (wanted) {
    case SettingsPage::general: {
        GeneralSettingsServices general;
        general.restartStore = m_services.restartStore;
        general.makeIconPanel = m_services.makeIconPanel;
        general.makeUpdateButton = m_services.makeUpdateButton;
        general.setTaskbarVisible = m_services.setTaskbarVisible;
        general.launchAtLoginEnabled = m_services.launchAtLoginEnabled;
        general.setLaunchAtLogin = m_services.setLaunchAtLogin;
        m_page = new GeneralSettingsPage(std::move(general), m_pageArea);
        break;
    }
    case SettingsPage::components:
        m_page = new ComponentSettingsPage(UserDefaults::standard(), m_pageArea);
        break;
    case SettingsPage::agents:
        m_page = m_services.agentAccess ? new AgentSettingsPage(m_services.store, *m_services.agentAccess, m_pageArea)
                                        : new AgentSettingsPage(m_services.store, m_pageArea);
        break;
    }
    // Above the notice.
    static_cast<QVBoxLayout*>(m_pageArea->layout())->insertWidget(0, m_page, 1);
    KeyboardFocus::chainInReadingOrder(m_page);
    m_page->show();
}

void SettingsView::dropPage()
{
    if (!m_page)
        return;
    m_pageArea->layout()->removeWidget(m_page);
    // Deleted later: the click that switched pages may still be running inside it.
    m_page->hide();
    m_page->deleteLater();
    m_page = nullptr;
}

void SettingsView::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    if (!m_page)
        showPage(true);
}

void SettingsView::hideEvent(QHideEvent* event)
{
    QWidget::hideEvent(event);
    // Minimised is still open. Closed, the page goes: the launch-at-login state, the card
    // layouts and the rest may change elsewhere before the window opens again.
    if (!event->spontaneous())
        dropPage();
}

void SettingsView::onSettingChanged(const QString& key)
{
    if (key == SettingsKeys::settingsPage) {
        showPage(false);
    } else if (key == SettingsKeys::appLanguage) {
        const QString language = UserDefaults::standard().string(SettingsKeys::appLanguage).value_or(SettingsKeys::defaultAppLanguage);
        AppLanguage::didSelect(language);
        if (m_services.refreshAll)
            m_services.refreshAll();
        // The language menu that made this change is still inside its own signal: rebuild once
        // control has returned to the event loop. The new page takes the old one's place (its
        // scroll position and focused control), shown at once rather than on the next turn.
        if (!m_rebuildPending) {
            m_rebuildPending = true;
            QTimer::singleShot(0, this, [this] {
                if (!m_rebuildPending)
                    return;
                const SettingsPagePlace place = SettingsPagePlace::of(m_page);
                buildContent();
                m_content->show();
                place.restore(m_page);
            });
        }
    }
}

void SettingsView::updateLockNotice()
{
    QStringList lines;
    if (UserDefaults::standard().isWaitingForLock())
        lines.append(L10n::string(QStringLiteral("设置文件正被其他程序锁定，暂时使用默认设置。解锁后会自动读取，期间的更改会等到那时才写入；若在解锁前退出，这些更改将会丢失。")));
    if (const UserDefaults* group = UserDefaults::suite(SettingsKeys::sharedSuiteName); group && group->isWaitingForLock())
        lines.append(L10n::string(QStringLiteral("小组件的共享文件正被其他程序锁定，最新数据会等到解锁后才写入；若在解锁前退出，这些数据将会丢失。")));
    m_lockNoticeText->setText(lines.join(QLatin1Char('\n')));
    m_lockNotice->setVisible(!lines.isEmpty());
}

void SettingsView::applyTheme()
{
    const QString theme = UserDefaults::standard().string(SettingsKeys::appTheme).value_or(SettingsKeys::defaultAppTheme);
    SettingsWindowStyle::configure(this, theme, AppearanceManager::shared().current());
    update();
    if (m_content) {
        for (QWidget* child : m_content->findChildren<QWidget*>())
            child->update();
    }
}
