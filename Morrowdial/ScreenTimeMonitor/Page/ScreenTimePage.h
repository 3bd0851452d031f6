#pragma once

#include "UI/DashboardScrollPage.h"
#include "ScreenTimeMonitor/Page/ScreenTimePageState.h"

#include <QMessageBox> // a QPointer member needs the complete type
#include <QPointer>
#include <QUuid>

#include <optional>

class FittedLabel;
class QBoxLayout;
class QCalendarWidget;
class QLabel;

class QPushButton;
class QVBoxLayout;
class ScreenTimeAppRanking;
class ScreenTimeCalendarPopup;
class ScreenTimeCurrentActivity;
class ScreenTimeIntroduction;
class ScreenTimeMonitor;
class ScreenTimePageCard;
class ScreenTimePagePrivacyNote;
class ScreenTimeRecordingControls;
class ScreenTimeTrendChart;
class SymbolTextLabel;

// The dashboard's screen-time page: range and recording controls, the storage-error banner,
// the introduction or the figures (current activity, metrics, trend, ranking, timeline) and the
// privacy note. It starts the monitor when shown and never stops it.
class ScreenTimePage : public DashboardScrollPage {
    Q_OBJECT
public:
    explicit ScreenTimePage(ScreenTimeMonitor& monitor, ScreenTimePageState::Environment environment = {},
                            QWidget* parent = nullptr);
    // The shared monitor, the system clock and calendar.
    explicit ScreenTimePage(QWidget* parent = nullptr);
    ~ScreenTimePage() override;

    ScreenTimePageState& state() { return m_state; }
    ScreenTimeMonitor& monitor() { return m_monitor; }

    // Parts, for tests.
    QPushButton* dayRangeButton() const { return m_dayRange; }
    QPushButton* weekRangeButton() const { return m_weekRange; }
    QPushButton* dayButton() const { return m_dayButton; }
    ScreenTimeCalendarPopup* calendarPopup() const { return m_calendarPopup; }
    QCalendarWidget* calendar() const { return m_calendar; }
    QWidget* controlRow() const { return m_controls; }
    ScreenTimeRecordingControls* recordingControls() const { return m_recording; }
    ScreenTimePageCard* storageErrorCard() const { return m_errorCard; }
    QPushButton* retrySaveButton() const { return m_retry; }
    QLabel* storageErrorText() const { return m_errorText; }
    ScreenTimePageCard* introductionCard() const { return m_introCard; }
    ScreenTimeIntroduction* introduction() const { return m_intro; }
    QWidget* figures() const { return m_figures; }
    ScreenTimeCurrentActivity* currentActivity() const { return m_current; }
    FittedLabel* metricValue(int index) const { return m_metricValues[index]; }
    ScreenTimeTrendChart* trend() const { return m_trend; }
    ScreenTimeAppRanking* ranking() const { return m_ranking; }
    QWidget* timelineHolder() const { return m_timelineHolder; }
    ScreenTimePagePrivacyNote* privacyNote() const { return m_privacy; }
    QMessageBox* clearAlert() const { return m_alert; }

Q_SIGNALS:
    // A details snapshot was set (each new id asks once) / the all-applications sheet was asked for.
    void detailSheetRequested();
    void allAppsSheetRequested();

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    QWidget* buildControls();
    QWidget* buildFigures();
    ScreenTimePageCard* metricCard(const QString& title, const QString& symbol, const QColor& tint, int index);
    // Where the activity timeline card and the two sheets are joined to the page.
    void attachSheetsAndTimeline();

    void onMonitorChanged();
    void onSummaryChanged();
    void onStateChanged();
    void syncCalendar();
    void syncAlert();

    ScreenTimeMonitor& m_monitor;
    ScreenTimePageState m_state;

    QWidget* m_controls = nullptr;
    QPushButton* m_dayRange = nullptr;
    QPushButton* m_weekRange = nullptr;
    QPushButton* m_dayButton = nullptr;
    ScreenTimeCalendarPopup* m_calendarPopup = nullptr;
    QCalendarWidget* m_calendar = nullptr;
    ScreenTimeRecordingControls* m_recording = nullptr;
    ScreenTimePageCard* m_errorCard = nullptr;
    QLabel* m_errorText = nullptr;
    QPushButton* m_retry = nullptr;
    ScreenTimePageCard* m_introCard = nullptr;
    ScreenTimeIntroduction* m_intro = nullptr;
    QWidget* m_figures = nullptr;
    ScreenTimeCurrentActivity* m_current = nullptr;
    FittedLabel* m_metricValues[3] = {};
    ScreenTimeTrendChart* m_trend = nullptr;
    ScreenTimeAppRanking* m_ranking = nullptr;
    QWidget* m_timelineHolder = nullptr;
    ScreenTimePagePrivacyNote* m_privacy = nullptr;
    QPointer<QMessageBox> m_alert;

    std::optional<QUuid> m_requestedDetail;
    bool m_requestedAllApps = false;
    // Off screen the monitor's changes are only noted, and shown when the page comes back.
    bool m_monitorStale = false;
};
