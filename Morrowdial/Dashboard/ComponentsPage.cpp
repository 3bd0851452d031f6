#include "Dashboard/ComponentsPage.h"

#include "Dashboard/DashboardPageViews.h"
#include "Dashboard/SurfaceSummaryCard.h"
#include "UI/AppNavigation.h"

#include "Core/DashboardLayoutStorage.h"
#include "Core/L10n.h"
#include "Core/SettingsKeys.h"
#include "Core/UserDefaults.h"
#include "UI/Appearance.h"
#include "UI/KeyboardFocus.h"
#include "UI/OnePalette.h"
#include "UI/PaletteLabel.h"
#include "UI/SymbolIcon.h"
#include "UI/UiFonts.h"

#include <QAbstractButton>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>

#include <algorithm>

namespace {

const QString kComponentsSettingsPage = QStringLiteral("components");

// The filled coral button with a symbol and a label, at the large control size.
class ProminentButton : public QAbstractButton {
public:
    ProminentButton(const QString& text, const QString& symbol, QWidget* parent)
        : QAbstractButton(parent), m_symbol(symbol)
    {
        setText(text);
        setFont(UiFonts::sans(13, QFont::Medium));
        setCursor(Qt::PointingHandCursor);
        setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
        KeyboardFocus::addRing(this, 9);
    }

    QSize sizeHint() const override
    {
        return QSize(14 + 15 + 6 + fontMetrics().horizontalAdvance(text()) + 14, 34);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        const QColor fill = OnePalette::labelFill(OnePalette::coral());
        painter.setBrush(isDown() ? fill.darker(112) : fill);
        painter.drawRoundedRect(QRectF(rect()), 9, 9);
        SymbolIcon::paint(painter, QRectF(14, height() / 2.0 - 7.5, 15, 15), m_symbol, Qt::white);
        painter.setPen(Qt::white);
        painter.setFont(font());
        painter.drawText(QRectF(14 + 15 + 6, 0, width() - 14 - 15 - 6 - 14, height()), Qt::AlignLeft | Qt::AlignVCenter, text());
    }

private:
    QString m_symbol;
};

// The card that explains the two layouts and leads to their settings.
class SettingsCard : public QWidget {
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent*) override
    {
        paintCardFill(this, 20);
    }
};

} // namespace

std::int64_t ComponentManagementPage::enabledCount(const std::optional<QByteArray>& data, ComponentPlacement placement)
{
    const DashboardLayout layout = DashboardLayoutStorage::load(data, placement);
    return std::count_if(layout.cbegin(), layout.cend(), [](const DashboardCardConfig& card) { return card.isEnabled; });
}

ComponentManagementPage::ComponentManagementPage(QWidget* parent)
    : ComponentManagementPage(UserDefaults::standard(), parent)
{
}

ComponentManagementPage::ComponentManagementPage(UserDefaults& defaults, QWidget* parent)
    : DashboardScrollPage(QStringLiteral("组件管理"), QStringLiteral("分别设置桌面仪表盘和菜单栏弹层"), new QWidget, parent)
    , m_defaults(defaults)
{
    auto* column = new QVBoxLayout(content());
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(24);

    auto* cards = new QHBoxLayout;
    cards->setSpacing(16);
    m_dashboard = new SurfaceSummaryCard(QStringLiteral("桌面仪表盘"), QStringLiteral("macwindow"), 0, OnePalette::blue(), content());
    m_menuBar = new SurfaceSummaryCard(QStringLiteral("菜单栏弹层"), QStringLiteral("menubar.rectangle"), 0, OnePalette::coral(),
                                       content());
    cards->addWidget(m_dashboard, 1);
    cards->addWidget(m_menuBar, 1);
    column->addLayout(cards);

    auto* card = new SettingsCard(content());
    auto* inner = new QVBoxLayout(card);
    inner->setContentsMargins(22, 22, 22, 22);
    inner->setSpacing(12);
    auto* heading = new QLabel(L10n::string(QStringLiteral("设置显示内容、顺序和卡片尺寸")), card);
    heading->setTextFormat(Qt::PlainText);
    heading->setFont(UiFonts::sans(18, QFont::DemiBold));
    heading->setWordWrap(true);
    auto* detail = new QLabel(L10n::string(QStringLiteral("桌面仪表盘和菜单栏弹层使用各自的组件列表。")), card);
    detail->setTextFormat(Qt::PlainText);
    detail->setFont(UiFonts::sans(11));
    detail->setWordWrap(true);
    m_settingsButton = new ProminentButton(L10n::string(QStringLiteral("打开组件设置")), QStringLiteral("slider.horizontal.3"), card);
    inner->addWidget(heading);
    inner->addWidget(detail);
    inner->addWidget(m_settingsButton, 0, Qt::AlignLeft);
    column->addWidget(card);

    const auto applyColors = [heading, detail] {
        const Appearance appearance = AppearanceManager::shared().current();
        setTextColor(heading, OnePalette::text().resolve(appearance));
        setTextColor(detail, OnePalette::muted().resolve(appearance));
    };
    applyColors();
    connect(&AppearanceManager::shared(), &AppearanceManager::changed, this, applyColors);

    connect(m_settingsButton, &QAbstractButton::clicked, this,
            [] { AppNavigation::shared().openSettingsPage(kComponentsSettingsPage); });
    connect(&defaults, &UserDefaults::changed, this, [this](const QString& key) {
        if (key == SettingsKeys::dashboardLayout || key == SettingsKeys::menuBarLayout)
            refreshCounts();
    });
    refreshCounts();
}

void ComponentManagementPage::refreshCounts()
{
    m_dashboard->setCount(enabledCount(m_defaults.data(SettingsKeys::dashboardLayout), ComponentPlacement::dashboard));
    m_menuBar->setCount(enabledCount(m_defaults.data(SettingsKeys::menuBarLayout), ComponentPlacement::menuBar));
}
