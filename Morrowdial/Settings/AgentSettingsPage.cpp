#include "Settings/AgentSettingsPage.h"

#include "AgentUsage/AgentAuthorizationCoordinator.h"
#include "AgentUsage/AgentLogAccessManager.h"
#include "Core/L10n.h"
#include "Store/MonitorStore.h"
#include "Core/SettingsKeys.h"
#include "Core/UserDefaults.h"
#include "UI/AppearanceColors.h"
#include "UI/KeyboardFocus.h"
#include "UI/ActionButton.h"
#include "Settings/SettingsBadge.h"
#include "Settings/SettingsDivider.h"
#include "Settings/SettingsGroup.h"
#include "Settings/SettingsLabel.h"
#include "Settings/SettingsPageContainer.h"
#include "Settings/SettingsRow.h"
#include "UI/ToggleSwitch.h"
#include "UI/OnePalette.h"
#include "UI/Spinner.h"
#include "UI/SymbolIcon.h"
#include "UI/UiFonts.h"

#include <QDir>
#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QPainter>
#include <QSignalBlocker>
#include <QVBoxLayout>

namespace {

constexpr qreal kDimmedOpacity = 0.5;

// A label on one line that shortens its text in the middle rather than widening its row:
// folder paths keep their start and their last component.
class ElidingLabel : public SettingsLabel {
public:
    using SettingsLabel::SettingsLabel;
    QSize minimumSizeHint() const override { return {0, SettingsLabel::minimumSizeHint().height()}; }
    QSize sizeHint() const override { return {0, SettingsLabel::sizeHint().height()}; }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setPen(palette().color(QPalette::WindowText));
        painter.setFont(font());
        const QString shown = fontMetrics().elidedText(text(), Qt::ElideMiddle, width());
        painter.drawText(rect(), Qt::AlignLeft | Qt::AlignVCenter, shown);
    }
};

// A symbol in a colour that can change.
class TintedSymbol : public QWidget {
public:
    TintedSymbol(int side, QWidget* parent) : QWidget(parent) { setFixedSize(side, side); }
    void set(const QString& symbol, const QColor& color)
    {
        m_symbol = symbol;
        m_color = color;
        update();
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        SymbolIcon::paint(painter, rect(), m_symbol, m_color);
    }

private:
    QString m_symbol;
    QColor m_color;
};

// The disclosure header of the manual-add list: a chevron and the label, inside a padding that
// keeps the keyboard's ring off them.
class DisclosureButton : public QAbstractButton {
public:
    static constexpr int kPadX = 6;
    static constexpr int kPadY = 3;

    explicit DisclosureButton(const QString& text, QWidget* parent) : QAbstractButton(parent)
    {
        setText(text);
        setAccessibleName(text);
        setCheckable(true);
        setCursor(Qt::PointingHandCursor);
        setFont(UiFonts::sans(11, QFont::Medium));
        KeyboardFocus::addRing(this, 6);
    }
    QSize sizeHint() const override
    {
        return {2 * kPadX + 18 + fontMetrics().horizontalAdvance(text()), 2 * kPadY + fontMetrics().height() + 4};
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const QColor color = AppearanceColors::resolve(OnePalette::text());
        const QString chevron = isChecked() ? QStringLiteral("chevron.down") : QStringLiteral("chevron.right");
        SymbolIcon::paint(painter, QRectF(kPadX, (height() - 10) / 2.0, 10, 10), chevron,
                          AppearanceColors::resolve(OnePalette::muted()));
        painter.setPen(color);
        painter.setFont(font());
        painter.drawText(QRectF(kPadX + 18, 0, width() - kPadX - 18, height()), Qt::AlignLeft | Qt::AlignVCenter, text());
    }
};

// Dims a row that follows the master switch; the effect is off at full opacity.
void setDimmed(QWidget* widget, bool dimmed)
{
    auto* effect = qobject_cast<QGraphicsOpacityEffect*>(widget->graphicsEffect());
    if (!effect) {
        effect = new QGraphicsOpacityEffect(widget);
        widget->setGraphicsEffect(effect);
    }
    effect->setOpacity(dimmed ? kDimmedOpacity : 1.0);
    effect->setEnabled(dimmed);
}

QHBoxLayout* rowLayout(QWidget* row, int vertical)
{
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(16, vertical, 16, vertical);
    layout->setSpacing(12);
    return layout;
}

} // namespace

// ---- Symbol button -----------------------------------------------------------------------------

SettingsSymbolButton::SettingsSymbolButton(const QString& symbol, QWidget* parent) : QAbstractButton(parent), m_symbol(symbol)
{
    setFixedSize(sizeHint());
    setCursor(Qt::PointingHandCursor);
    KeyboardFocus::addRing(this, 6);
}

void SettingsSymbolButton::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    if (isDown())
        painter.setOpacity(0.6);
    SymbolIcon::paint(painter, QRectF(4, 4, 14, 14), m_symbol, AppearanceColors::resolve(OnePalette::muted()));
}

// ---- Agent row ---------------------------------------------------------------------------------

AgentProviderRow::AgentProviderRow(AgentLogProvider provider, QWidget* parent) : QWidget(parent), m_provider(provider)
{
    auto* row = rowLayout(this, 11);
    const QColor tint = OnePalette::agentTint(int(provider.value()));
    row->addWidget(new SettingsBadge(provider.symbol(), tint, 34, 9, 14, this));

    auto* texts = new QVBoxLayout;
    texts->setSpacing(2);
    auto* titleLine = new QHBoxLayout;
    titleLine->setSpacing(6);
    // Product names are shown as they are; only the catalogue translates Qwen Office's.
    titleLine->addWidget(new SettingsLabel(provider.title(), UiFonts::sans(12, QFont::DemiBold), OnePalette::text(), this));
    m_state = new SettingsLabel(QString(), UiFonts::sans(8, QFont::Bold), OnePalette::coralText(), this);
    titleLine->addWidget(m_state);
    titleLine->addStretch(1);
    texts->addLayout(titleLine);
    m_folder = new ElidingLabel(QString(), UiFonts::mono(9), OnePalette::muted(), this);
    m_folder->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    texts->addWidget(m_folder);
    row->addLayout(texts, 1);

    m_remove = new SettingsSymbolButton(QStringLiteral("trash"), this);
    row->addWidget(m_remove, 0, Qt::AlignVCenter);
    m_connect = new ActionButton(QString(), QString(), OnePalette::blue(), false, this);
    row->addWidget(m_connect, 0, Qt::AlignVCenter);
    m_switch = new ToggleSwitch(this);
    row->addWidget(m_switch, 0, Qt::AlignVCenter);

    connect(m_remove, &QAbstractButton::clicked, this, [this] { Q_EMIT removeRequested(m_provider); });
    connect(m_connect, &QAbstractButton::clicked, this, [this] { Q_EMIT connectRequested(m_provider); });
    connect(m_switch, &QAbstractButton::toggled, this, [this](bool on) { Q_EMIT switchToggled(m_provider, on); });
}

QLabel* AgentProviderRow::stateLabel() const { return m_state; }
QLabel* AgentProviderRow::folderLabel() const { return m_folder; }

void AgentProviderRow::setRow(const AgentSettingsModel::ProviderRow& row, bool switchOn, bool monitoringOn)
{
    m_model = row;
    m_state->setText(row.state);
    m_state->setColorPair(row.stateColor);
    m_folder->setText(row.folderLine);
    m_folder->setToolTip(row.folderLine);
    m_remove->setVisible(row.removeHelp.has_value());
    m_remove->setToolTip(row.removeHelp.value_or(QString()));
    m_remove->setAccessibleName(row.removeHelp.value_or(QString()));
    m_connect->setText(row.connectTitle);
    m_connect->setEnabled(row.connectEnabled);
    m_connect->updateGeometry();
    m_switch->setAccessibleName(row.switchLabel);
    {
        const QSignalBlocker blocker(m_switch);
        m_switch->setChecked(switchOn);
    }
    setEnabled(monitoringOn);
    setDimmed(this, !monitoringOn);
}

// ---- Page --------------------------------------------------------------------------------------

AgentSettingsPage::AgentSettingsPage(MonitorStore* store, QWidget* parent)
    : AgentSettingsPage(store, AgentLogAccessManager::shared(), parent)
{
}

AgentSettingsPage::AgentSettingsPage(MonitorStore* store, AgentLogAccessManager& accessManager, QWidget* parent)
    : QWidget(parent)
    , m_store(store)
    , m_accessManager(accessManager)
    // Not a child: a flow still running when the page goes keeps its coordinator (see below).
    , m_authorization(new AgentAuthorizationCoordinator(accessManager))
    , m_homeDirectory(QDir::homePath())
{
    build();
    connect(m_authorization, &AgentAuthorizationCoordinator::changed, this, &AgentSettingsPage::refresh);
    connect(&m_accessManager, &AgentLogAccessManager::accessRemoved, this, &AgentSettingsPage::refresh);
    connect(&UserDefaults::standard(), &UserDefaults::changed, this, &AgentSettingsPage::onSettingChanged);
    // The summary's badge takes its colour when set; a neutral one differs between appearances.
    connect(&AppearanceManager::shared(), &AppearanceManager::changed, this, &AgentSettingsPage::refresh);
    if (m_store) {
        connect(m_store, &MonitorStore::agentsChanged, this, &AgentSettingsPage::refresh);
        connect(m_store, &MonitorStore::detectedAgentProvidersChanged, this, &AgentSettingsPage::refresh);
        connect(m_store, &MonitorStore::isRefreshingAgentsChanged, this, &AgentSettingsPage::refresh);
        // Every tick: keeps the relative time of the status line current.
        connect(m_store, &MonitorStore::systemChanged, this, &AgentSettingsPage::updateScanStatus);
    }
    refresh();
}

AgentSettingsPage::~AgentSettingsPage()
{
    AgentAuthorizationCoordinator* coordinator = m_authorization;
    disconnect(coordinator, nullptr, this, nullptr);
    if (!coordinator->isConnecting()) {
        delete coordinator;
        return;
    }
    // The picker is open: let the flow end as usual (its end asks the store for a scan), then go.
    connect(coordinator, &AgentAuthorizationCoordinator::changed, coordinator, [coordinator] {
        if (!coordinator->isConnecting())
            coordinator->deleteLater();
    });
}

void AgentSettingsPage::build()
{
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto* page = new SettingsPageContainer(QStringLiteral("Agent 用量"),
                                           QStringLiteral("从本机数据统计 Codex、Claude Code、千问办公、WorkBuddy、OpenCode、Hermes、OpenClaw 与 Pi 的 Token 用量。"),
                                           QStringLiteral("sparkles"), OnePalette::coral(), this);
    outer->addWidget(page);

    auto* statistics = new SettingsGroup(QStringLiteral("统计"), QStringLiteral("关闭后会停止扫描日志，已保存的目录不会被移除。"));
    m_monitoringSwitch = new ToggleSwitch;
    m_monitoringSwitch->setAccessibleName(L10n::string(QStringLiteral("Agent 用量监控")));
    m_monitoringRow = new SettingsRow(QStringLiteral("chart.bar.xaxis"), OnePalette::coral(), QStringLiteral("Agent 用量监控"),
                                      AgentSettingsModel::monitoringDetail(true), m_monitoringSwitch);
    statistics->addContent(m_monitoringRow);
    page->addContent(statistics);
    connect(m_monitoringSwitch, &QAbstractButton::toggled, this,
            [](bool on) { UserDefaults::standard().setBool(SettingsKeys::tokenMonitoringEnabled, on); });

    auto* sources = new SettingsGroup(QStringLiteral("数据来源"), QStringLiteral("macOS 会要求你逐个确认首次使用的日志目录。"));
    sources->addContent(buildSummaryRow());
    m_detectedBox = new QWidget;
    m_detectedLayout = new QVBoxLayout(m_detectedBox);
    m_detectedLayout->setContentsMargins(0, 0, 0, 0);
    m_detectedLayout->setSpacing(0);
    sources->addContent(m_detectedBox);
    m_manualDivider = new SettingsDivider(16);
    sources->addContent(m_manualDivider);
    sources->addContent(buildManualList());
    m_feedbackDivider = new SettingsDivider(16);
    sources->addContent(m_feedbackDivider);
    sources->addContent(buildFeedbackLine());
    page->addContent(sources);

    for (AgentLogProvider provider : AgentLogProvider::allCases()) {
        auto* row = new AgentProviderRow(provider, m_detectedBox);
        row->hide();
        m_rows.insert(provider, row);
        auto* divider = new SettingsDivider(16, m_detectedBox);
        divider->hide();
        m_rowDividers.insert(provider, divider);
        connect(row, &AgentProviderRow::switchToggled, this, [](AgentLogProvider p, bool on) {
            UserDefaults::standard().setBool(p.monitoringSettingsKey(), on);
        });
        connect(row, &AgentProviderRow::connectRequested, this, [this, row](AgentLogProvider p) {
            // Every row's button is disabled while the flow runs: the focus waits on the row, not
            // on its switch, where the next Space would switch the agent off.
            m_connectReturn.open(row->connectButton(), row, [row] { return row->connectButton(); });
            authorize(p);
        });
        connect(row, &AgentProviderRow::removeRequested, this, &AgentSettingsPage::removeAccess);
    }

    auto* local = new SettingsGroup(QStringLiteral("本地处理"), std::nullopt);
    local->addContent(buildPrivacyRow());
    local->addContent(new SettingsDivider(16));
    m_scanStatus = new SettingsLabel(QString(), UiFonts::sans(9, QFont::Medium), OnePalette::muted());
    m_scanStatus->setContentsMargins(16, 10, 16, 10);
    m_scanStatus->setWordWrap(true);
    m_scanStatus->setObjectName(QStringLiteral("scanStatus"));
    local->addContent(m_scanStatus);
    page->addContent(local);
}

QWidget* AgentSettingsPage::buildSummaryRow()
{
    m_summaryRow = new QWidget;
    m_summaryRow->setObjectName(QStringLiteral("connectionSummary"));
    auto* row = rowLayout(m_summaryRow, 13);
    m_summaryBadge = new SettingsBadge(QStringLiteral("checkmark.circle.fill"), OnePalette::mint(), 34, 9, 14, m_summaryRow);
    row->addWidget(m_summaryBadge);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(2);
    m_summaryTitle = new SettingsLabel(QString(), UiFonts::sans(12, QFont::DemiBold), OnePalette::text(), m_summaryRow);
    m_summaryDetail = new SettingsLabel(QString(), UiFonts::sans(9), OnePalette::muted(), m_summaryRow);
    m_summaryDetail->setWordWrap(true);
    texts->addWidget(m_summaryTitle);
    texts->addWidget(m_summaryDetail);
    row->addLayout(texts, 1);

    m_summaryText = new SettingsLabel(QString(), UiFonts::sans(9), OnePalette::muted(), m_summaryRow);
    row->addWidget(m_summaryText, 0, Qt::AlignVCenter);

    m_summaryProgress = new QWidget(m_summaryRow);
    auto* progress = new QHBoxLayout(m_summaryProgress);
    progress->setContentsMargins(0, 0, 0, 0);
    progress->setSpacing(7);
    auto* spinner = new Spinner(12, m_summaryProgress);
    spinner->setColor(OnePalette::coral());
    progress->addWidget(spinner);
    m_summaryProgressText = new SettingsLabel(QString(), UiFonts::sans(10, QFont::DemiBold), OnePalette::coralText(),
                                              m_summaryProgress);
    progress->addWidget(m_summaryProgressText);
    row->addWidget(m_summaryProgress, 0, Qt::AlignVCenter);

    m_summaryButton = new ActionButton(QString(), QString(), OnePalette::coral(), true, m_summaryRow);
    row->addWidget(m_summaryButton, 0, Qt::AlignVCenter);
    connect(m_summaryButton, &QAbstractButton::clicked, this, [this] {
        // The button acts on the lists as they are now, which the redraw has just shown.
        const QList<AgentLogProvider> missing = missingProviders();
        if (missing.isEmpty())
            return;
        // The button makes way for the flow's progress. Afterwards the focus is on it again, or,
        // once nothing is left to connect, on the first agent's "更改".
        AgentProviderRow* first = m_rows.value(missing.first());
        m_connectReturn.open(m_summaryButton, m_summaryRow, [this, first]() -> QWidget* {
            return m_summaryButton->isVisibleTo(this) ? static_cast<QWidget*>(m_summaryButton) : first->connectButton();
        });
        if (missing.size() == 1)
            authorize(missing.first());
        else if (missing.size() > 1)
            authorizePendingProviders();
    });
    return m_summaryRow;
}

QWidget* AgentSettingsPage::buildManualList()
{
    m_manual = new QWidget;
    m_manual->setObjectName(QStringLiteral("manualList"));
    auto* column = new QVBoxLayout(m_manual);
    // The toggle's own padding makes up the rest of 16.
    column->setContentsMargins(16 - DisclosureButton::kPadX, 16 - DisclosureButton::kPadY, 16, 16);
    column->setSpacing(0);
    m_manualToggle = new DisclosureButton(L10n::string(QStringLiteral("手动添加 Agent")), m_manual);
    column->addWidget(m_manualToggle, 0, Qt::AlignLeft);
    m_manualContent = new QWidget(m_manual);
    m_manualLayout = new QVBoxLayout(m_manualContent);
    m_manualLayout->setContentsMargins(DisclosureButton::kPadX, 8 - DisclosureButton::kPadY, 0, 0);
    m_manualLayout->setSpacing(0);
    column->addWidget(m_manualContent);
    m_manualContent->hide();
    connect(m_manualToggle, &QAbstractButton::toggled, this, &AgentSettingsPage::setManualOpen);
    return m_manual;
}

void AgentSettingsPage::setManualOpen(bool open)
{
    m_manualContent->setVisible(open);
    m_manualToggle->update();
}

QWidget* AgentSettingsPage::buildFeedbackLine()
{
    m_feedback = new QWidget;
    m_feedback->setObjectName(QStringLiteral("feedbackLine"));
    auto* line = new QHBoxLayout(m_feedback);
    line->setContentsMargins(16, 11, 16, 11);
    line->setSpacing(6);
    auto* icon = new TintedSymbol(12, m_feedback);
    m_feedbackIcon = icon;
    line->addWidget(icon, 0, Qt::AlignTop);
    m_feedbackText = new SettingsLabel(QString(), UiFonts::sans(10, QFont::Medium), OnePalette::text(), m_feedback);
    // A long message wraps onto as many lines as it needs.
    m_feedbackText->setWordWrap(true);
    line->addWidget(m_feedbackText, 1);
    m_feedback->hide();
    return m_feedback;
}

QWidget* AgentSettingsPage::buildPrivacyRow()
{
    auto* widget = new QWidget;
    auto* row = rowLayout(widget, 13);
    row->addWidget(new SettingsBadge(QStringLiteral("lock.shield.fill"), OnePalette::mint(), 34, 9, 15, widget));
    auto* texts = new QVBoxLayout;
    texts->setSpacing(3);
    texts->addWidget(new SettingsLabel(L10n::string(QStringLiteral("日志不会离开这台 Mac")), UiFonts::sans(12, QFont::DemiBold),
                                       OnePalette::text(), widget));
    auto* detail = new SettingsLabel(L10n::string(QStringLiteral("只读取时间、usage 和额度字段，不保存消息、代码或工具输出。")),
                                     UiFonts::sans(10), OnePalette::muted(), widget);
    detail->setWordWrap(true);
    texts->addWidget(detail);
    row->addLayout(texts, 1);
    m_rescan = new ActionButton(QString(), QStringLiteral("arrow.clockwise"), OnePalette::mint(), false, widget);
    row->addWidget(m_rescan, 0, Qt::AlignVCenter);
    connect(m_rescan, &QAbstractButton::clicked, this, &AgentSettingsPage::requestScan);
    return widget;
}

QList<AgentLogProvider> AgentSettingsPage::detectedProviders() const
{
    return m_store ? m_store->detectedAgentProviders() : QList<AgentLogProvider>{};
}

QList<AgentLogProvider> AgentSettingsPage::enabledProviders() const
{
    const UserDefaults& defaults = UserDefaults::standard();
    return AgentSettingsModel::enabledProviders(
        detectedProviders(), [&defaults](AgentLogProvider p) { return AgentSettingsModel::agentEnabled(defaults, p); });
}

QList<AgentLogProvider> AgentSettingsPage::missingProviders() const
{
    return AgentSettingsModel::missingProviders(enabledProviders(),
                                                [this](AgentLogProvider p) { return m_accessManager.location(p).has_value(); });
}

QList<AgentLogProvider> AgentSettingsPage::undetectedProviders() const
{
    return AgentSettingsModel::undetectedProviders(detectedProviders());
}

QString AgentSettingsPage::scanStatus() const
{
    const AgentUsageSnapshot& agents = m_store ? m_store->agents() : AgentUsageSnapshot::empty();
    const QList<AgentLogProvider> enabled = enabledProviders();
    const AgentSourceCounts counts{int(detectedProviders().size()), int(enabled.size()),
                                   int(enabled.size() - missingProviders().size())};
    return AgentSettingsModel::scanStatus(agents, counts, QDateTime::currentDateTimeUtc());
}

QLabel* AgentSettingsPage::summaryTrailingLabel() const { return m_summaryText; }
QLabel* AgentSettingsPage::scanStatusLabel() const { return m_scanStatus; }
QLabel* AgentSettingsPage::feedbackLabel() const { return m_feedbackText; }

qreal AgentSettingsPage::opacityOf(const QWidget* row)
{
    const auto* effect = qobject_cast<const QGraphicsOpacityEffect*>(row->graphicsEffect());
    return effect && effect->isEnabled() ? effect->opacity() : 1.0;
}

QList<AgentProviderRow*> AgentSettingsPage::detectedRows() const
{
    QList<AgentProviderRow*> rows;
    for (int i = 0; i < m_detectedLayout->count(); ++i) {
        if (auto* row = qobject_cast<AgentProviderRow*>(m_detectedLayout->itemAt(i)->widget()))
            rows.append(row);
    }
    return rows;
}

QList<AgentProviderRow*> AgentSettingsPage::manualRows() const
{
    QList<AgentProviderRow*> rows;
    for (int i = 0; i < m_manualLayout->count(); ++i) {
        if (auto* row = qobject_cast<AgentProviderRow*>(m_manualLayout->itemAt(i)->widget()))
            rows.append(row);
    }
    return rows;
}

void AgentSettingsPage::arrangeRows()
{
    const QList<AgentLogProvider> detected = detectedProviders();
    if (m_arranged && detected == m_arrangedDetected)
        return;
    m_arranged = true;
    m_arrangedDetected = detected;
    // Rows move between the two lists rather than being rebuilt: one of them may be the sender of
    // the click that led here.
    while (m_detectedLayout->count() > 0)
        delete m_detectedLayout->takeAt(0);
    while (m_manualLayout->count() > 0)
        delete m_manualLayout->takeAt(0);
    for (AgentLogProvider provider : detected) {
        SettingsDivider* divider = m_rowDividers.value(provider);
        m_detectedLayout->addWidget(divider);
        divider->show();
        AgentProviderRow* row = m_rows.value(provider);
        m_detectedLayout->addWidget(row);
        row->show();
    }
    const QList<AgentLogProvider> undetected = AgentSettingsModel::undetectedProviders(detected);
    for (AgentLogProvider provider : undetected) {
        m_rowDividers.value(provider)->hide();
        AgentProviderRow* row = m_rows.value(provider);
        m_manualLayout->addWidget(row);
        row->show();
    }
    m_detectedBox->setVisible(!detected.isEmpty());
    m_manualDivider->setVisible(!undetected.isEmpty());
    m_manual->setVisible(!undetected.isEmpty());
    // A row moved into the other list keeps its place in Qt's chain: "add manually" would come
    // before the rows above it.
    KeyboardFocus::chainInReadingOrder(this);
}

void AgentSettingsPage::refresh()
{
    const UserDefaults& defaults = UserDefaults::standard();
    const bool monitoringOn = AgentSettingsModel::monitoringEnabled(defaults);
    {
        const QSignalBlocker blocker(m_monitoringSwitch);
        m_monitoringSwitch->setChecked(monitoringOn);
    }
    m_monitoringRow->setDetail(AgentSettingsModel::monitoringDetail(monitoringOn));

    arrangeRows();

    // Each row asks for its folder once per redraw; the summary reuses those answers.
    const bool connecting = m_authorization->isConnecting();
    QHash<AgentLogProvider, bool> connected;
    for (AgentLogProvider provider : AgentLogProvider::allCases()) {
        const std::optional<AgentLogLocation> location = m_accessManager.location(provider);
        connected.insert(provider, location.has_value());
        const bool enabled = AgentSettingsModel::agentEnabled(defaults, provider);
        m_rows.value(provider)->setRow(AgentSettingsModel::providerRow(provider, enabled, location, connecting, m_homeDirectory),
                                       enabled, monitoringOn);
    }

    const QList<AgentLogProvider> enabled = AgentSettingsModel::enabledProviders(
        detectedProviders(), [&defaults](AgentLogProvider p) { return AgentSettingsModel::agentEnabled(defaults, p); });
    const QList<AgentLogProvider> missing
        = AgentSettingsModel::missingProviders(enabled, [&connected](AgentLogProvider p) { return connected.value(p); });
    m_summary = AgentSettingsModel::summary(enabled, missing, connecting, m_authorization->progressText());
    m_summaryBadge->setSymbol(m_summary.badgeSymbol);
    m_summaryBadge->setTint(AppearanceColors::resolve(m_summary.tint));
    m_summaryTitle->setText(m_summary.title);
    m_summaryDetail->setText(m_summary.detail);
    using Trailing = AgentSettingsModel::SummaryTrailing;
    m_summaryText->setVisible(m_summary.trailing == Trailing::noSources || m_summary.trailing == Trailing::connected);
    m_summaryText->setText(m_summary.trailingText);
    if (m_summary.trailing == Trailing::connected) {
        m_summaryText->setFont(UiFonts::sans(10, QFont::DemiBold));
        m_summaryText->setColorPair(OnePalette::mintText());
    } else {
        m_summaryText->setFont(UiFonts::sans(9));
        m_summaryText->setColorPair(OnePalette::muted());
    }
    m_summaryProgress->setVisible(m_summary.trailing == Trailing::progress);
    m_summaryProgressText->setText(m_summary.trailing == Trailing::progress ? m_summary.trailingText : QString());
    const bool button = m_summary.trailing == Trailing::connectOne || m_summary.trailing == Trailing::connectAll;
    m_summaryButton->setVisible(button);
    if (button) {
        m_summaryButton->setText(m_summary.trailingText);
        m_summaryButton->updateGeometry();
    }
    m_summaryRow->setEnabled(monitoringOn);
    setDimmed(m_summaryRow, !monitoringOn);

    const std::optional<AgentAuthorizationFeedback>& feedback = m_authorization->feedback();
    m_feedbackDivider->setVisible(feedback.has_value());
    m_feedback->setVisible(feedback.has_value());
    if (feedback) {
        const AgentSettingsModel::FeedbackLook look = AgentSettingsModel::feedbackLook(feedback->kind);
        m_feedbackSymbol = look.symbol;
        static_cast<TintedSymbol*>(m_feedbackIcon)->set(look.symbol, look.color);
        m_feedbackText->setColorPair(look.text);
        m_feedbackText->setText(feedback->message());
    } else {
        m_feedbackSymbol.clear();
    }

    const bool scanning = m_store && m_store->isRefreshingAgents();
    m_rescan->setText(L10n::string(scanning ? QStringLiteral("扫描中") : QStringLiteral("重新扫描")));
    m_rescan->updateGeometry();
    m_rescan->setEnabled(!scanning && monitoringOn);
    updateScanStatus();
    if (!m_authorization->isConnecting())
        m_connectReturn.close();
}

void AgentSettingsPage::updateScanStatus()
{
    m_scanStatus->setText(scanStatus());
}

void AgentSettingsPage::onSettingChanged(const QString& key)
{
    if (!AgentSettingsModel::switchKeys().contains(key))
        return;
    refresh();
    requestScan();
}

void AgentSettingsPage::requestScan()
{
    if (m_store)
        m_store->refreshAgents();
}

void AgentSettingsPage::removeAccess(AgentLogProvider provider)
{
    m_accessManager.removeAccess(provider);
    m_authorization->clearFeedback();
    requestScan();
}

void AgentSettingsPage::authorize(AgentLogProvider provider)
{
    // The flow may outlive the page: only the store is reached from its end.
    m_authorization->setAskingWindow(window()->windowHandle());
    m_authorization->connect(provider, [store = m_store](bool) {
        if (store)
            store->refreshAgents();
    });
}

void AgentSettingsPage::authorizePendingProviders()
{
    m_authorization->setAskingWindow(window()->windowHandle());
    m_authorization->connectInSequence(enabledProviders(), [store = m_store](bool) {
        if (store)
            store->refreshAgents();
    });
}
