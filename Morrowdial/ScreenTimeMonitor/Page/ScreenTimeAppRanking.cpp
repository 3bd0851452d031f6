#include "ScreenTimeMonitor/Page/ScreenTimeAppRanking.h"

#include "Core/L10n.h"
#include "ScreenTimeMonitor/Page/ScreenTimeIconStack.h"
#include "ScreenTimeMonitor/Page/ScreenTimePageCard.h"
#include "ScreenTimeMonitor/Page/ScreenTimePageState.h"
#include "ScreenTimeMonitor/Page/ScreenTimePageText.h"
#include "ScreenTimeMonitor/Page/ScreenTimeSymbol.h"
#include "UI/ButtonStyles.h"
#include "UI/ControlText.h"
#include "UI/OnePalette.h"
#include "UI/PaletteLabel.h"
#include "UI/UiFonts.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

// The share bar: a faint blue track with the application's part over it.
class ShareBar : public QWidget {
public:
    explicit ShareBar(QWidget* parent) : QWidget(parent) { setFixedHeight(4); }
    void setFraction(double fraction)
    {
        if (fraction == m_fraction)
            return;
        m_fraction = fraction;
        update();
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        QColor track = OnePalette::blue();
        track.setAlphaF(0.12f);
        const QRectF all = rect();
        painter.setBrush(track);
        painter.drawRoundedRect(all, 2, 2);
        const qreal width = all.width() * std::max(0.0, m_fraction);
        if (width > 0) {
            painter.setBrush(OnePalette::blue());
            painter.drawRoundedRect(QRectF(0, 0, std::min(width, all.width()), all.height()), 2, 2);
        }
    }

private:
    double m_fraction = 0;
};

} // namespace

namespace ScreenTimeRanking {

QString shareText(double seconds, double total)
{
    const double share = total > 0 ? seconds / total * 100.0 : 0.0;
    return L10n::fill(QStringLiteral("%.1f%%"), share);
}

double barFraction(double seconds, double total)
{
    return seconds / std::max(total, 1.0);
}

QList<ActivitySummary::AppTotal> topApps(const QList<ActivitySummary::AppTotal>& apps)
{
    return apps.mid(0, 5);
}

} // namespace ScreenTimeRanking

ScreenTimeRankingRow::ScreenTimeRankingRow(const ActivitySummary::AppTotal& entry, double total,
                                           ScreenTimePageState& state, bool dismissOnSelect, QWidget* parent)
    : RowButton(parent), m_entry(entry), m_state(state)
{
    setCursor(Qt::PointingHandCursor);
    setCheckable(true);
    setFocusRingRadius(10);
    setAccessibleName(entry.app.name);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(8, 8, 8, 8);
    row->setSpacing(12);

    m_icon = new ScreenTimeIconStack(30, 0, this);
    showIcon();
    row->addWidget(m_icon, 0, Qt::AlignVCenter);

    auto* column = new QVBoxLayout;
    column->setSpacing(6);
    auto* line = new QHBoxLayout;
    // Labels that keep their own colours: a plain label inside a button takes the button's text
    // colour instead.
    m_name = new PaletteLabel(QString(), UiFonts::sans(12), OnePalette::text(), this);
    m_name->setObjectName(QStringLiteral("rankingName"));
    m_name->setMinimumWidth(20);
    m_name->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    m_duration = new PaletteLabel(QString(), UiFonts::figures(12), OnePalette::text(), this);
    m_share = new PaletteLabel(QString(), UiFonts::sans(12), OnePalette::muted(), this);
    m_share->setFixedWidth(52);
    m_share->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    line->addWidget(m_name, 1);
    line->addWidget(m_duration);
    line->addWidget(m_share);
    column->addLayout(line);
    m_bar = new ShareBar(this);
    column->addWidget(m_bar);
    row->addLayout(column, 1);

    m_mark = new ScreenTimeSymbol(QStringLiteral("chevron.right"), chevronSize, OnePalette::muted(), this);
    row->addWidget(m_mark, 0, Qt::AlignVCenter);

    for (QWidget* child : findChildren<QWidget*>())
        child->setAttribute(Qt::WA_TransparentForMouseEvents);

    connect(this, &QAbstractButton::clicked, this, [this, dismissOnSelect] {
        m_state.toggleApp(m_entry.app.id);
        if (dismissOnSelect)
            m_state.setShowAllApps(false);
    });
    drawSelection();
    setFigures(entry.seconds, total);
}

void ScreenTimeRankingRow::setEntry(const ActivitySummary::AppTotal& entry, double total)
{
    if (entry.app != m_entry.app) {
        m_entry.app = entry.app;
        setAccessibleName(entry.app.name);
    }
    showIcon();
    setFigures(entry.seconds, total);
    refreshSelection();
}

void ScreenTimeRankingRow::showIcon()
{
    // Another application joining the range may change the letters of this one's tile.
    const QString initials = m_state.initials(m_entry.app.name);
    if (m_icon->apps() == QList<ActivityApp>{m_entry.app} && m_icon->initials() == QStringList{initials})
        return;
    m_icon->setApps({m_entry.app}, {initials});
}

void ScreenTimeRankingRow::setFigures(double seconds, double total)
{
    m_entry.seconds = seconds;
    m_fraction = ScreenTimeRanking::barFraction(seconds, total);
    static_cast<ShareBar*>(m_bar)->setFraction(m_fraction);
    m_duration->setTextIfChanged(ScreenTimePageText::duration(seconds));
    m_share->setTextIfChanged(ScreenTimeRanking::shareText(seconds, total));
    setAccessibleDescription(m_duration->text() + QStringLiteral(" · ") + m_share->text());
    elideName();
}

QString ScreenTimeRankingRow::durationText() const
{
    return m_duration->text();
}

QString ScreenTimeRankingRow::shareText() const
{
    return m_share->text();
}

QString ScreenTimeRankingRow::iconInitials() const
{
    return m_icon->initials().value(0);
}

QString ScreenTimeRankingRow::markSymbol() const
{
    return m_mark->symbol();
}

void ScreenTimeRankingRow::refreshSelection()
{
    if ((m_state.selectedApp() == m_entry.app.id) != m_selected)
        drawSelection();
}

void ScreenTimeRankingRow::drawSelection()
{
    const bool selected = m_state.selectedApp() == m_entry.app.id;
    m_selected = selected;
    setChecked(selected);
    if (selected)
        m_mark->setSymbol(QStringLiteral("checkmark.circle.fill"), ColorPair{OnePalette::blue(), OnePalette::blue()});
    else
        m_mark->setSymbol(QStringLiteral("chevron.right"), OnePalette::muted());
    update();
}

QSize ScreenTimeRankingRow::sizeHint() const
{
    return layout() ? layout()->sizeHint() : QSize(200, 46);
}

void ScreenTimeRankingRow::resizeEvent(QResizeEvent* event)
{
    RowButton::resizeEvent(event);
    elideName();
}

void ScreenTimeRankingRow::elideName()
{
    // The name is cut to one line; the figures keep their places.
    const int width = m_name->width();
    m_name->setTextIfChanged(width > 0 ? m_name->fontMetrics().elidedText(m_entry.app.name, Qt::ElideRight, width)
                                       : m_entry.app.name);
}

void ScreenTimeRankingRow::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    if (m_selected) {
        painter.setRenderHint(QPainter::Antialiasing);
        QColor fill = OnePalette::blue();
        fill.setAlphaF(0.07f);
        QPainterPath path;
        path.addRoundedRect(QRectF(rect()), 10, 10);
        painter.fillPath(path, fill);
    }
    paintFocusRing(painter);
}

ScreenTimeAppRanking::ScreenTimeAppRanking(ScreenTimePageState& state, QWidget* parent)
    : QWidget(parent), m_state(state)
{
    m_layout = new QVBoxLayout(this);
    m_layout->setContentsMargins(0, 0, 0, 0);
    m_layout->setSpacing(14);
    m_layout->addWidget(ScreenTimePageText::heading(QStringLiteral("应用排行"), QStringLiteral("点击应用筛选下方时间线"), this));
    m_empty = ScreenTimePageStyle::label(L10n::string(QStringLiteral("暂无应用记录")), 12, QFont::Normal, this);
    m_empty->setObjectName(QStringLiteral("rankingEmptyNote"));
    ScreenTimePageStyle::tint(m_empty, OnePalette::muted());
    m_layout->addWidget(m_empty);
    m_showAll = new QPushButton(this);
    m_showAll->setObjectName(QStringLiteral("showAllAppsButton"));
    m_showAll->setFlat(true);
    m_showAll->setCursor(Qt::PointingHandCursor);
    m_showAll->setFont(UiFonts::sans(12));
    ButtonStyles::link(m_showAll);
    m_layout->addWidget(m_showAll, 0, Qt::AlignLeft);
    connect(m_showAll, &QPushButton::clicked, this, [this] { m_state.openAllApps(); });
    refresh();
}

void ScreenTimeAppRanking::refresh()
{
    const ActivitySummary& summary = m_state.summary();
    const double total = summary.total();
    const QList<ActivitySummary::AppTotal> top = ScreenTimeRanking::topApps(summary.apps);

    bool sameApps = top.size() == m_rows.size();
    for (qsizetype i = 0; sameApps && i < top.size(); ++i)
        sameApps = top[i].app == m_rows[i]->entry().app;
    if (sameApps) {
        for (qsizetype i = 0; i < top.size(); ++i) {
            m_rows[i]->showIcon();
            m_rows[i]->setFigures(top[i].seconds, total);
            m_rows[i]->refreshSelection();
        }
    } else {
        qDeleteAll(m_rows);
        m_rows.clear();
        for (qsizetype i = 0; i < top.size(); ++i) {
            auto* row = new ScreenTimeRankingRow(top[i], total, m_state, false, this);
            m_layout->insertWidget(int(2 + i), row);
            m_rows.append(row);
        }
    }
    m_empty->setVisible(summary.apps.isEmpty());
    m_showAll->setVisible(summary.apps.size() >= 6);
    if (summary.apps.size() >= 6)
        m_showAll->setText(ControlText::literal(L10n::format(QStringLiteral("查看全部应用（%d）"), summary.apps.size())));
}
