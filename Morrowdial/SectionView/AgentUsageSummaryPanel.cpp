#include "SectionView/AgentUsageSummaryPanel.h"

#include "Core/L10n.h"
#include "SectionView/AgentCards.h"
#include "SectionView/AgentUsageTrendChart.h"
#include "SectionView/CardPrimitives.h"
#include "UI/Appearance.h"
#include "UI/CardSurface.h"
#include "UI/ControlText.h"
#include "UI/CrossFade.h"
#include "UI/EasedValue.h"
#include "UI/OnePalette.h"
#include "UI/PaletteLabel.h"
#include "UI/ShadowBleed.h"
#include "UI/Spinner.h"
#include "UI/SymbolTextLabel.h"
#include "UI/UiFonts.h"
#include "UI/ButtonStyles.h"

#include <QButtonGroup>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

QColor primary(Appearance appearance, qreal opacity)
{
    QColor color = appearance == Appearance::Dark ? QColor(Qt::white) : QColor(Qt::black);
    color.setAlphaF(opacity);
    return color;
}

CardSurfaceStyle surfaceStyle(Appearance appearance)
{
    CardSurfaceStyle style;
    style.radius = 22;
    style.fill = OnePalette::card().resolve(appearance);
    style.border = primary(appearance, 0.055);
    style.borderWidth = 0.5;
    style.shadow = QColor(0, 0, 0, int(255 * 0.045));
    style.shadowBlur = 14;
    style.shadowOffsetY = 6;
    return style;
}

QLabel* plainLabel(const QFont& font, QWidget* parent)
{
    auto* label = new QLabel(parent);
    label->setTextFormat(Qt::PlainText);
    label->setFont(font);
    return label;
}

QFrame* divider(Qt::Orientation orientation, QWidget* parent)
{
    auto* line = new QFrame(parent);
    line->setFrameShape(orientation == Qt::Horizontal ? QFrame::HLine : QFrame::VLine);
    line->setFrameShadow(QFrame::Plain);
    line->setObjectName(QStringLiteral("divider"));
    return line;
}

// Hairline dividers in the primary colour, faint in both appearances.
void colorDividers(QWidget* root, Appearance appearance)
{
    for (QFrame* frame : root->findChildren<QFrame*>(QStringLiteral("divider"))) {
        QPalette palette = frame->palette();
        palette.setColor(QPalette::WindowText, primary(appearance, 0.12));
        frame->setPalette(palette);
    }
}

} // namespace

AgentUsageSummaryPanel::AgentUsageSummaryPanel(const Clock& clock, QWidget* parent)
    : QWidget(parent)
    , m_clock(clock)
    , m_agents(AgentUsageSnapshot::empty())
{
    build();
    connect(&AppearanceManager::shared(), &AppearanceManager::changed, this, &AgentUsageSummaryPanel::applyAppearance);
    applyAppearance();
    render();
}

void AgentUsageSummaryPanel::buildTotals()
{
    Totals& totals = m_totals;
    totals.container = new QWidget(this);
    // The panel picks the arrangement that fits; neither may widen the panel.
    totals.container->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    totals.block = new QWidget(totals.container);
    totals.block->setMinimumWidth(170);
    auto* blockColumn = new QVBoxLayout(totals.block);
    blockColumn->setContentsMargins(0, 0, 0, 0);
    blockColumn->setSpacing(3);
    totals.rangeLine = plainLabel(UiFonts::sans(10, QFont::Medium), totals.block);
    totals.total = plainLabel(UiFonts::figures(34, QFont::Bold), totals.block);
    totals.sessions = plainLabel(UiFonts::sans(9), totals.block);
    blockColumn->addWidget(totals.rangeLine);
    blockColumn->addWidget(totals.total);
    blockColumn->addWidget(totals.sessions);
    m_mutedLabels << totals.rangeLine << totals.sessions;
    totals.line = divider(Qt::Vertical, totals.container);
    totals.line->setFixedHeight(58);
    for (int i = 0; i < 4; ++i) {
        auto* cell = new LabelValueColumn(13, 0.75, 3, totals.container);
        cell->setFixedWidth(88);
        totals.cells.append(cell);
    }
}

void AgentUsageSummaryPanel::buildQuota()
{
    Quota& quota = m_quota;
    quota.container = new QWidget(this);
    quota.container->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    quota.label = new SymbolTextLabel(quota.container);
    quota.label->setSymbol(QStringLiteral("gauge.with.dots.needle.50percent"));
    quota.label->setText(L10n::string(QStringLiteral("Codex 额度")));
    quota.label->setBaseFont(UiFonts::sans(10, QFont::DemiBold));
    quota.label->setMinimumWidth(96);
    for (int i = 0; i < 2; ++i) {
        auto* row = new LimitRow(quota.container);
        row->setMinimumWidth(210);
        quota.rows.append(row);
    }
}

void AgentUsageSummaryPanel::arrangeTotals(bool wide, int columns)
{
    Totals& totals = m_totals;
    const int arrangement = wide ? 0 : columns;
    if (arrangement == totals.arrangement)
        return;
    totals.arrangement = arrangement;
    // Deleting a layout leaves its widgets where they are: children of the container.
    delete totals.container->layout();
    totals.line->setVisible(wide);
    if (wide) {
        auto* row = new QHBoxLayout(totals.container);
        row->setContentsMargins(0, 0, 0, 0);
        row->setSpacing(18);
        row->addWidget(totals.block);
        row->addWidget(totals.line);
        for (LabelValueColumn* cell : totals.cells)
            row->addWidget(cell);
        row->addStretch(1);
    } else {
        auto* column = new QVBoxLayout(totals.container);
        column->setContentsMargins(0, 0, 0, 0);
        column->setSpacing(14);
        column->addWidget(totals.block);
        auto* grid = new QGridLayout;
        grid->setHorizontalSpacing(10);
        grid->setVerticalSpacing(10);
        for (int i = 0; i < totals.cells.size(); ++i)
            grid->addWidget(totals.cells[i], i / columns, i % columns, Qt::AlignLeft | Qt::AlignTop);
        column->addLayout(grid);
    }
    // The card's layout must not keep the old arrangement's height until the next event turn.
    totals.container->updateGeometry();
}

void AgentUsageSummaryPanel::arrangeQuota(bool wide)
{
    Quota& quota = m_quota;
    if (quota.wide == wide)
        return;
    quota.wide = wide;
    delete quota.container->layout();
    if (wide) {
        auto* row = new QHBoxLayout(quota.container);
        row->setContentsMargins(0, 0, 0, 0);
        row->setSpacing(24);
        row->addWidget(quota.label, 0, Qt::AlignTop);
        for (LimitRow* limit : quota.rows)
            row->addWidget(limit, 1);
    } else {
        auto* column = new QVBoxLayout(quota.container);
        column->setContentsMargins(0, 0, 0, 0);
        column->setSpacing(12);
        column->addWidget(quota.label);
        for (LimitRow* limit : quota.rows)
            column->addWidget(limit);
    }
    quota.container->updateGeometry();
}

void AgentUsageSummaryPanel::build()
{
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(shadowBleed() + QMargins(20, 20, 20, 20));
    column->setSpacing(16);

    auto* header = new QHBoxLayout;
    header->setSpacing(12);
    auto* picker = new QWidget(this);
    picker->setObjectName(QStringLiteral("rangePicker"));
    picker->setMaximumWidth(320);
    picker->setAccessibleName(L10n::string(QStringLiteral("时间范围")));
    auto* segments = new QHBoxLayout(picker);
    segments->setContentsMargins(0, 0, 0, 0);
    segments->setSpacing(0);
    m_rangeGroup = new QButtonGroup(this);
    m_rangeGroup->setExclusive(true);
    for (AgentUsageRange range : AgentUsageRanges::allCases) {
        auto* button = new QToolButton(picker);
        button->setCheckable(true);
        button->setText(ControlText::literal(AgentUsageRanges::title(range)));
        button->setToolButtonStyle(Qt::ToolButtonTextOnly);
        button->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        button->setFont(UiFonts::sans(11));
        button->setCursor(Qt::PointingHandCursor);
        m_rangeGroup->addButton(button, int(range));
        m_rangeButtons.append(button);
        segments->addWidget(button);
    }
    connect(m_rangeGroup, &QButtonGroup::idClicked, this, [this](int id) {
        const auto range = static_cast<AgentUsageRange>(id);
        if (range == m_range)
            return;
        setData(m_agents, range, m_isRefreshing);
        Q_EMIT rangeChosen(range);
    });
    ButtonStyles::segments(picker);
    header->addWidget(picker, 1);
    header->addStretch(0);
    m_spinner = new Spinner(14, this);
    m_updated = plainLabel(UiFonts::sans(9), this);
    m_mutedLabels << m_updated;
    header->addWidget(m_spinner);
    header->addWidget(m_updated);
    column->addLayout(header);

    buildTotals();
    column->addWidget(m_totals.container);

    column->addWidget(divider(Qt::Horizontal, this));

    auto* trend = new QVBoxLayout;
    trend->setSpacing(10);
    auto* heading = new QHBoxLayout;
    m_trendTitle = plainLabel(UiFonts::sans(12, QFont::DemiBold), this);
    m_trendTitle->setText(L10n::string(QStringLiteral("用量趋势")));
    m_granularity = plainLabel(UiFonts::sans(9), this);
    m_peak = plainLabel(UiFonts::mono(9), this);
    m_mutedLabels << m_granularity << m_peak;
    heading->addWidget(m_trendTitle, 0, Qt::AlignBottom);
    heading->addWidget(m_granularity, 0, Qt::AlignBottom);
    heading->addStretch(1);
    heading->addWidget(m_peak, 0, Qt::AlignBottom);
    trend->addLayout(heading);
    m_chart = new AgentUsageTrendChart(this);
    m_chart->setFixedHeight(132);
    trend->addWidget(m_chart);
    column->addLayout(trend);

    m_quotaDivider = divider(Qt::Horizontal, this);
    column->addWidget(m_quotaDivider);
    buildQuota();
    column->addWidget(m_quota.container);

    m_rangeFade = new CrossFade(this, 200);
}

void AgentUsageSummaryPanel::setData(const AgentUsageSnapshot& agents, AgentUsageRange range, bool isRefreshing)
{
    // A new range changes the whole card at once; it fades from the old look to the new one.
    const bool fade = range != m_range && EasedValue::shouldAnimate(this);
    if (fade)
        m_rangeFade->capture();
    m_agents = agents;
    m_range = range;
    m_isRefreshing = isRefreshing;
    render();
    if (fade)
        m_rangeFade->start();
}

void AgentUsageSummaryPanel::render()
{
    m_model = AgentUsageSummaryModel::make(m_agents, m_range, m_isRefreshing, m_clock.now());
    if (QAbstractButton* button = m_rangeGroup->button(int(m_range)))
        button->setChecked(true);
    m_spinner->setVisible(m_model.scanStatus == AgentUsageSummaryModel::ScanStatus::refreshing);
    m_updated->setVisible(m_model.scanStatus == AgentUsageSummaryModel::ScanStatus::updated);
    m_updated->setText(m_model.updatedText);

    m_totals.rangeLine->setText(m_model.rangeLine);
    m_totals.total->setText(m_model.total);
    m_totals.sessions->setText(m_model.sessions);
    for (int i = 0; i < m_totals.cells.size() && i < m_model.cells.size(); ++i) {
        m_totals.cells[i]->setLabel(m_model.cells[i].labelKey);
        m_totals.cells[i]->setValue(m_model.cells[i].value);
    }
    m_granularity->setText(m_model.granularity);
    m_peak->setText(m_model.peak);
    m_chart->setData(m_agents.usage(m_range), m_range);

    for (int i = 0; i < m_quota.rows.size(); ++i) {
        m_quota.rows[i]->setVisible(i < m_model.quotaRows.size());
        if (i < m_model.quotaRows.size())
            m_quota.rows[i]->setRow(m_model.quotaRows[i]);
    }
    chooseArrangements();
}

void AgentUsageSummaryPanel::chooseArrangements()
{
    const QMargins margins = layout()->contentsMargins();
    const int available = width() - margins.left() - margins.right();
    arrangeTotals(available >= AgentUsageSummaryModel::wideTotalsWidth(), AgentUsageSummaryModel::narrowColumns(available));

    const bool quota = !m_model.quotaRows.isEmpty();
    m_quotaDivider->setVisible(quota);
    m_quota.container->setVisible(quota);
    arrangeQuota(available >= AgentUsageSummaryModel::wideQuotaWidth(m_model.quotaRows.size()));
}

void AgentUsageSummaryPanel::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    chooseArrangements();
}

QMargins AgentUsageSummaryPanel::shadowBleed()
{
    return ShadowBleed::of(surfaceStyle(Appearance::Light));
}

QRectF AgentUsageSummaryPanel::surfaceRect() const
{
    return QRectF(rect().marginsRemoved(shadowBleed()));
}

void AgentUsageSummaryPanel::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    CardSurface::paint(painter, surfaceRect(), surfaceStyle(AppearanceManager::shared().current()));
}

void AgentUsageSummaryPanel::applyAppearance()
{
    const Appearance appearance = AppearanceManager::shared().current();
    const QColor muted = OnePalette::muted().resolve(appearance);
    const QColor text = OnePalette::text().resolve(appearance);
    for (QLabel* label : m_mutedLabels)
        setTextColor(label, muted);
    setTextColor(m_trendTitle, text);
    setTextColor(m_totals.total, OnePalette::lavender());
    m_quota.label->setColor(muted);
    m_spinner->setColor(muted);
    colorDividers(this, appearance);
    update();
}

bool AgentUsageSummaryPanel::showsWideTotals() const
{
    return m_totals.arrangement == 0;
}

bool AgentUsageSummaryPanel::showsQuota() const
{
    return !m_quotaDivider->isHidden();
}

bool AgentUsageSummaryPanel::showsWideQuota() const
{
    return !m_quota.container->isHidden() && m_quota.wide.value_or(false);
}

bool AgentUsageSummaryPanel::showsSpinner() const
{
    return !m_spinner->isHidden();
}

QString AgentUsageSummaryPanel::updatedText() const
{
    return m_updated->isHidden() ? QString() : m_updated->text();
}

QToolButton* AgentUsageSummaryPanel::rangeButton(AgentUsageRange range) const
{
    return m_rangeButtons.value(int(range));
}
