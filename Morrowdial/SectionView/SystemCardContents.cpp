#include "SectionView/SystemCardContents.h"

#include "SectionView/CardModels.h"
#include "SectionView/CardPrimitives.h"

#include "Core/MetricFormatter.h"
#include "UI/FittedText.h"
#include "UI/OnePalette.h"
#include "UI/UiFonts.h"

#include <QFontMetricsF>
#include <QHBoxLayout>
#include <QSpacerItem>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>
#include <utility>

namespace {

QVBoxLayout* metricColumn()
{
    auto* column = new QVBoxLayout;
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(7);
    return column;
}

} // namespace

RingCardContent::RingCardContent(MonitorComponentKind kind, QWidget* parent)
    : CardContentView(parent)
    , m_kind(kind)
    , m_row(new QHBoxLayout(this))
    , m_ring(new ProgressRing(70, this))
    , m_first(new SmallMetric(this))
    , m_second(new SmallMetric(this))
    , m_sparkline(new HistorySparkline(this))
{
    m_row->setContentsMargins(0, 0, 0, 0);
    m_ring->setTint(tint(kind));
    // The ring shows the card's primary value, whose changes the card eases.
    m_ring->setAnimatesValue(true);
    QVBoxLayout* column = metricColumn();
    column->addWidget(m_first);
    column->addWidget(m_second);
    m_row->addWidget(m_ring, 0, Qt::AlignVCenter);
    m_row->addLayout(column, 1);
    m_row->addWidget(m_sparkline, 0, Qt::AlignVCenter);
    m_sparkline->setColor(tint(kind));
    m_sparkline->hide();
    showSystem(SystemSnapshot{});
    setCardSize(false, true);
}

void RingCardContent::setCardSize(bool compact, bool small)
{
    const CardMetrics metrics = cardMetrics(compact);
    m_small = small;
    m_row->setSpacing(metrics.rowSpacing);
    m_ring->setDiameter(metrics.ringDiameter);
    m_sparkline->setFixedSize(metrics.sparkline);
    updateSparkline();
}

void RingCardContent::showSystem(const SystemSnapshot& system)
{
    const CardModel::RingValues values = CardModel::ringValues(m_kind, system);
    m_ring->setValue(values.fraction);
    m_ring->setLabel(MetricFormatter::percent(values.fraction));
    m_first->set(values.firstLabel, values.firstValue);
    m_second->set(values.secondLabel, values.secondValue);
}

void RingCardContent::showHistories(const MonitorHistories& histories)
{
    if (m_kind == MonitorComponentKind::cpu)
        m_history = histories.cpu;
    else if (m_kind == MonitorComponentKind::memory)
        m_history = histories.memory;
    updateSparkline();
}

void RingCardContent::setCleanupLook(bool isCleaning, bool completed)
{
    const bool memory = m_kind == MonitorComponentKind::memory;
    m_ring->setCleaning(memory && isCleaning);
    m_ring->setCleanupCompleted(memory && completed);
}

void RingCardContent::updateSparkline()
{
    m_sparkline->setValues(m_history);
    const bool shows = CardModel::ringShowsSparkline(m_kind, m_small, m_history.size());
    if (shows != m_sparkline->isVisibleTo(this)) {
        m_sparkline->setVisible(shows);
        updateGeometry();
    }
}

BatteryCardContent::BatteryCardContent(QWidget* parent)
    : CardContentView(parent)
    , m_levelView(new QWidget(this))
    , m_column(new QVBoxLayout(m_levelView))
    , m_row(new QHBoxLayout)
    , m_ring(new ProgressRing(70, m_levelView))
    , m_time(new SmallMetric(m_levelView))
    , m_cycles(new SmallMetric(m_levelView))
    , m_state(new SmallMetric(m_levelView))
    , m_capacity(new FittedLabel(m_levelView))
    , m_placeholder(new UnavailableMetric(this))
{
    m_ring->setAnimatesValue(true);
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);
    outer->addWidget(m_levelView);
    outer->addWidget(m_placeholder);
    outer->addStretch(1);

    m_column->setContentsMargins(0, 0, 0, 0);
    m_ring->setTint(OnePalette::mint());
    QVBoxLayout* metrics = metricColumn();
    metrics->addWidget(m_time);
    metrics->addWidget(m_cycles);
    metrics->addWidget(m_state);
    m_row->setContentsMargins(0, 0, 0, 0);
    m_row->addWidget(m_ring, 0, Qt::AlignVCenter);
    m_row->addLayout(metrics, 1);
    m_column->addLayout(m_row);
    m_column->addWidget(m_capacity);
    m_capacity->setBaseFont(UiFonts::sans(9));
    m_capacity->setColorPair(OnePalette::muted());
    m_capacity->setMinimumScale(0.8);
    m_placeholder->set(QStringLiteral("无内置电池"), QStringLiteral("当前设备未检测到电池"));
    setCardSize(false, true);
    refresh();
}

void BatteryCardContent::setCardSize(bool compact, bool small)
{
    const CardMetrics metrics = cardMetrics(compact);
    m_small = small;
    m_row->setSpacing(metrics.rowSpacing);
    m_column->setSpacing(metrics.batterySpacing);
    m_ring->setDiameter(metrics.ringDiameter);
    refresh();
}

void BatteryCardContent::showSystem(const SystemSnapshot& system)
{
    m_system = system;
    refresh();
}

bool BatteryCardContent::showsPlaceholder() const
{
    return !m_system.batteryLevel.has_value();
}

void BatteryCardContent::refresh()
{
    const bool hasLevel = m_system.batteryLevel.has_value();
    const std::optional<QString> line = hasLevel ? CardModel::batteryCapacityLine(m_system, !m_small) : std::nullopt;
    // The card's height follows what shows; tell the card when that changes.
    const bool reshaped = hasLevel != m_levelView->isVisibleTo(this) || line.has_value() != m_capacity->isVisibleTo(m_levelView);
    m_levelView->setVisible(hasLevel);
    m_placeholder->setVisible(!hasLevel);
    m_capacity->setText(line.value_or(QString()));
    m_capacity->setVisible(line.has_value());
    if (reshaped)
        updateGeometry();
    if (!hasLevel)
        return;
    const double level = *m_system.batteryLevel;
    m_ring->setValue(level);
    m_ring->setLabel(MetricFormatter::percent(level));
    m_time->set(QStringLiteral("剩余"), m_system.batteryTime);
    m_cycles->set(QStringLiteral("循环"), m_system.batteryCycles);
    m_state->set(QStringLiteral("状态"), m_system.batteryState);
}

NetworkCardContent::NetworkCardContent(QWidget* parent)
    : CardContentView(parent)
    , m_speeds(new MetricPair(this))
    , m_sparkline(new HistorySparkline(this))
    , m_address(new FittedLabel(this))
{
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(10);
    column->addWidget(m_speeds);
    column->addWidget(m_sparkline);
    column->addWidget(m_address);
    column->addStretch(1);
    m_sparkline->setColor(tint(MonitorComponentKind::network));
    m_address->setBaseFont(UiFonts::mono(10));
    m_address->setColorPair(OnePalette::muted());
    showSystem(SystemSnapshot{});
    setCardSize(false, true);
}

void NetworkCardContent::setCardSize(bool compact, bool small)
{
    const bool extras = CardModel::networkShowsExtras(compact, small);
    m_sparkline->setFixedHeight(cardMetrics(compact).networkSparklineHeight);
    m_sparkline->setVisible(extras);
    m_address->setVisible(extras);
    updateGeometry();
}

void NetworkCardContent::showSystem(const SystemSnapshot& system)
{
    m_speeds->set(QStringLiteral("下载"), system.downloadSpeed, QStringLiteral("上传"), system.uploadSpeed);
    m_address->setText(system.networkIP);
}

void NetworkCardContent::showHistories(const MonitorHistories& histories)
{
    m_sparkline->setValues(histories.network);
}

FanCardContent::FanCardContent(QWidget* parent)
    : CardContentView(parent)
    , m_figure(new FittedLabel(this))
    , m_unit(new FittedLabel(this))
    , m_thermal(new MetricPair(this))
{
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(8);
    auto* row = new QHBoxLayout;
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(5);
    // Both texts stand on one baseline. Each is drawn at the foot of its box and the boxes meet
    // the row's foot; the two faces reach below their baselines by different depths, so the
    // shallower text is lifted by the difference (alignBaselines()).
    m_figure->setAlignment(Qt::AlignLeft | Qt::AlignBottom);
    m_unit->setAlignment(Qt::AlignLeft | Qt::AlignBottom);
    m_figureLift = new QSpacerItem(0, 0, QSizePolicy::Minimum, QSizePolicy::Fixed);
    m_unitLift = new QSpacerItem(0, 0, QSizePolicy::Minimum, QSizePolicy::Fixed);
    for (auto [label, lift] : {std::pair{m_figure, m_figureLift}, std::pair{m_unit, m_unitLift}}) {
        auto* stack = new QVBoxLayout;
        stack->setContentsMargins(0, 0, 0, 0);
        stack->setSpacing(0);
        stack->addStretch(1);
        stack->addWidget(label);
        stack->addSpacerItem(lift);
        row->addLayout(stack);
    }
    row->addStretch(1);
    column->addLayout(row);
    column->addWidget(m_thermal);
    column->addStretch(1);
    m_figure->setColorPair(OnePalette::text());
    m_figure->setMinimumScale(0.6);
    m_unitFont = UiFonts::sans(10, QFont::Medium);
    m_unit->setBaseFont(m_unitFont);
    // The unit is small text: the tint's text shade.
    m_unit->setColorPair(OnePalette::textShade(tint(MonitorComponentKind::fan)));
    showSystem(SystemSnapshot{});
    setCardSize(false, true);
}

void FanCardContent::setCardSize(bool compact, bool)
{
    m_figureFont = UiFonts::figures(cardMetrics(compact).fanFigureSize, QFont::Bold);
    m_figure->setBaseFont(m_figureFont);
    alignBaselines();
}

void FanCardContent::alignBaselines()
{
    const qreal figureDepth = QFontMetricsF(m_figureFont).descent();
    const qreal unitDepth = QFontMetricsF(m_unitFont).descent();
    const int lift = int(std::lround(figureDepth - unitDepth));
    m_figureLift->changeSize(0, std::max(0, -lift), QSizePolicy::Minimum, QSizePolicy::Fixed);
    m_unitLift->changeSize(0, std::max(0, lift), QSizePolicy::Minimum, QSizePolicy::Fixed);
    if (layout())
        layout()->invalidate();
}

void FanCardContent::showSystem(const SystemSnapshot& system)
{
    m_figure->setText(CardModel::fanFigure(system.fanRPM));
    m_unit->setText(CardModel::fanUnit(system.fanRPM));
    m_thermal->set(QStringLiteral("热状态"), system.thermalState, QStringLiteral("温度"),
                   CardModel::temperatureText(system.sensorTemperature));
}

CardContentView* makeSystemCardContent(MonitorComponentKind kind, QWidget* parent)
{
    switch (kind) {
    case MonitorComponentKind::cpu:
    case MonitorComponentKind::memory:
    case MonitorComponentKind::disk:
        return new RingCardContent(kind, parent);
    case MonitorComponentKind::battery:
        return new BatteryCardContent(parent);
    case MonitorComponentKind::network:
        return new NetworkCardContent(parent);
    case MonitorComponentKind::fan:
        return new FanCardContent(parent);
    default:
        return nullptr;
    }
}
