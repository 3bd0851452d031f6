#include "Settings/MenuBarMetricChips.h"

#include "Core/L10n.h"
#include "Core/MenuBarMetrics.h"
#include "Core/SettingsKeys.h"
#include "Core/UserDefaults.h"
#include "UI/AppearanceColors.h"
#include "UI/RowButton.h"
#include "UI/SymbolIcon.h"
#include "UI/UiFonts.h"

#include <QHBoxLayout>
#include <algorithm>
#include <QPainter>
#include <QPainterPath>

namespace {

// The chip is a capsule 23 high; around it lies room for the focus ring, which on the tint of a
// chip that is on would not show.
constexpr int kCapsuleHeight = 23;
constexpr int kRingMargin = 3;

// A keyboard row laid out across, like the dashboard's rows; the stored list marks it.
class MetricChip : public RowButton {
public:
    MetricChip(MonitorComponentKind kind, MenuBarMetricChips* owner) : RowButton(owner), m_kind(kind), m_owner(owner)
    {
        setCheckable(true);
        setFocusRingRadius(kCapsuleHeight / 2.0 + kRingMargin);
        setCursor(Qt::PointingHandCursor);
        setFont(UiFonts::sans(10, QFont::Medium));
        setText(menuBarTitle(kind));
        setAccessibleName(menuBarTitle(kind));
        setFixedHeight(kCapsuleHeight + 2 * kRingMargin);
    }

    bool on() const { return MenuBarMetricChips::isOn(m_owner->selection(), m_kind); }

    QSize sizeHint() const override
    {
        return {9 + 10 + 4 + QFontMetrics(font()).horizontalAdvance(text()) + 9 + 2 * kRingMargin,
                kCapsuleHeight + 2 * kRingMargin};
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        const bool chipOn = on();
        setAccessibleDescription(L10n::string(chipOn ? QStringLiteral("已开启") : QStringLiteral("已关闭")));
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const QRectF chip = QRectF(rect()).adjusted(kRingMargin, kRingMargin, -kRingMargin, -kRingMargin);
        QPainterPath capsule;
        capsule.addRoundedRect(chip, chip.height() / 2, chip.height() / 2);
        // White on the kind's own tint reads at about 3:1; an on chip is filled with the tint's label fill.
        painter.fillPath(capsule, chipOn ? OnePalette::labelFill(tint(m_kind))
                                         : AppearanceColors::resolve(AppearanceColors::primary(), 0.06));
        const QColor foreground = chipOn ? QColor(Qt::white) : AppearanceColors::resolve(OnePalette::muted());
        SymbolIcon::paint(painter, QRectF(chip.left() + 9, chip.top() + (chip.height() - 10) / 2, 10, 10), symbol(m_kind),
                          foreground);
        painter.setPen(foreground);
        painter.setFont(font());
        painter.drawText(QRectF(chip.left() + 23, chip.top(), chip.width() - 32, chip.height()), Qt::AlignVCenter | Qt::AlignLeft,
                         text());
        paintFocusRing(painter);
    }

private:
    MonitorComponentKind m_kind;
    MenuBarMetricChips* m_owner;
};

} // namespace

MenuBarMetricChips::MenuBarMetricChips(UserDefaults& defaults, QWidget* parent) : QWidget(parent), m_defaults(defaults)
{
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    // 6 between the capsules: the margins for their rings make it up.
    row->setSpacing(6 - 2 * kRingMargin);
    for (MonitorComponentKind kind : MenuBarMetrics::supported) {
        auto* chip = new MetricChip(kind, this);
        m_chips.append(chip);
        row->addWidget(chip);
        // The on state is read when the click lands, as it was drawn.
        connect(chip, &QAbstractButton::clicked, this,
                [this, kind] { m_defaults.setString(SettingsKeys::menuBarMetric, toggled(selection(), kind)); });
    }
    connect(&m_defaults, &UserDefaults::changed, this, [this](const QString& key) {
        if (key == SettingsKeys::menuBarMetric)
            refresh();
    });
    refresh();
}

QString MenuBarMetricChips::toggled(const QString& selection, MonitorComponentKind kind)
{
    QList<MonitorComponentKind> kinds = MenuBarMetrics::parse(selection);
    if (kinds.contains(kind))
        kinds.removeAll(kind);
    else
        kinds.append(kind);
    return MenuBarMetrics::encode(kinds);
}

bool MenuBarMetricChips::isOn(const QString& selection, MonitorComponentKind kind)
{
    return MenuBarMetrics::parse(selection).contains(kind);
}

QString MenuBarMetricChips::helpText(const QString& selection)
{
    return MenuBarMetrics::summary(MenuBarMetrics::parse(selection));
}

QString MenuBarMetricChips::selection() const
{
    return m_defaults.string(SettingsKeys::menuBarMetric).value_or(SettingsKeys::defaultMenuBarMetric);
}

QAbstractButton* MenuBarMetricChips::chip(MonitorComponentKind kind) const
{
    const auto index = std::find(MenuBarMetrics::supported.begin(), MenuBarMetrics::supported.end(), kind)
        - MenuBarMetrics::supported.begin();
    return index < m_chips.size() ? m_chips.at(index) : nullptr;
}

void MenuBarMetricChips::refresh()
{
    setToolTip(helpText(selection()));
    for (QAbstractButton* chip : m_chips) {
        chip->setChecked(static_cast<MetricChip*>(chip)->on());
        chip->update();
    }
}
