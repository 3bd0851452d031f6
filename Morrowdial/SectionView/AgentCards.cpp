#include "SectionView/AgentCards.h"

#include "Core/L10n.h"
#include "SectionView/CardPrimitives.h"
#include "UI/Appearance.h"
#include "UI/EasedValue.h"
#include "UI/FittedText.h"
#include "UI/OnePalette.h"
#include "UI/Spinner.h"
#include "UI/UiFonts.h"

#include <QFontMetricsF>
#include <QGridLayout>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

#include <cmath>

namespace {

QColor primary(Appearance appearance, qreal opacity)
{
    QColor color = appearance == Appearance::Dark ? QColor(Qt::white) : QColor(Qt::black);
    color.setAlphaF(opacity);
    return color;
}

constexpr qreal kBarHeight = 6;
constexpr qreal kRowGap = 4;

qreal headerHeight()
{
    return std::ceil(std::max(QFontMetricsF(UiFonts::sans(11, QFont::DemiBold)).height(), QFontMetricsF(UiFonts::sans(10)).height()));
}

} // namespace

LimitRow::LimitRow(QWidget* parent)
    : QWidget(parent)
    , m_fill(new EasedValue(0, 220, QEasingCurve::OutCubic, this))
{
    connect(m_fill, &EasedValue::valueChanged, this, qOverload<>(&QWidget::update));
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    connect(&AppearanceManager::shared(), &AppearanceManager::changed, this, qOverload<>(&QWidget::update));
}

void LimitRow::setRow(const LimitRowModel& row)
{
    m_row = row;
    m_fill->setTarget(row.fill, m_animatesFill && EasedValue::shouldAnimate(this));
    setAccessibleName(row.title + QLatin1Char(' ') + row.percent + (row.resetText.isEmpty() ? QString() : QLatin1Char(' ') + row.resetText));
    update();
}

QSize LimitRow::sizeHint() const
{
    return QSize(210, int(headerHeight() + kRowGap + kBarHeight));
}

QSize LimitRow::minimumSizeHint() const
{
    return QSize(80, sizeHint().height());
}

QRectF LimitRow::trackRect() const
{
    return QRectF(0, height() - kBarHeight, width(), kBarHeight);
}

QRectF LimitRow::fillRect() const
{
    const QRectF track = trackRect();
    return QRectF(track.left(), track.top(), track.width() * m_fill->value(), track.height());
}

void LimitRow::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const Appearance appearance = AppearanceManager::shared().current();
    const QColor muted = OnePalette::muted().resolve(appearance);
    const qreal rowHeight = headerHeight();

    const QFont resetFont = UiFonts::sans(9);
    const QFont percentFont = UiFonts::figures(11, QFont::DemiBold);
    qreal right = width();
    if (!m_row.resetText.isEmpty()) {
        const qreal w = QFontMetricsF(resetFont).horizontalAdvance(m_row.resetText);
        painter.setFont(resetFont);
        painter.setPen(muted);
        painter.drawText(QRectF(right - w - 1, 0, w + 1, rowHeight), Qt::AlignRight | Qt::AlignVCenter, m_row.resetText);
        right -= w + 7;
    }
    const qreal percentWidth = QFontMetricsF(percentFont).horizontalAdvance(m_row.percent);
    painter.setFont(percentFont);
    painter.setPen(OnePalette::text().resolve(appearance));
    painter.drawText(QRectF(right - percentWidth - 1, 0, percentWidth + 1, rowHeight), Qt::AlignRight | Qt::AlignVCenter, m_row.percent);
    right -= percentWidth + 8;

    const FittedText title = FittedText::fit(m_row.title, UiFonts::sans(10, QFont::Medium), std::max<qreal>(0, right), 1.0);
    painter.setFont(title.font);
    painter.setPen(muted);
    painter.drawText(QRectF(0, 0, std::max<qreal>(0, right), rowHeight), Qt::AlignLeft | Qt::AlignVCenter, title.text);

    const QRectF track = trackRect();
    QPainterPath trackPath;
    trackPath.addRoundedRect(track, kBarHeight / 2, kBarHeight / 2);
    painter.fillPath(trackPath, primary(appearance, 0.06));
    const QRectF fill = fillRect();
    if (fill.width() > 0) {
        QPainterPath fillPath;
        const qreal radius = std::min(kBarHeight / 2, fill.width() / 2);
        fillPath.addRoundedRect(fill, radius, radius);
        painter.fillPath(fillPath, OnePalette::lavender());
    }
}

AgentTokensCardContent::AgentTokensCardContent(QWidget* parent)
    : CardContentView(parent)
{
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    m_grid = new QGridLayout;
    m_grid->setContentsMargins(0, 0, 0, 0);
    column->addLayout(m_grid);

    m_figure = new FittedLabel(this);
    m_figure->setMinimumScale(0.6);
    m_label = new FittedLabel(this);
    m_label->setText(L10n::string(QStringLiteral("今日 Token")));
    m_label->setBaseFont(UiFonts::sans(10, QFont::Medium));
    // Small text: coral's text shade, which reads on the card where coral itself does not.
    m_label->setColorPair(OnePalette::coralText());
    m_label->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    m_spinner = new Spinner(16, this);
    m_spinner->hide();
    m_pair = new MetricPair(this);
    column->addWidget(m_pair);
    column->addStretch(1);

    connect(&AppearanceManager::shared(), &AppearanceManager::changed, this, &AgentTokensCardContent::applyAppearance);
    applyAppearance();
    arrange();
    showAgents(AgentUsageSnapshot::empty(), false);
}

void AgentTokensCardContent::setCardSize(bool compact, bool small)
{
    if (m_arranged && compact == m_compact && small == m_small)
        return;
    m_compact = compact;
    m_small = small;
    arrange();
}

void AgentTokensCardContent::arrange()
{
    m_arranged = true;
    for (QWidget* w : {static_cast<QWidget*>(m_figure), static_cast<QWidget*>(m_label), static_cast<QWidget*>(m_spinner)})
        m_grid->removeWidget(w);
    // The figure keeps its room before its neighbours: the label keeps its natural width.
    if (m_small) {
        m_grid->setHorizontalSpacing(6);
        m_grid->setVerticalSpacing(0);
        m_grid->addWidget(m_label, 0, 0, Qt::AlignLeft | Qt::AlignVCenter);
        m_grid->addWidget(m_spinner, 0, 2, Qt::AlignRight | Qt::AlignVCenter);
        m_grid->addWidget(m_figure, 1, 0, 1, 3);
        m_grid->setColumnStretch(0, 0);
        m_grid->setColumnStretch(1, 1);
        m_grid->setColumnStretch(2, 0);
    } else {
        m_grid->setHorizontalSpacing(6);
        m_grid->addWidget(m_figure, 0, 0, Qt::AlignBottom);
        m_grid->addWidget(m_label, 0, 1, Qt::AlignBottom);
        m_grid->addWidget(m_spinner, 0, 3, Qt::AlignRight | Qt::AlignVCenter);
        m_grid->setColumnStretch(0, 0);
        m_grid->setColumnStretch(1, 0);
        m_grid->setColumnStretch(2, 1);
        m_grid->setColumnStretch(3, 0);
    }
    static_cast<QVBoxLayout*>(layout())->setSpacing(m_small ? 8 : 9);
    m_figure->setBaseFont(UiFonts::figures(m_model.figureSize = m_compact ? 26 : 32, QFont::Bold));
    // In the large arrangement the label sits on the figure's baseline.
    const qreal descentGap = m_small ? 0 : QFontMetricsF(UiFonts::figures(m_model.figureSize, QFont::Bold)).descent()
            - QFontMetricsF(UiFonts::sans(10, QFont::Medium)).descent();
    m_label->setContentsMargins(0, 0, 0, std::max(0, int(std::lround(descentGap))));
}

void AgentTokensCardContent::showAgents(const AgentUsageSnapshot& agents, bool isRefreshing)
{
    m_model = AgentTokensCardModel::make(agents, m_compact);
    m_figure->setText(m_model.today);
    m_pair->set(QStringLiteral("本周"), m_model.week, QStringLiteral("当前会话"), m_model.currentSession);
    m_spinner->setVisible(isRefreshing);
}

bool AgentTokensCardContent::showsSpinner() const
{
    return !m_spinner->isHidden();
}

void AgentTokensCardContent::applyAppearance()
{
    m_figure->setColor(OnePalette::text().resolve(AppearanceManager::shared().current()));
    m_spinner->setColor(OnePalette::muted().resolve(AppearanceManager::shared().current()));
}

AgentLimitsCardContent::AgentLimitsCardContent(const Clock& clock, QWidget* parent)
    : CardContentView(parent)
    , m_clock(clock)
{
    m_column = new QVBoxLayout(this);
    m_column->setContentsMargins(0, 0, 0, 0);
    m_column->setSpacing(11);
    // The rows start right under the card's header; the room left over stays below them.
    m_placeholder = new UnavailableMetric(this);
    m_placeholder->set(QStringLiteral("暂无 Codex 额度"), QStringLiteral("授权日志目录并运行 Codex 后显示"));
    m_column->addWidget(m_placeholder);
    for (LimitRow*& row : m_rows) {
        row = new LimitRow(this);
        // The limits card eases its bars as the cards ease their primary value.
        row->setAnimatesFill(true);
        m_column->addWidget(row);
    }
    m_column->addStretch(1);
    showAgents(AgentUsageSnapshot::empty());
}

void AgentLimitsCardContent::setCardSize(bool compact, bool)
{
    m_column->setSpacing(compact ? 8 : 11);
}

void AgentLimitsCardContent::showAgents(const AgentUsageSnapshot& agents)
{
    const QList<LimitRowModel> rows = codexLimitRows(agents, m_clock.now());
    m_placeholder->setVisible(rows.isEmpty());
    for (int i = 0; i < 2; ++i) {
        m_rows[i]->setVisible(i < rows.size());
        if (i < rows.size())
            m_rows[i]->setRow(rows.at(i));
    }
}

bool AgentLimitsCardContent::showsPlaceholder() const
{
    return !m_placeholder->isHidden();
}

QList<LimitRow*> AgentLimitsCardContent::visibleRows() const
{
    QList<LimitRow*> rows;
    for (LimitRow* row : m_rows)
        if (!row->isHidden())
            rows.append(row);
    return rows;
}
