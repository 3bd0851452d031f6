#include "ScreenTimeMonitor/Page/ScreenTimeTimelineCard.h"

#include "Core/L10n.h"
#include "ScreenTimeMonitor/Page/ScreenTimeAppRanking.h"
#include "ScreenTimeMonitor/Page/ScreenTimeControlColors.h"
#include "ScreenTimeMonitor/Page/ScreenTimePageState.h"
#include "ScreenTimeMonitor/Page/ScreenTimePageText.h"
#include "ScreenTimeMonitor/Page/ScreenTimeSymbol.h"
#include "UI/ControlText.h"
#include "UI/FittedText.h"
#include "UI/OnePalette.h"
#include "UI/PaletteLabel.h"
#include "UI/UiFonts.h"
#include "UI/ButtonStyles.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

QPushButton* linkButton(const QString& text, QWidget* parent)
{
    auto* button = new QPushButton(ControlText::literal(text), parent);
    button->setFlat(true);
    button->setCursor(Qt::PointingHandCursor);
    button->setFont(UiFonts::sans(11));
    ButtonStyles::link(button);
    return button;
}

// A picker with its label shown in front, 200 wide in all.
QWidget* labelledPicker(const QString& key, ScreenTimePicker* picker, QWidget* parent)
{
    auto* box = new QWidget(parent);
    auto* row = new QHBoxLayout(box);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(6);
    auto* label = new PaletteLabel(QString(), UiFonts::sans(12), OnePalette::text(), box);
    label->setText(L10n::string(key));
    row->addWidget(label);
    picker->setParent(box);
    picker->setFont(UiFonts::sans(12));
    row->addWidget(picker, 1);
    box->setFixedWidth(200);
    return box;
}

} // namespace

ScreenTimePeriodRowButton::ScreenTimePeriodRowButton(QWidget* parent) : RowButton(parent)
{
    setCursor(Qt::PointingHandCursor);
    setFocusRingRadius(8);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 6, 0, 6);
    row->setSpacing(12);

    auto* leading = new QVBoxLayout;
    leading->setSpacing(6);
    m_title = new PaletteLabel(QString(), UiFonts::sans(12, QFont::DemiBold), OnePalette::text(), this);
    leading->addWidget(m_title);
    auto* apps = new QHBoxLayout;
    apps->setSpacing(6);
    m_icons = new ScreenTimeIconStack(20, 4, this);
    apps->addWidget(m_icons);
    m_names = new FittedLabel(this);
    m_names->setBaseFont(UiFonts::sans(10));
    m_names->setColorPair(OnePalette::muted());
    m_names->setAttribute(Qt::WA_TransparentForMouseEvents);
    apps->addWidget(m_names);
    m_more = new PaletteLabel(QString(), UiFonts::sans(10), OnePalette::muted(), this);
    apps->addWidget(m_more);
    apps->addStretch(1);
    leading->addLayout(apps);
    row->addLayout(leading, 1);

    row->addSpacerItem(new QSpacerItem(8 - row->spacing(), 0, QSizePolicy::Minimum));

    auto* trailing = new QVBoxLayout;
    trailing->setSpacing(5);
    m_duration = new PaletteLabel(QString(), UiFonts::figures(12, QFont::DemiBold), OnePalette::text(), this);
    trailing->addWidget(m_duration, 0, Qt::AlignRight);
    m_spanCount = new PaletteLabel(QString(), UiFonts::sans(10), OnePalette::muted(), this);
    trailing->addWidget(m_spanCount, 0, Qt::AlignRight);
    row->addLayout(trailing);

    // The ranking's chevron, as heavy: the outline drawn smaller thins its stroke below a pixel,
    // and the same colour then reads lighter.
    row->addWidget(new ScreenTimeSymbol(QStringLiteral("chevron.right"), ScreenTimeRankingRow::chevronSize, OnePalette::muted(), this));
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

void ScreenTimePeriodRowButton::setRow(const ScreenTimePeriodRow& row)
{
    if (row == m_row && !m_title->text().isEmpty())
        return;
    m_row = row;
    m_title->setTextIfChanged(row.title);
    m_icons->setApps(row.iconApps, row.iconInitials);
    if (m_names->text() != row.names)
        m_names->setText(row.names);
    m_more->setTextIfChanged(row.moreApps);
    m_more->setVisible(!row.moreApps.isEmpty());
    m_duration->setTextIfChanged(row.duration);
    m_spanCount->setTextIfChanged(row.spanCount);
    setAccessibleName(row.title);
    QStringList parts{row.names};
    if (!row.moreApps.isEmpty())
        parts << row.moreApps;
    parts << row.duration << row.spanCount;
    setAccessibleDescription(parts.join(QStringLiteral(" · ")));
}

QString ScreenTimePeriodRowButton::titleText() const
{
    return m_title->text();
}

QString ScreenTimePeriodRowButton::namesText() const
{
    return m_names->text();
}

QString ScreenTimePeriodRowButton::moreAppsText() const
{
    return m_more->text();
}

bool ScreenTimePeriodRowButton::moreAppsShown() const
{
    return !m_more->isHidden();
}

int ScreenTimePeriodRowButton::iconCount() const
{
    return int(m_icons->apps().size());
}

QStringList ScreenTimePeriodRowButton::iconInitials() const
{
    return m_icons->initials();
}

void ScreenTimePeriodRowButton::paintEvent(QPaintEvent*)
{
    // The label's children draw the rest; the whole padded rectangle takes the click.
    QPainter painter(this);
    paintFocusRing(painter);
}

QString ScreenTimeTimelineCard::periodTitle(ActivityInstant start, ActivityInstant end, bool weekly, const QTimeZone& zone)
{
    return screenTimePeriodTitle(start, end, weekly, zone);
}

ScreenTimeTimelineCard::ScreenTimeTimelineCard(ScreenTimePageState& state, QWidget* parent)
    : ScreenTimeCardFrame(parent), m_state(state)
{
    applyScreenTimeControlColors(this, OnePalette::card());
    connect(&AppearanceManager::shared(), &AppearanceManager::changed, this,
            [this] { applyScreenTimeControlColors(this, OnePalette::card()); });
    m_column = new QVBoxLayout(this);
    m_column->setContentsMargins(0, 0, 0, 0);
    m_column->setSpacing(14);

    m_filterRow = new QWidget(this);
    m_filterLayout = new ScreenTimeFirstFitLayout(10, 12, m_filterRow);
    m_appPicker = new ScreenTimePicker;
    m_filterLayout->addWidget(labelledPicker(QStringLiteral("应用"), m_appPicker, m_filterRow));
    m_bucketPicker = new ScreenTimePicker;
    m_filterLayout->addWidget(labelledPicker(QStringLiteral("时段"), m_bucketPicker, m_filterRow));
    m_reset = new QPushButton(ControlText::literal(L10n::string(QStringLiteral("重置筛选"))), m_filterRow);
    m_reset->setFont(UiFonts::sans(11));
    ButtonStyles::bordered(m_reset);
    m_filterLayout->addWidget(m_reset);
    m_column->addWidget(m_filterRow);

    m_empty = new PaletteLabel(QString(), UiFonts::sans(12), OnePalette::muted(), this);
    m_empty->setText(L10n::string(QStringLiteral("此筛选下暂无活动")));
    m_column->addWidget(m_empty);

    for (int i = 0; i < ScreenTimeTimelineModel::maxRows; ++i) {
        auto* row = new ScreenTimePeriodRowButton(this);
        connect(row, &QAbstractButton::clicked, this, [this, row] {
            m_state.openDetails(row->row().spans, row->row().title);
        });
        m_rows.append(row);
        m_column->addWidget(row);
        auto* divider = new ScreenTimeDivider(this);
        m_dividers.append(divider);
        m_column->addWidget(divider);
        row->hide();
        divider->hide();
    }

    m_footer = new QWidget(this);
    auto* footer = new QHBoxLayout(m_footer);
    footer->setContentsMargins(0, 0, 0, 0);
    m_footerCount = new PaletteLabel(QString(), UiFonts::sans(11), OnePalette::muted(), m_footer);
    footer->addWidget(m_footerCount);
    footer->addStretch(1);
    m_detailsButton = linkButton(QString(), m_footer);
    footer->addWidget(m_detailsButton);
    m_column->addWidget(m_footer);

    connect(m_appPicker, &QComboBox::activated, this, &ScreenTimeTimelineCard::pickApp);
    connect(m_bucketPicker, &QComboBox::activated, this, &ScreenTimeTimelineCard::pickBucket);
    connect(m_reset, &QPushButton::clicked, &m_state, &ScreenTimePageState::clearFilters);
    connect(m_detailsButton, &QPushButton::clicked, this, [this] {
        m_state.openDetails(m_model.timeline, L10n::string(QStringLiteral("活动明细")));
    });
    connect(&m_state, &ScreenTimePageState::changed, this, &ScreenTimeTimelineCard::refresh);
    connect(&m_state, &ScreenTimePageState::summaryChanged, this, &ScreenTimeTimelineCard::refresh);
    refresh();
}

void ScreenTimeTimelineCard::refresh()
{
    ScreenTimeTimelineModel next = ScreenTimeTimelineModel::make(m_state);

    if (next.detailKey != m_headingKey) {
        QWidget* heading = ScreenTimePageText::heading(QStringLiteral("活动时间线"), next.detailKey, this);
        if (m_heading)
            delete m_heading;
        m_heading = heading;
        m_headingKey = next.detailKey;
        m_column->insertWidget(0, m_heading);
    }

    QList<ScreenTimePicker::Option> apps{{L10n::string(QStringLiteral("全部应用")), QVariant()}};
    for (const ScreenTimeAppOption& option : next.appOptions)
        apps.append({option.name, option.id});
    m_appPicker->setOptions(apps, next.appIndex);
    QList<ScreenTimePicker::Option> buckets{{L10n::string(QStringLiteral("全部时段")), QVariant()}};
    for (const ScreenTimeBucketOption& option : next.bucketOptions)
        buckets.append({option.text, option.start});
    m_bucketPicker->setOptions(buckets, next.bucketIndex);
    if (m_reset->isHidden() == next.showReset) {
        m_reset->setVisible(next.showReset);
        m_filterLayout->invalidate();
    }

    m_empty->setVisible(next.showEmpty);
    for (int i = 0; i < m_rows.size(); ++i) {
        const bool shown = i < next.rows.size();
        if (shown)
            m_rows[i]->setRow(next.rows[i]);
        m_rows[i]->setVisible(shown);
        m_dividers[i]->setVisible(shown);
    }

    m_footer->setVisible(next.showFooter);
    m_footerCount->setTextIfChanged(next.footerCount);
    if (m_detailsButton->text() != next.detailsButton)
        m_detailsButton->setText(ControlText::literal(next.detailsButton));

    m_model = std::move(next);
}

void ScreenTimeTimelineCard::pickApp(int index)
{
    const QVariant value = m_appPicker->itemData(index);
    const std::optional<QString> selected = m_state.selectedApp();
    if (!value.isValid()) {
        if (selected)
            m_state.toggleApp(*selected);
        return;
    }
    const QString id = value.toString();
    if (selected != id)
        m_state.toggleApp(id);
}

void ScreenTimeTimelineCard::pickBucket(int index)
{
    const QVariant value = m_bucketPicker->itemData(index);
    const std::optional<ActivityInstant> selected = m_state.selectedBucket();
    if (!value.isValid()) {
        if (selected)
            m_state.toggleBucket(*selected);
        return;
    }
    const ActivityInstant start = value.toDouble();
    if (selected != start)
        m_state.toggleBucket(start);
}

QList<ScreenTimePeriodRowButton*> ScreenTimeTimelineCard::visibleRows() const
{
    QList<ScreenTimePeriodRowButton*> rows;
    for (ScreenTimePeriodRowButton* row : m_rows)
        if (!row->isHidden())
            rows.append(row);
    return rows;
}

bool ScreenTimeTimelineCard::emptyTextShown() const
{
    return !m_empty->isHidden();
}

bool ScreenTimeTimelineCard::footerShown() const
{
    return !m_footer->isHidden();
}

QString ScreenTimeTimelineCard::footerCountText() const
{
    return m_footerCount->text();
}
