#include "MenuBar/ActiveSessionsSheet.h"

#include "AgentUsage/AgentLogProvider.h"
#include "Core/Clock.h"
#include "Core/L10n.h"
#include "Core/MetricFormatter.h"
#include "Store/MonitorStore.h"
#include "UI/Appearance.h"
#include "UI/ControlText.h"
#include "UI/OnePalette.h"
#include "UI/SymbolIcon.h"
#include "UI/UiFonts.h"
#include "UI/ButtonStyles.h"

#include <QFontMetricsF>
#include <QHBoxLayout>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QScrollArea>
#include <QShowEvent>
#include <QVBoxLayout>

namespace ActiveSessionsModel {

Content make(const AgentUsageSnapshot& agents, const QDateTime& now)
{
    Content content;
    const QList<AgentActivitySession> active = agents.activeSessions(now);
    content.showsEmptyState = active.isEmpty();
    for (const AgentActivitySession& session : active) {
        const std::optional<AgentLogProvider> provider = AgentLogProvider::fromRawValue(session.providerID);
        if (!provider)
            continue;
        content.rows.append(Row{
            .id = session.id,
            .agentName = provider->title(),
            .symbol = provider->symbol(),
            .sessionLine = session.sessionID,
            .timeText = MetricFormatter::relative(session.lastActivity, now),
            .tokenText = L10n::format(QStringLiteral("本会话 %@ Token"), MetricFormatter::tokens(session.totalTokens)),
        });
    }
    return content;
}

} // namespace ActiveSessionsModel

namespace {

constexpr int rowPadding = 12;
constexpr int symbolColumn = 24;
constexpr int rowSpacing = 10;
constexpr int minimumGap = 8;

QFont nameFont()
{
    return UiFonts::sans(12, QFont::DemiBold);
}
QFont sessionFont()
{
    return UiFonts::mono(9);
}
QFont sideFont()
{
    return UiFonts::sans(9);
}

Appearance appearance()
{
    return AppearanceManager::shared().current();
}

// The band shown when no session is active: a sleeping moon and one line, centred.
class EmptySessionsView : public QWidget {
public:
    explicit EmptySessionsView(QWidget* parent) : QWidget(parent)
    {
        setMinimumHeight(130);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    }
    QSize sizeHint() const override { return QSize(300, 130); }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const QColor muted = OnePalette::muted().resolve(appearance());
        const QFont font = UiFonts::sans(12);
        const QFontMetricsF metrics(font);
        const QString text = L10n::string(QStringLiteral("最近 5 分钟暂无活动会话"));
        const qreal symbol = 14;
        const qreal gap = 5;
        const qreal textWidth = std::min(metrics.horizontalAdvance(text), width() - symbol - gap);
        const qreal left = (width() - symbol - gap - textWidth) / 2;
        const qreal middle = height() / 2.0;
        SymbolIcon::paint(painter, QRectF(left, middle - symbol / 2, symbol, symbol), QStringLiteral("moon.zzz"), muted);
        painter.setFont(font);
        painter.setPen(muted);
        painter.drawText(QRectF(left + symbol + gap, middle - metrics.height() / 2, textWidth, metrics.height()),
                         Qt::AlignLeft | Qt::AlignVCenter, metrics.elidedText(text, Qt::ElideRight, textWidth));
    }
};

} // namespace

AppearanceLabel::AppearanceLabel(const QString& text, const QFont& font, bool muted, QWidget* parent)
    : QWidget(parent), m_text(text), m_font(font), m_muted(muted)
{
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
    setAccessibleName(text);
}

void AppearanceLabel::setText(const QString& text)
{
    if (text == m_text)
        return;
    m_text = text;
    setAccessibleName(text);
    updateGeometry();
    update();
}

int AppearanceLabel::heightForWidth(int width) const
{
    if (m_text.isEmpty())
        return 0;
    const QFontMetricsF metrics(m_font);
    return qCeil(metrics.boundingRect(QRectF(0, 0, std::max(1, width), 10'000), Qt::TextWordWrap, m_text).height());
}

QSize AppearanceLabel::sizeHint() const
{
    const QFontMetricsF metrics(m_font);
    const int width = std::min(350, qCeil(metrics.horizontalAdvance(m_text)));
    return QSize(width, heightForWidth(width));
}

QSize AppearanceLabel::minimumSizeHint() const
{
    return QSize(0, qCeil(QFontMetricsF(m_font).height()));
}

void AppearanceLabel::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setFont(m_font);
    painter.setPen(m_muted ? OnePalette::muted().resolve(appearance()) : OnePalette::text().resolve(appearance()));
    painter.drawText(QRectF(rect()), Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap, m_text);
}

ActiveSessionRow::ActiveSessionRow(QWidget* parent) : QWidget(parent)
{
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

void ActiveSessionRow::setRow(const ActiveSessionsModel::Row& row)
{
    if (row == m_row)
        return;
    m_row = row;
    setAccessibleName(row.agentName);
    update();
}

QSize ActiveSessionRow::sizeHint() const
{
    const qreal left = QFontMetricsF(nameFont()).height() + 4 + QFontMetricsF(sessionFont()).height();
    const qreal right = 2 * QFontMetricsF(sideFont()).height() + 4;
    return QSize(350, qCeil(std::max(left, right)) + 2 * rowPadding);
}

QSize ActiveSessionRow::minimumSizeHint() const
{
    return QSize(200, sizeHint().height());
}

qreal ActiveSessionRow::rightColumnWidth() const
{
    const QFontMetricsF metrics(sideFont());
    return std::max(metrics.horizontalAdvance(m_row.timeText), metrics.horizontalAdvance(m_row.tokenText));
}

QRectF ActiveSessionRow::sessionRect() const
{
    // Symbol, name column, a gap of at least 8 and the time column, 10 apart.
    const qreal left = rowPadding + symbolColumn + rowSpacing;
    const qreal right = width() - rowPadding - rightColumnWidth() - rowSpacing - minimumGap - rowSpacing;
    return QRectF(left, 0, std::max<qreal>(0, right - left), height());
}

QString ActiveSessionRow::shownSessionLine() const
{
    return QFontMetricsF(sessionFont()).elidedText(m_row.sessionLine, Qt::ElideMiddle, sessionRect().width());
}

void ActiveSessionRow::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const Appearance look = appearance();
    const QColor text = OnePalette::text().resolve(look);
    const QColor muted = OnePalette::muted().resolve(look);

    QPainterPath card;
    card.addRoundedRect(QRectF(rect()), 12, 12);
    painter.fillPath(card, OnePalette::card().resolve(look));

    const qreal middle = height() / 2.0;
    SymbolIcon::paint(painter, QRectF(rowPadding + (symbolColumn - 16) / 2.0, middle - 8, 16, 16), m_row.symbol,
                      OnePalette::blue());

    const QRectF column = sessionRect();
    const QFontMetricsF nameMetrics(nameFont());
    const QFontMetricsF sessionMetrics(sessionFont());
    const qreal leftHeight = nameMetrics.height() + 4 + sessionMetrics.height();
    qreal y = middle - leftHeight / 2;
    painter.setFont(nameFont());
    painter.setPen(text);
    painter.drawText(QRectF(column.left(), y, column.width(), nameMetrics.height()), Qt::AlignLeft | Qt::AlignVCenter,
                     nameMetrics.elidedText(m_row.agentName, Qt::ElideRight, column.width()));
    y += nameMetrics.height() + 4;
    painter.setFont(sessionFont());
    painter.setPen(muted);
    painter.drawText(QRectF(column.left(), y, column.width(), sessionMetrics.height()), Qt::AlignLeft | Qt::AlignVCenter,
                     shownSessionLine());

    const QFontMetricsF sideMetrics(sideFont());
    const qreal sideWidth = rightColumnWidth();
    const qreal sideLeft = width() - rowPadding - sideWidth;
    y = middle - (2 * sideMetrics.height() + 4) / 2;
    painter.setFont(sideFont());
    painter.drawText(QRectF(sideLeft, y, sideWidth, sideMetrics.height()), Qt::AlignRight | Qt::AlignVCenter, m_row.timeText);
    y += sideMetrics.height() + 4;
    painter.drawText(QRectF(sideLeft, y, sideWidth, sideMetrics.height()), Qt::AlignRight | Qt::AlignVCenter, m_row.tokenText);
}

ActiveSessionsSheet::ActiveSessionsSheet(MonitorStore& store, const Clock& clock, std::chrono::milliseconds timelineInterval,
                                         QWidget* parent)
    : QWidget(parent), m_store(store), m_clock(clock)
{
    setObjectName(QStringLiteral("activeSessionsSheet"));
    setFixedSize(sheetWidth, sheetHeight);
    m_timeline.setInterval(timelineInterval);
    connect(&m_timeline, &QTimer::timeout, this, &ActiveSessionsSheet::advanceTimeline);

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(20, 20, 20, 20);
    column->setSpacing(12);

    auto* header = new QHBoxLayout;
    header->setSpacing(8);
    header->addWidget(new AppearanceLabel(L10n::string(QStringLiteral("活跃任务")), UiFonts::sans(18, QFont::Bold), false, this),
                      0, Qt::AlignVCenter);
    header->addStretch(1);
    m_done = new QPushButton(ControlText::literal(L10n::string(QStringLiteral("完成"))), this);
    m_done->setDefault(true);
    m_done->setAutoDefault(true);
    m_done->setFont(UiFonts::sans(12, QFont::Medium));
    ButtonStyles::prominent(m_done, OnePalette::blue());
    connect(m_done, &QPushButton::clicked, this, &ActiveSessionsSheet::finished);
    header->addWidget(m_done, 0, Qt::AlignVCenter);
    column->addLayout(header);

    column->addWidget(new AppearanceLabel(L10n::string(QStringLiteral("最近 5 分钟内有日志活动的会话，不代表任务仍在执行。")),
                                          UiFonts::sans(11), true, this));

    m_scroll = new QScrollArea(this);
    m_scroll->setFrameShape(QFrame::NoFrame);
    m_scroll->setWidgetResizable(true);
    m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_scroll->viewport()->setAutoFillBackground(false);
    m_list = new QWidget;
    m_list->setAutoFillBackground(false);
    m_listLayout = new QVBoxLayout(m_list);
    m_listLayout->setContentsMargins(0, 0, 0, 0);
    m_listLayout->setSpacing(10);
    m_empty = new EmptySessionsView(m_list);
    m_listLayout->addWidget(m_empty);
    m_listLayout->addStretch(1);
    m_scroll->setWidget(m_list);
    column->addWidget(m_scroll, 1);

    m_scanMessage = new AppearanceLabel(QString(), UiFonts::sans(10), true, this);
    column->addWidget(m_scanMessage);
    column->addWidget(new AppearanceLabel(L10n::string(QStringLiteral("按本地日志时间统计，约每 30 秒更新。")),
                                          UiFonts::sans(10), true, this));

    connect(&m_store, &MonitorStore::agentsChanged, this, [this] {
        rebuildList();
        showScanMessage();
    });

    m_entryDate = m_clock.now();
    rebuildList();
    showScanMessage();
}

bool ActiveSessionsSheet::showsEmptyState() const
{
    return !m_empty->isHidden();
}

std::optional<QString> ActiveSessionsSheet::shownScanMessage() const
{
    if (m_scanMessage->isHidden())
        return std::nullopt;
    return m_scanMessage->text();
}

void ActiveSessionsSheet::advanceTimeline()
{
    m_entryDate = m_clock.now();
    rebuildList();
}

void ActiveSessionsSheet::rebuildList()
{
    m_content = ActiveSessionsModel::make(m_store.agents(), m_entryDate);
    m_empty->setHidden(!m_content.showsEmptyState);
    while (m_rows.size() > m_content.rows.size())
        delete m_rows.takeLast();
    while (m_rows.size() < m_content.rows.size()) {
        auto* row = new ActiveSessionRow(m_list);
        // Rows go above the trailing stretch.
        m_listLayout->insertWidget(m_listLayout->count() - 1, row);
        m_rows.append(row);
    }
    for (qsizetype i = 0; i < m_rows.size(); ++i)
        m_rows.at(i)->setRow(m_content.rows.at(i));
}

void ActiveSessionsSheet::showScanMessage()
{
    const std::optional<QString> message = m_store.agents().scanMessage();
    m_scanMessage->setText(message.value_or(QString()));
    m_scanMessage->setHidden(!message);
}

void ActiveSessionsSheet::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // Every time the sheet comes on screen it starts a fresh timeline and asks for fresh data.
    m_entryDate = m_clock.now();
    rebuildList();
    m_timeline.start();
    m_store.refreshAgents();
}

void ActiveSessionsSheet::hideEvent(QHideEvent* event)
{
    QWidget::hideEvent(event);
    m_timeline.stop();
}

void ActiveSessionsSheet::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath shape;
    shape.addRoundedRect(QRectF(rect()), 12, 12);
    painter.fillPath(shape, OnePalette::canvas().resolve(appearance()));
}
