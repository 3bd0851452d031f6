#include "Dashboard/AgentUsagePage.h"

#include "AgentUsage/AgentLogAccessManager.h"
#include "Core/Clock.h"
#include "Core/L10n.h"
#include "Store/MonitorStore.h"
#include "Core/SettingsKeys.h"
#include "Core/UserDefaults.h"
#include "Dashboard/AgentLogFolderGuide.h"
#include "Dashboard/DashboardPageViews.h"
#include "SectionView/AgentUsageSummaryPanel.h"
#include "SectionView/ProviderUsageCard.h"
#include "UI/Appearance.h"
#include "UI/OnePalette.h"
#include "UI/ShadowBleed.h"
#include "UI/UiFonts.h"

#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>

#include <algorithm>

// The usage cards in as many columns of at least 320 as the width holds, sharing what is left.
class AgentCardGrid : public QWidget {
public:
    explicit AgentCardGrid(QWidget* parent) : QWidget(parent)
    {
        QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
        policy.setHeightForWidth(true);
        setSizePolicy(policy);
    }

    void setCards(QList<QWidget*> cards)
    {
        m_cards = std::move(cards);
        for (QWidget* card : std::as_const(m_cards)) {
            card->setParent(this);
            card->show();
        }
        updateGeometry();
        arrange();
    }

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override { return arrangedHeight(width, nullptr); }
    QSize sizeHint() const override
    {
        const int width = AgentUsagePageModel::minimumCardWidth;
        return QSize(width, heightForWidth(width));
    }
    QSize minimumSizeHint() const override { return QSize(AgentUsagePageModel::minimumCardWidth, 0); }

protected:
    void resizeEvent(QResizeEvent*) override { arrange(); }

private:
    void arrange() { arrangedHeight(width(), this); }

    // The height the cards take at `width`; places them when `place` is set.
    int arrangedHeight(int width, AgentCardGrid* place) const
    {
        const int columns = AgentUsagePageModel::columnCount(width);
        const int columnWidth = AgentUsagePageModel::columnWidth(width);
        const int spacing = AgentUsagePageModel::cardSpacing;
        int top = 0;
        for (int first = 0; first < m_cards.size(); first += columns) {
            const int last = std::min<int>(int(m_cards.size()), first + columns);
            int rowHeight = 0;
            for (int i = first; i < last; ++i) {
                QWidget* card = m_cards.at(i);
                const int height = card->hasHeightForWidth() ? card->heightForWidth(columnWidth) : card->sizeHint().height();
                rowHeight = std::max(rowHeight, height);
            }
            if (place) {
                for (int i = first; i < last; ++i)
                    m_cards.at(i)->setGeometry((i - first) * (columnWidth + spacing), top, columnWidth, rowHeight);
            }
            top += rowHeight + spacing;
        }
        return m_cards.isEmpty() ? 0 : top - spacing;
    }

    QList<QWidget*> m_cards;
};

namespace {

// The muted note shown while the snapshot lists no agent.
class EmptyStateCard : public QWidget {
public:
    explicit EmptyStateCard(QWidget* parent) : QWidget(parent)
    {
        setObjectName(QStringLiteral("agentEmptyState"));
        auto* layout = new QVBoxLayout(this);
        layout->setContentsMargins(18, 18, 18, 18);
        m_text = new QLabel(this);
        m_text->setTextFormat(Qt::PlainText);
        m_text->setFont(UiFonts::sans(11));
        m_text->setWordWrap(true);
        m_text->setAlignment(Qt::AlignCenter);
        layout->addWidget(m_text);
    }

    QLabel* text() const { return m_text; }

protected:
    void paintEvent(QPaintEvent*) override
    {
        paintCardFill(this, 16);
    }

private:
    QLabel* m_text = nullptr;
};

QWidget* makeSection(QWidget* parent, QVBoxLayout** layout)
{
    auto* section = new QWidget(parent);
    *layout = new QVBoxLayout(section);
    (*layout)->setContentsMargins(0, 0, 0, 0);
    (*layout)->setSpacing(11);
    return section;
}

// Swaps a section's heading for a new one.
QWidget* replaceHeading(QWidget* section, QWidget* old, const QString& title, const QString& subtitle)
{
    auto* heading = new SectionHeading(title, subtitle, section);
    auto* layout = static_cast<QVBoxLayout*>(section->layout());
    if (old) {
        delete layout->replaceWidget(old, heading);
        old->hide();
        old->deleteLater();
    } else {
        layout->insertWidget(0, heading);
    }
    return heading;
}

} // namespace

AgentUsagePage::AgentUsagePage(MonitorStore& store, QWidget* parent) : AgentUsagePage(store, {}, parent) {}

AgentUsagePage::AgentUsagePage(MonitorStore& store, AgentUsagePageContext context, QWidget* parent)
    : DashboardScrollPage(L10n::string(QStringLiteral("Agent 用量")),
                          L10n::string(QStringLiteral("自动检测本机 Agent，统计已连接的用量")), new QWidget, parent)
    , m_store(store)
    , m_defaults(context.defaults ? *context.defaults : UserDefaults::standard())
    , m_accessManager(context.accessManager ? *context.accessManager : AgentLogAccessManager::shared())
    , m_clock(context.clock ? *context.clock : Clock::system())
    , m_homeDirectory(context.homeDirectory.isEmpty() ? AgentLogProvider::userHomeDirectory() : context.homeDirectory)
    , m_authorization(std::make_shared<AgentAuthorizationCoordinator>(m_accessManager))
{
    setObjectName(QStringLiteral("agentUsagePage"));
    QWidget* blocks = content();
    m_blocks = new QVBoxLayout(blocks);
    m_blocks->setContentsMargins(0, 0, 0, 0);
    m_blocks->setSpacing(24);

    m_summary = new AgentUsageSummaryPanel(m_clock, blocks);
    ShadowBleed::addWidget(m_blocks, m_summary, AgentUsageSummaryPanel::shadowBleed());
    connect(m_summary, &AgentUsageSummaryPanel::rangeChosen, this, [this](AgentUsageRange range) {
        m_defaults.setString(SettingsKeys::agentUsageRange, AgentUsageRanges::rawValue(range));
    });

    QVBoxLayout* cardsLayout = nullptr;
    m_cardsSection = makeSection(blocks, &cardsLayout);
    m_cardsSection->setObjectName(QStringLiteral("agentCardsSection"));
    m_grid = new AgentCardGrid(m_cardsSection);
    cardsLayout->addWidget(m_grid);
    m_blocks->addWidget(m_cardsSection);

    QVBoxLayout* connectionLayout = nullptr;
    m_connectionSection = makeSection(blocks, &connectionLayout);
    m_guide = new AgentLogFolderGuide(
        AgentLogFolderGuide::Actions{
            .authorize = [this](AgentLogProvider provider, bool enabling) { authorize(provider, enabling); },
            .connectOne = [this](AgentLogProvider provider) { authorize(provider, false); },
            .connectPending = [this] { authorizePendingProviders(); },
        },
        m_connectionSection);
    connectionLayout->addWidget(m_guide);
    auto* empty = new EmptyStateCard(m_connectionSection);
    m_emptyCard = empty;
    m_emptyText = empty->text();
    connectionLayout->addWidget(m_emptyCard);
    replaceHeading(m_connectionSection, nullptr, QStringLiteral("日志连接"), QStringLiteral("选择目录后在本机统计"));
    m_blocks->addWidget(m_connectionSection);

    m_blocks->addWidget(new PrivacyBanner(blocks));

    connect(&m_store, &MonitorStore::agentsChanged, this, &AgentUsagePage::render);
    connect(&m_store, &MonitorStore::detectedAgentProvidersChanged, this, &AgentUsagePage::render);
    connect(&m_store, &MonitorStore::isRefreshingAgentsChanged, this, &AgentUsagePage::render);
    connect(m_authorization.get(), &AgentAuthorizationCoordinator::changed, this, &AgentUsagePage::render);
    connect(&m_defaults, &UserDefaults::changed, this, &AgentUsagePage::onSettingChanged);
    // The guide takes its colours when built.
    connect(&AppearanceManager::shared(), &AppearanceManager::changed, this, &AgentUsagePage::render);
    render();
}

// A flow still waiting for the user holds its own reference to the coordinator: it ends, reports
// to nobody here and asks for its scan; the coordinator goes with the flow's last callback.
AgentUsagePage::~AgentUsagePage() = default;

bool AgentUsagePage::isProviderEnabled(AgentLogProvider provider) const
{
    return AgentUsagePageModel::isProviderEnabled(m_defaults, provider);
}

AgentProviderUsage AgentUsagePage::usage(AgentLogProvider provider) const
{
    return AgentUsagePageModel::usage(m_store.agents(), provider);
}

AgentUsageRange AgentUsagePage::usageRange() const
{
    return AgentUsagePageModel::usageRange(m_defaults);
}

std::optional<AgentLogLocation> AgentUsagePage::location(AgentLogProvider provider) const
{
    return m_accessManager.location(provider);
}

AgentProviderSets AgentUsagePage::providerSets() const
{
    return AgentProviderSets::make(
        m_store.detectedAgentProviders(), [this](AgentLogProvider provider) { return isProviderEnabled(provider); },
        [this](AgentLogProvider provider) { return location(provider).has_value(); });
}

void AgentUsagePage::authorize(AgentLogProvider provider, bool enablingIfNeeded)
{
    if (enablingIfNeeded)
        m_defaults.setBool(provider.monitoringSettingsKey(), true);
    // The completion owns what it needs, not the page: the user may leave the page while the
    // folder chooser is open.
    std::shared_ptr<AgentAuthorizationCoordinator> coordinator = m_authorization;
    QPointer<MonitorStore> store(&m_store);
    m_authorization->setAskingWindow(window()->windowHandle());
    m_authorization->connect(provider, [coordinator, store](bool) {
        if (store)
            store->refreshAgents();
    });
}

void AgentUsagePage::authorizePendingProviders()
{
    std::shared_ptr<AgentAuthorizationCoordinator> coordinator = m_authorization;
    QPointer<MonitorStore> store(&m_store);
    m_authorization->setAskingWindow(window()->windowHandle());
    m_authorization->connectInSequence(enabledProviders(), [coordinator, store](bool) {
        if (store)
            store->refreshAgents();
    });
}

QWidget* AgentUsagePage::cardsSection() const
{
    return m_cardsSection->isHidden() ? nullptr : m_cardsSection;
}

QList<ProviderUsageCard*> AgentUsagePage::cards() const
{
    return m_cards;
}

std::optional<QString> AgentUsagePage::emptyStateText() const
{
    if (m_emptyCard->isHidden())
        return std::nullopt;
    return m_emptyText->text();
}

void AgentUsagePage::onSettingChanged(const QString& key)
{
    if (key == SettingsKeys::agentUsageRange) {
        render();
        return;
    }
    for (const AgentLogProvider provider : AgentLogProvider::allCases()) {
        if (key == provider.monitoringSettingsKey()) {
            render();
            return;
        }
    }
}

void AgentUsagePage::render()
{
    const AgentUsageSnapshot& agents = m_store.agents();
    const QList<AgentLogProvider>& detected = m_store.detectedAgentProviders();
    const AgentUsageRange range = usageRange();

    // One folder lookup per agent and render; the sets and the rows read the same answers.
    QHash<AgentLogProvider, std::optional<AgentLogLocation>> locations;
    for (const AgentLogProvider provider : AgentLogProvider::allCases())
        locations.insert(provider, location(provider));
    const auto isEnabled = [this](AgentLogProvider provider) { return isProviderEnabled(provider); };
    const auto locationOf = [&locations](AgentLogProvider provider) { return locations.value(provider); };
    const AgentProviderSets sets = AgentProviderSets::make(
        detected, isEnabled, [&locations](AgentLogProvider provider) { return locations.value(provider).has_value(); });

    m_summary->setData(agents, range, m_store.isRefreshingAgents());

    m_cardsSection->setVisible(!detected.isEmpty());
    if (!detected.isEmpty()) {
        const QString subtitle = AgentUsagePageModel::cardsSubtitle(range);
        if (subtitle != m_cardsSubtitle) {
            m_cardsSubtitle = subtitle;
            m_cardsHeading = replaceHeading(m_cardsSection, m_cardsHeading, QStringLiteral("来源拆分"), subtitle);
        }
        if (detected != m_cardProviders) {
            for (ProviderUsageCard* card : std::as_const(m_cards)) {
                card->hide();
                card->deleteLater();
            }
            m_cards.clear();
            QList<QWidget*> widgets;
            for (const AgentLogProvider provider : detected) {
                auto* card = new ProviderUsageCard(m_clock);
                card->setObjectName(QStringLiteral("providerCard-") + provider.id());
                m_cards.append(card);
                widgets.append(card);
            }
            m_cardProviders = detected;
            m_grid->setCards(widgets);
        }
        for (int i = 0; i < m_cards.size(); ++i) {
            const AgentLogProvider provider = m_cardProviders.at(i);
            m_cards.at(i)->setData(AgentUsagePageModel::usage(agents, provider), range, isProviderEnabled(provider),
                                   locations.value(provider).has_value());
        }
        m_grid->updateGeometry();
    }

    AgentLogFolderGuideModel::Inputs inputs{.sets = sets};
    inputs.isEnabled = isEnabled;
    inputs.location = locationOf;
    inputs.isConnecting = m_authorization->isConnecting();
    inputs.progressText = m_authorization->progressText();
    inputs.feedback = m_authorization->feedback();
    const std::optional<QString> empty = AgentUsagePageModel::emptyStateText(agents, sets);
    // While the card under the guide speaks for the scan, the footer does not repeat it.
    if (!empty)
        inputs.scanMessage = agents.scanMessage();
    inputs.homeDirectory = m_homeDirectory;
    m_guide->setModel(AgentLogFolderGuideModel::make(inputs), m_authorization->revision());

    m_emptyCard->setVisible(empty.has_value());
    if (empty) {
        m_emptyText->setText(*empty);
        QPalette palette = m_emptyText->palette();
        palette.setColor(QPalette::WindowText, OnePalette::muted().resolve(AppearanceManager::shared().current()));
        m_emptyText->setPalette(palette);
    }
}
