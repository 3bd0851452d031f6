#include "ScreenTimeMonitor/Page/ScreenTimePage.h"

#include "ScreenTimeMonitor/Page/ScreenTimeAllAppsSheet.h"
#include "ScreenTimeMonitor/Page/ScreenTimeDetailSheet.h"
#include "ScreenTimeMonitor/Page/ScreenTimeTimelineCard.h"

#include "Core/L10n.h"
#include "ScreenTimeMonitor/Page/ScreenTimeAppRanking.h"
#include "ScreenTimeMonitor/Page/ScreenTimeCalendarPopup.h"
#include "ScreenTimeMonitor/Page/ScreenTimeCurrentActivity.h"
#include "ScreenTimeMonitor/Page/ScreenTimeIntroduction.h"
#include "ScreenTimeMonitor/Page/ScreenTimePageCard.h"
#include "ScreenTimeMonitor/Page/ScreenTimePagePrivacyNote.h"
#include "ScreenTimeMonitor/Page/ScreenTimePageText.h"
#include "ScreenTimeMonitor/Page/ScreenTimeRecordingControls.h"
#include "ScreenTimeMonitor/Page/ScreenTimeTrendChart.h"
#include "ScreenTimeMonitor/ScreenTimeMonitor.h"
#include "UI/ButtonStyles.h"
#include "UI/ControlText.h"
#include "UI/FittedText.h"
#include "UI/OnePalette.h"
#include "UI/ShadowBleed.h"
#include "UI/SymbolIcon.h"
#include "UI/SymbolTextLabel.h"
#include "UI/UiFonts.h"

#include <QButtonGroup>
#include <QDateTime>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QMessageBox>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QVBoxLayout>

#include <cmath>

namespace {

QDateTime localTime(ActivityInstant instant, const QTimeZone& zone)
{
    return QDateTime::fromMSecsSinceEpoch(qint64(std::floor((instant + kActivityEpochOffset) * 1000.0)), zone);
}

ActivityInstant instantOf(const QDateTime& at)
{
    return double(at.toMSecsSinceEpoch()) / 1000.0 - kActivityEpochOffset;
}

// The range controls beside the recording controls while both fit, else above them.
class ControlRow : public QWidget {
public:
    ControlRow(QWidget* range, QWidget* recording, QWidget* parent)
        : QWidget(parent), m_range(range), m_recording(recording)
    {
        m_range->setParent(this);
        m_recording->setParent(this);
        arrange(false);
    }

    bool stacked() const { return m_stacked; }

    QSize minimumSizeHint() const override
    {
        const QSize range = m_range->sizeHint();
        const QSize recording = m_recording->sizeHint();
        return QSize(std::max(range.width(), recording.width()), std::max(range.height(), recording.height()));
    }

protected:
    void resizeEvent(QResizeEvent* event) override
    {
        QWidget::resizeEvent(event);
        const int needed = m_range->sizeHint().width() + 12 + m_recording->sizeHint().width();
        if ((width() < needed) != m_stacked)
            arrange(width() < needed);
    }

private:
    void arrange(bool stacked)
    {
        m_stacked = stacked;
        delete layout();
        QBoxLayout* box = stacked ? static_cast<QBoxLayout*>(new QVBoxLayout(this)) : new QHBoxLayout(this);
        box->setContentsMargins(0, 0, 0, 0);
        box->setSpacing(12);
        if (stacked) {
            box->addWidget(m_range, 0, Qt::AlignLeft);
            box->addWidget(m_recording, 0, Qt::AlignLeft);
        } else {
            box->addWidget(m_range, 0, Qt::AlignVCenter);
            box->addStretch(1);
            box->addWidget(m_recording, 0, Qt::AlignVCenter);
        }
    }

    QWidget* m_range;
    QWidget* m_recording;
    bool m_stacked = false;
};

// The day button: calendar symbol, the day's date and a small chevron on a rounded field.
class DayButton : public QPushButton {
public:
    explicit DayButton(QWidget* parent) : QPushButton(parent)
    {
        setFixedHeight(26);
        setCursor(Qt::PointingHandCursor);
        setFont(UiFonts::figures(12, QFont::Medium));
    }

    QSize sizeHint() const override
    {
        return QSize(10 + 13 + 7 + fontMetrics().horizontalAdvance(text()) + 7 + 8 + 10, 26);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        const Appearance appearance = AppearanceManager::shared().current();
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        QPainterPath path;
        const QRectF frame = QRectF(rect()).adjusted(0.25, 0.25, -0.25, -0.25);
        path.addRoundedRect(frame, 7, 7);
        painter.fillPath(path, OnePalette::card().resolve(appearance));
        QColor outline = OnePalette::text().resolve(appearance);
        outline.setAlphaF(isDown() ? 0.2f : 0.08f);
        painter.setPen(QPen(outline, 0.5));
        painter.drawPath(path);
        const QColor muted = OnePalette::muted().resolve(appearance);
        qreal x = 10;
        SymbolIcon::paint(painter, QRectF(x, (height() - 13) / 2.0, 13, 13), QStringLiteral("calendar"), muted);
        x += 13 + 7;
        const int textWidth = fontMetrics().horizontalAdvance(text());
        painter.setPen(OnePalette::text().resolve(appearance));
        painter.setFont(font());
        painter.drawText(QRectF(x, 0, textWidth + 1, height()), Qt::AlignVCenter | Qt::AlignLeft, text());
        x += textWidth + 7;
        SymbolIcon::paint(painter, QRectF(x, (height() - 8) / 2.0, 8, 8), QStringLiteral("chevron.down"), muted);
    }
};

QPushButton* segment(const QString& key, QWidget* parent)
{
    auto* button = new QPushButton(ControlText::literal(L10n::string(key)), parent);
    button->setCheckable(true);
    button->setFont(UiFonts::sans(12));
    button->setCursor(Qt::PointingHandCursor);
    return button;
}

} // namespace

ScreenTimePage::ScreenTimePage(QWidget* parent) : ScreenTimePage(ScreenTimeMonitor::shared(), {}, parent) {}

ScreenTimePage::ScreenTimePage(ScreenTimeMonitor& monitor, ScreenTimePageState::Environment environment, QWidget* parent)
    : DashboardScrollPage(QStringLiteral("屏幕时间"), QStringLiteral("这台 Mac 上的应用使用时长与活动记录"), new QWidget, parent)
    , m_monitor(monitor)
    , m_state(&monitor, std::move(environment))
{
    setObjectName(QStringLiteral("screenTimePage"));
    auto* sections = new QVBoxLayout(content());
    sections->setContentsMargins(0, 0, 0, 0);
    sections->setSpacing(18);

    sections->addWidget(buildControls());

    m_errorCard = new ScreenTimePageCard(content());
    m_errorCard->setObjectName(QStringLiteral("storageErrorCard"));
    // The failure text wraps: it is the one thing on the card that must be read in full.
    auto* errorRow = new QHBoxLayout;
    errorRow->setSpacing(6);
    auto* warning = new QLabel(m_errorCard);
    warning->setPixmap(SymbolIcon::pixmap(QStringLiteral("exclamationmark.triangle"), OnePalette::coral(), 14,
                                          m_errorCard->devicePixelRatioF()));
    m_errorText = ScreenTimePageStyle::label(QString(), 12, QFont::Normal, m_errorCard);
    m_errorText->setObjectName(QStringLiteral("storageErrorText"));
    m_errorText->setWordWrap(true);
    ScreenTimePageStyle::tint(m_errorText, OnePalette::coralText());
    errorRow->addWidget(warning, 0, Qt::AlignTop);
    errorRow->addWidget(m_errorText, 1);
    m_retry = new QPushButton(ControlText::literal(L10n::string(QStringLiteral("重试保存"))), m_errorCard);
    m_retry->setObjectName(QStringLiteral("retrySaveButton"));
    ButtonStyles::bordered(m_retry);
    m_errorCard->body()->addLayout(errorRow);
    m_errorCard->body()->addWidget(m_retry, 0, Qt::AlignLeft);
    connect(m_retry, &QPushButton::clicked, this, [this] { m_monitor.retrySave(); });
    const QMargins bleed = ScreenTimePageCard::shadowBleed();
    ShadowBleed::addWidget(sections, m_errorCard, bleed);

    m_introCard = new ScreenTimePageCard(content());
    m_introCard->setObjectName(QStringLiteral("introductionCard"));
    m_intro = new ScreenTimeIntroduction(m_monitor, m_introCard);
    m_introCard->body()->addWidget(m_intro);
    ShadowBleed::addWidget(sections, m_introCard, bleed);

    ShadowBleed::addContainer(sections, buildFigures(), bleed);

    m_privacy = new ScreenTimePagePrivacyNote(content());
    sections->addWidget(m_privacy);

    attachSheetsAndTimeline();

    connect(&m_monitor, &ScreenTimeMonitor::changed, this, [this] {
        if (m_state.isOnScreen())
            onMonitorChanged();
        else
            m_monitorStale = true;
    });
    m_state.setOnScreen(false);
    connect(&m_state, &ScreenTimePageState::summaryChanged, this, &ScreenTimePage::onSummaryChanged);
    connect(&m_state, &ScreenTimePageState::changed, this, &ScreenTimePage::onStateChanged);
    onMonitorChanged();
    onSummaryChanged();
    onStateChanged();
}

ScreenTimePage::~ScreenTimePage()
{
    // The popup is a top-level window of its own; it goes with the page.
    delete m_calendarPopup;
}

QWidget* ScreenTimePage::buildControls()
{
    auto* range = new QWidget;
    auto* rangeLayout = new QHBoxLayout(range);
    rangeLayout->setContentsMargins(0, 0, 0, 0);
    rangeLayout->setSpacing(12);

    auto* picker = new QWidget(range);
    picker->setObjectName(QStringLiteral("rangePicker"));
    picker->setAccessibleName(L10n::string(QStringLiteral("统计范围")));
    picker->setFixedWidth(180);
    auto* pickerLayout = new QHBoxLayout(picker);
    pickerLayout->setContentsMargins(0, 0, 0, 0);
    pickerLayout->setSpacing(0);
    m_dayRange = segment(QStringLiteral("按日"), picker);
    m_dayRange->setObjectName(QStringLiteral("dayRangeButton"));
    m_weekRange = segment(QStringLiteral("最近 7 天"), picker);
    m_weekRange->setObjectName(QStringLiteral("weekRangeButton"));
    auto* group = new QButtonGroup(picker);
    group->setExclusive(true);
    group->addButton(m_dayRange);
    group->addButton(m_weekRange);
    pickerLayout->addWidget(m_dayRange, 1);
    pickerLayout->addWidget(m_weekRange, 1);
    connect(m_dayRange, &QPushButton::clicked, this, [this] { m_state.setWeekly(false); });
    connect(m_weekRange, &QPushButton::clicked, this, [this] { m_state.setWeekly(true); });
    picker->setAttribute(Qt::WA_StyledBackground);
    ButtonStyles::segments(picker);
    rangeLayout->addWidget(picker);

    m_dayButton = new DayButton(range);
    m_dayButton->setObjectName(QStringLiteral("dayButton"));
    m_dayButton->setToolTip(L10n::string(QStringLiteral("选择日期")));
    m_dayButton->setAccessibleName(L10n::string(QStringLiteral("选择日期")));
    connect(m_dayButton, &QPushButton::clicked, this, [this] { m_state.setShowCalendar(!m_state.showCalendar()); });
    rangeLayout->addWidget(m_dayButton);

    // The calendar popover: today and the 29 days before it, the days the monitor keeps.
    m_calendarPopup = new ScreenTimeCalendarPopup;
    m_calendar = m_calendarPopup->calendar();
    connect(m_calendarPopup, &ScreenTimeCalendarPopup::todayPressed, this, [this] {
        m_state.setDay(m_state.now());
        m_state.setShowCalendar(false);
    });
    connect(m_calendarPopup, &ScreenTimeCalendarPopup::donePressed, this, [this] { m_state.setShowCalendar(false); });
    connect(m_calendarPopup, &ScreenTimeCalendarPopup::dayPicked, this, [this](QDate date) {
        // The picker changes the date and keeps the time of day.
        const QTimeZone zone = m_state.calendar();
        const QDateTime current = localTime(m_state.day(), zone);
        QDateTime picked(date, current.time(), zone);
        if (!picked.isValid())
            picked = date.startOfDay(zone);
        if (picked.isValid())
            m_state.setDay(instantOf(picked));
    });
    // A click outside closes the popover; the state follows.
    connect(m_calendarPopup, &ScreenTimeCalendarPopup::hidden, this, [this] { m_state.setShowCalendar(false); });

    m_recording = new ScreenTimeRecordingControls(m_monitor, m_state);
    m_controls = new ControlRow(range, m_recording, content());
    m_controls->setObjectName(QStringLiteral("controlRow"));
    return m_controls;
}

ScreenTimePageCard* ScreenTimePage::metricCard(const QString& title, const QString& symbol, const QColor& tint, int index)
{
    auto* card = new ScreenTimePageCard;
    auto* label = new SymbolTextLabel(card);
    label->setSymbol(symbol);
    label->setText(L10n::string(title));
    // Small text: the tint's text shade, which reads on the card where the tint does not.
    label->setColorPair(OnePalette::textShade(tint));
    label->setBaseFont(UiFonts::sans(12));
    label->setMinimumScale(0.7);
    auto* value = new FittedLabel(card);
    value->setObjectName(QStringLiteral("metricValue%1").arg(index));
    value->setBaseFont(UiFonts::figures(23, QFont::Bold));
    value->setMinimumScale(0.65);
    value->setColorPair(OnePalette::text());
    card->body()->addWidget(label);
    card->body()->addWidget(value);
    m_metricValues[index] = value;
    return card;
}

QWidget* ScreenTimePage::buildFigures()
{
    m_figures = new QWidget(content());
    m_figures->setObjectName(QStringLiteral("figures"));
    auto* layout = new QVBoxLayout(m_figures);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(18);

    // Every card keeps room for its shadow around it (the figures themselves have that room).
    const QMargins bleed = ScreenTimePageCard::shadowBleed();
    auto* currentCard = new ScreenTimePageCard(m_figures);
    m_current = new ScreenTimeCurrentActivity(currentCard);
    currentCard->body()->addWidget(m_current);
    ShadowBleed::addWidget(layout, currentCard, bleed);

    auto* grid = new QGridLayout;
    grid->setHorizontalSpacing(14);
    grid->setVerticalSpacing(14);
    layout->addLayout(grid);
    const struct {
        const char* title;
        const char* symbol;
        QColor tint;
    } metrics[] = {
        {"有效使用时间", "clock", OnePalette::blue()},
        {"最长连续使用", "timer", OnePalette::lavender()},
        {"使用应用", "app", OnePalette::mint()},
    };
    for (int i = 0; i < 3; ++i) {
        ScreenTimePageCard* card = metricCard(QString::fromUtf8(metrics[i].title), QString::fromUtf8(metrics[i].symbol),
                                              metrics[i].tint, i);
        ShadowBleed::addWidget(grid, card, 0, i, bleed);
    }
    for (int column = 0; column < 3; ++column) {
        grid->setColumnStretch(column, 1);
        grid->setColumnMinimumWidth(column, 10);
    }

    auto* trendCard = new ScreenTimePageCard(m_figures);
    m_trend = new ScreenTimeTrendChart(m_state, trendCard);
    trendCard->body()->addWidget(m_trend);
    ShadowBleed::addWidget(layout, trendCard, bleed);

    auto* rankingCard = new ScreenTimePageCard(m_figures);
    m_ranking = new ScreenTimeAppRanking(m_state, rankingCard);
    rankingCard->body()->addWidget(m_ranking);
    ShadowBleed::addWidget(layout, rankingCard, bleed);

    // The activity timeline card is joined here (attachSheetsAndTimeline).
    m_timelineHolder = new QWidget(m_figures);
    m_timelineHolder->setObjectName(QStringLiteral("timelineHolder"));
    auto* holder = new QVBoxLayout(m_timelineHolder);
    holder->setContentsMargins(0, 0, 0, 0);
    ShadowBleed::addContainer(layout, m_timelineHolder, bleed);
    return m_figures;
}

void ScreenTimePage::attachSheetsAndTimeline()
{
    ShadowBleed::addWidget(static_cast<QBoxLayout*>(m_timelineHolder->layout()),
                           new ScreenTimeTimelineCard(m_state, m_timelineHolder), ScreenTimePageCard::shadowBleed());
    // The sheets are window-modal, open without blocking and delete themselves when closed.
    connect(this, &ScreenTimePage::detailSheetRequested, this, [this] {
        (new ScreenTimeDetailSheet(m_state, this))->open();
    });
    connect(this, &ScreenTimePage::allAppsSheetRequested, this, [this] {
        (new ScreenTimeAllAppsSheet(m_state, this))->open();
    });
}

void ScreenTimePage::showEvent(QShowEvent* event)
{
    DashboardScrollPage::showEvent(event);
    m_monitor.start();
    if (m_monitorStale) {
        m_monitorStale = false;
        onMonitorChanged();
    }
    m_state.refreshSummary();
    m_state.setOnScreen(true);
}

void ScreenTimePage::hideEvent(QHideEvent* event)
{
    DashboardScrollPage::hideEvent(event);
    m_state.setOnScreen(false);
}

void ScreenTimePage::onMonitorChanged()
{
    m_recording->refresh();
    const std::optional<QString> error = m_monitor.storageError();
    m_errorCard->setVisible(error.has_value());
    if (error)
        ScreenTimePageStyle::setText(m_errorText, L10n::string(*error));
    m_retry->setVisible(m_monitor.canRetrySave());
    // While the record is being read it is not known whether it was ever switched on.
    const bool introduction = !m_monitor.startedAt() && !error && !m_monitor.isLoading();
    m_introCard->setVisible(introduction);
    const std::optional<QString> reason = m_monitor.notCountingReason();
    m_intro->setReason(reason);
    m_figures->setVisible(!introduction);
    ScreenTimeCurrentActivityModel current = ScreenTimeCurrentActivityModel::make(
        m_monitor.currentApp(), m_monitor.state(), m_monitor.spans(), m_state.now(), reason);
    if (current.app)
        current.initials = m_state.initials(current.app->name);
    m_current->setModel(current);
    m_trend->setCounting(m_monitor.enabled(), !reason.has_value());
    m_privacy->setStartedAt(m_monitor.startedAt(), m_state.calendar());
}

void ScreenTimePage::onSummaryChanged()
{
    const ActivitySummary& summary = m_state.summary();
    m_metricValues[0]->setText(ScreenTimePageText::duration(summary.total()));
    m_metricValues[1]->setText(ScreenTimePageText::duration(summary.longest));
    m_metricValues[2]->setText(QString::number(summary.apps.size()));
    m_trend->refresh();
    m_ranking->refresh();
}

void ScreenTimePage::onStateChanged()
{
    const bool weekly = m_state.weekly();
    m_dayRange->setChecked(!weekly);
    m_weekRange->setChecked(weekly);
    m_dayButton->setVisible(!weekly);
    const QString dayText = ScreenTimePageText::dateText(m_state.day(), ScreenTimePageText::DateStyle::abbreviated,
                                                         ScreenTimePageText::TimeStyle::omitted, m_state.calendar());
    if (m_dayButton->text() != dayText) {
        m_dayButton->setText(dayText);
        m_dayButton->setAccessibleDescription(dayText);
        m_dayButton->updateGeometry();
    }
    syncCalendar();
    m_trend->refresh();
    m_ranking->refresh();
    syncAlert();

    if (const auto& snapshot = m_state.detailSnapshot()) {
        if (m_requestedDetail != snapshot->id) {
            m_requestedDetail = snapshot->id;
            emit detailSheetRequested();
        }
    } else {
        m_requestedDetail.reset();
    }
    if (m_state.showAllApps() != m_requestedAllApps) {
        m_requestedAllApps = m_state.showAllApps();
        if (m_requestedAllApps)
            emit allAppsSheetRequested();
    }
}

void ScreenTimePage::syncCalendar()
{
    const bool show = m_state.showCalendar() && !m_state.weekly() && isVisible();
    if (show) {
        const UserCalendar calendar = m_state.userCalendar();
        const QTimeZone& zone = calendar.timeZone;
        const QDate today = localTime(m_state.now(), zone).date();
        m_calendarPopup->setFirstDayOfWeek(calendar.firstWeekday);
        m_calendarPopup->setDays(today.addDays(-29), today);
        m_calendarPopup->setPicked(localTime(m_state.day(), zone).date());
        if (!m_calendarPopup->isVisible()) {
            m_calendarPopup->adjustSize();
            const QPoint below = m_dayButton->mapToGlobal(QPoint(0, m_dayButton->height() + 4));
            m_calendarPopup->move(below);
            m_calendarPopup->show();
        }
    } else if (m_calendarPopup->isVisible()) {
        m_calendarPopup->hide();
    }
}

void ScreenTimePage::syncAlert()
{
    if (m_state.confirmClear() && !m_alert) {
        auto* alert = new QMessageBox(this);
        alert->setObjectName(QStringLiteral("clearAlert"));
        alert->setAttribute(Qt::WA_DeleteOnClose);
        alert->setWindowModality(Qt::WindowModal);
        alert->setIcon(QMessageBox::Warning);
        alert->setText(L10n::string(QStringLiteral("清除所有活动记录？")));
        alert->setInformativeText(L10n::string(QStringLiteral("此操作会删除这台 Mac 的全部活动记录，并关闭计时。之后可重新开启。")));
        QPushButton* cancel = alert->addButton(ControlText::literal(L10n::string(QStringLiteral("取消"))), QMessageBox::RejectRole);
        QPushButton* clear = alert->addButton(ControlText::literal(L10n::string(QStringLiteral("清除记录"))), QMessageBox::DestructiveRole);
        cancel->setObjectName(QStringLiteral("cancelClearButton"));
        clear->setObjectName(QStringLiteral("confirmClearButton"));
        alert->setDefaultButton(cancel);
        alert->setEscapeButton(cancel);
        connect(alert, &QMessageBox::finished, this, [this, alert, clear] {
            m_alert = nullptr;
            if (alert->clickedButton() == clear)
                m_state.clearRecords();
            else
                m_state.setConfirmClear(false);
        });
        m_alert = alert;
        alert->open();
    } else if (!m_state.confirmClear() && m_alert && m_alert->isVisible()) {
        m_alert->close();
    }
}
