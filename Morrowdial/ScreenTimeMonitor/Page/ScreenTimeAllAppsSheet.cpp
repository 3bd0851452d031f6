#include "ScreenTimeMonitor/Page/ScreenTimeAllAppsSheet.h"

#include "Core/L10n.h"
#include "ScreenTimeMonitor/Page/ScreenTimePageState.h"
#include "UI/FittedText.h"
#include "UI/OnePalette.h"
#include "UI/UiFonts.h"

#include <QHBoxLayout>
#include <QLineEdit>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QScrollArea>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>

namespace {

ColorPair fixed(const QColor& color)
{
    return {color, color};
}

QColor withAlpha(QColor color, qreal alpha)
{
    color.setAlphaF(float(alpha));
    return color;
}

// The share bar: a faint blue track with the application's share laid over it.
class ShareBar : public QWidget {
public:
    explicit ShareBar(QWidget* parent) : QWidget(parent)
    {
        setFixedHeight(4);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    }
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
        const QRectF track(rect());
        painter.setBrush(withAlpha(OnePalette::blue(), 0.12));
        painter.drawRoundedRect(track, 2, 2);
        const double fraction = std::isfinite(m_fraction) ? std::max(0.0, m_fraction) : 0.0;
        QRectF fill = track;
        fill.setWidth(track.width() * fraction);
        painter.setBrush(OnePalette::blue());
        painter.drawRoundedRect(fill, 2, 2);
    }

private:
    double m_fraction = 0;
};

void paintCanvas(QWidget* sheet)
{
    applyScreenTimeControlColors(sheet, OnePalette::canvas());
    sheet->setAutoFillBackground(true);
}

} // namespace

ScreenTimeAppRowButton::ScreenTimeAppRowButton(QWidget* parent) : QAbstractButton(parent)
{
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::NoFocus);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(8, 8, 8, 8);
    row->setSpacing(12);
    m_icon = new ScreenTimeIconStack(30, 0, this);
    row->addWidget(m_icon);

    auto* middle = new QVBoxLayout;
    middle->setSpacing(6);
    auto* line = new QHBoxLayout;
    m_name = new FittedLabel(this);
    m_name->setBaseFont(UiFonts::sans(12));
    m_name->setColorPair(OnePalette::text());
    m_name->setAttribute(Qt::WA_TransparentForMouseEvents);
    line->addWidget(m_name, 1);
    m_duration = new ScreenTimeLabel(UiFonts::figures(12), OnePalette::text(), this);
    line->addWidget(m_duration);
    m_share = new ScreenTimeLabel(UiFonts::sans(12), OnePalette::muted(), this);
    m_share->setFixedWidth(52);
    m_share->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    line->addWidget(m_share);
    middle->addLayout(line);
    m_bar = new ShareBar(this);
    m_bar->setAttribute(Qt::WA_TransparentForMouseEvents);
    middle->addWidget(m_bar);
    row->addLayout(middle, 1);

    m_mark = new ScreenTimeSymbol(QStringLiteral("chevron.right"), 14, OnePalette::muted(), this);
    row->addWidget(m_mark);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    connect(&AppearanceManager::shared(), &AppearanceManager::changed, this, qOverload<>(&QWidget::update));
}

void ScreenTimeAppRowButton::setRow(const ScreenTimeAppRow& row)
{
    if (m_filled && row == m_row)
        return;
    const bool selectionChanged = !m_filled || row.selected != m_row.selected;
    m_filled = true;
    m_row = row;
    m_icon->setApps({row.app});
    if (m_name->text() != row.app.name)
        m_name->setText(row.app.name);
    m_duration->setTextIfChanged(row.duration);
    m_share->setTextIfChanged(row.share);
    static_cast<ShareBar*>(m_bar)->setFraction(row.fraction);
    if (row.selected)
        m_mark->setSymbol(QStringLiteral("checkmark.circle.fill"), fixed(OnePalette::blue()));
    else
        m_mark->setSymbol(QStringLiteral("chevron.right"), OnePalette::muted());
    if (selectionChanged)
        update();
}

QString ScreenTimeAppRowButton::markSymbol() const
{
    return m_mark->symbol();
}

void ScreenTimeAppRowButton::paintEvent(QPaintEvent*)
{
    if (!m_row.selected)
        return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(withAlpha(OnePalette::blue(), 0.07));
    painter.drawRoundedRect(QRectF(rect()), 10, 10);
}

ScreenTimeAllAppsSheet::ScreenTimeAllAppsSheet(ScreenTimePageState& state, QWidget* parent)
    : QDialog(parent), m_state(state)
{
    setWindowModality(Qt::WindowModal);
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowTitle(L10n::string(QStringLiteral("全部应用")));
    setFont(UiFonts::sans(12));
    setFixedWidth(640);
    paintCanvas(this);
    connect(&AppearanceManager::shared(), &AppearanceManager::changed, this, [this] { paintCanvas(this); });

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(20, 20, 20, 20);
    column->setSpacing(14);

    auto* header = new QHBoxLayout;
    auto* title = new ScreenTimeLabel(UiFonts::sans(18, QFont::DemiBold), OnePalette::text(), this);
    title->setText(L10n::string(QStringLiteral("全部应用")));
    header->addWidget(title);
    header->addStretch(1);
    m_done = new QPushButton(L10n::string(QStringLiteral("完成")), this);
    m_done->setDefault(true);
    header->addWidget(m_done);
    column->addLayout(header);

    m_search = new QLineEdit(this);
    m_search->setPlaceholderText(L10n::string(QStringLiteral("搜索应用")));
    column->addWidget(m_search);

    m_scroll = new QScrollArea(this);
    m_scroll->setFixedHeight(340);
    m_scroll->setFrameShape(QFrame::NoFrame);
    m_scroll->setWidgetResizable(true);
    m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    m_scroll->viewport()->setAutoFillBackground(false);
    auto* list = new QWidget;
    m_list = new QVBoxLayout(list);
    m_list->setContentsMargins(0, 0, 0, 0);
    m_list->setSpacing(5);
    m_empty = new ScreenTimeLabel(UiFonts::sans(12), OnePalette::muted(), list);
    m_empty->setText(L10n::string(QStringLiteral("暂无应用记录")));
    m_empty->setAlignment(Qt::AlignCenter);
    m_empty->setContentsMargins(0, 30, 0, 30);
    m_list->addWidget(m_empty);
    m_list->addStretch(1);
    m_scroll->setWidget(list);
    column->addWidget(m_scroll);

    connect(m_done, &QPushButton::clicked, this, &QDialog::accept);
    connect(m_search, &QLineEdit::textEdited, &m_state, &ScreenTimePageState::setAppSearch);
    connect(&m_state, &ScreenTimePageState::changed, this, &ScreenTimeAllAppsSheet::stateChanged);
    connect(&m_state, &ScreenTimePageState::summaryChanged, this, &ScreenTimeAllAppsSheet::refresh);
    connect(this, &QDialog::finished, this, [this] {
        m_closing = true;
        m_state.setShowAllApps(false);
    });
    if (!m_state.showAllApps())
        QTimer::singleShot(0, this, &QDialog::reject);
    refresh();
}

void ScreenTimeAllAppsSheet::stateChanged()
{
    if (!m_state.showAllApps()) {
        if (!m_closing)
            reject();
        return;
    }
    refresh();
}

void ScreenTimeAllAppsSheet::refresh()
{
    if (m_search->text() != m_state.appSearch())
        m_search->setText(m_state.appSearch());
    QList<ScreenTimeAppRow> next = ScreenTimeAllApps::rows(m_state);
    if (next == m_shown && !m_rows.isEmpty())
        return;
    while (m_rows.size() < next.size()) {
        auto* row = new ScreenTimeAppRowButton(m_scroll->widget());
        connect(row, &QAbstractButton::clicked, this, [this, row] {
            const QString id = row->row().app.id;
            m_state.toggleApp(id);
            m_state.setShowAllApps(false);
        });
        m_list->insertWidget(m_list->count() - 1, row);
        m_rows.append(row);
    }
    for (int i = 0; i < m_rows.size(); ++i) {
        const bool shown = i < next.size();
        if (shown)
            m_rows[i]->setRow(next[i]);
        m_rows[i]->setVisible(shown);
    }
    m_empty->setVisible(next.isEmpty());
    m_shown = std::move(next);
}

QList<ScreenTimeAppRowButton*> ScreenTimeAllAppsSheet::visibleRows() const
{
    QList<ScreenTimeAppRowButton*> rows;
    for (ScreenTimeAppRowButton* row : m_rows)
        if (!row->isHidden())
            rows.append(row);
    return rows;
}

bool ScreenTimeAllAppsSheet::emptyTextShown() const
{
    return !m_empty->isHidden();
}
