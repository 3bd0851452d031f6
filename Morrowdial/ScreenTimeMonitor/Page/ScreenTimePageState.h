#pragma once

#include "Core/Clock.h"
#include "ScreenTimeMonitor/ActivitySummary.h"

#include <QDateTime>
#include <QHash>
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QTimeZone>
#include <QUuid>

#include <functional>
#include <optional>

class ScreenTimeMonitor;

// The frozen content of one activity-details sheet: the spans are copied when the sheet opens,
// so spans recorded while it is open do not change it. A fresh id per opening.
struct ScreenTimeDetailSnapshot {
    QUuid id;
    QList<ActivitySpan> spans;
    QString title;
    ActivityInstant capturedAt = 0;
};

// The screen-time page's view state, kept apart from the widgets so it can be driven by tests.
// Every setter that changes something emits `changed()`; `summaryChanged()` follows each
// recomputation of the cached summary. Nothing here draws.
class ScreenTimePageState : public QObject {
    Q_OBJECT
public:
    static constexpr qint64 detailPageSize = 20;

    struct Environment {
        // The wall clock, seconds since 2001-01-01 UTC (ActivityInstant).
        std::function<ActivityInstant()> clock;
        // The calendar whose days and hours the page counts in and whose weeks its date picker
        // shows; the user's (UserCalendar::current(), as the agents' week range) when empty.
        std::function<UserCalendar()> calendar;
        // The spans to summarise; the monitor's when empty.
        std::function<QList<ActivitySpan>()> spans;
    };

    // `monitor` may be null (tests): then `environment.spans` supplies the spans.
    explicit ScreenTimePageState(ScreenTimeMonitor* monitor, Environment environment = {},
                                 QObject* parent = nullptr);

    bool weekly() const { return m_weekly; }
    ActivityInstant day() const { return m_day; }
    std::optional<ActivityInstant> selectedBucket() const { return m_selectedBucket; }
    std::optional<QString> selectedApp() const { return m_selectedApp; }
    bool showAllApps() const { return m_showAllApps; }
    const std::optional<ScreenTimeDetailSnapshot>& detailSnapshot() const { return m_detailSnapshot; }
    QString detailSearch() const { return m_detailSearch; }
    QString appSearch() const { return m_appSearch; }
    qint64 detailPage() const { return m_detailPage; }
    bool confirmClear() const { return m_confirmClear; }
    bool showCalendar() const { return m_showCalendar; }
    const ActivitySummary& summary() const { return m_summary; }
    // The letters of an application's tile, where it has no icon: the range's applications are
    // the ones the ranking, the timeline and their sheets show together, so their tiles read apart
    // and one application's reads the same in each of them. A name outside the range gets its own.
    QString initials(const QString& name) const;

    // The selected range: one calendar day, or today and the six days before it.
    std::pair<ActivityInstant, ActivityInstant> interval() const;
    void refreshSummary();
    // The summary's spans narrowed by the selected application and bucket, newest first.
    QList<ActivitySpan> timeline() const;
    // Spans whose application name contains `detailSearch` (trimmed; case-insensitive).
    QList<ActivitySpan> searchedDetails(const QList<ActivitySpan>& spans) const;
    // Number of detail pages for `count` spans; at least 1.
    static qint64 pageCount(qint64 count);
    UserCalendar userCalendar() const;
    // The user calendar's time zone.
    QTimeZone calendar() const;
    ActivityInstant now() const;

    // Off screen, the monitor's publications only mark the summary stale (the monitor publishes
    // every second); the page recomputes the summary itself when it comes back on screen.
    void setOnScreen(bool onScreen) { m_onScreen = onScreen; }
    bool isOnScreen() const { return m_onScreen; }
    bool isSummaryStale() const { return m_stale; }

    // Range changes clear the bucket and app selections and recompute the summary.
    void setWeekly(bool weekly);
    void setDay(ActivityInstant day);
    // Picking the selected bucket/app again clears it.
    void toggleBucket(ActivityInstant bucketStart);
    void toggleApp(const QString& appId);
    void clearFilters();
    void setShowAllApps(bool show);
    void openAllApps(); // empties appSearch, then shows the sheet
    void openDetails(const QList<ActivitySpan>& spans, const QString& title);
    void closeDetails();
    void setDetailSearch(const QString& text); // resets detailPage to 0 on a change
    void setAppSearch(const QString& text);
    void setDetailPage(qint64 page);
    void setConfirmClear(bool confirm);
    void setShowCalendar(bool show);
    // The confirmed clear-records action: clears the monitor and both selections.
    void clearRecords();

Q_SIGNALS:
    void changed();
    void summaryChanged();

private:
    void scheduleRefresh();

    ScreenTimeMonitor* m_monitor;
    Environment m_env;
    bool m_weekly = false;
    ActivityInstant m_day = 0;
    std::optional<ActivityInstant> m_selectedBucket;
    std::optional<QString> m_selectedApp;
    bool m_showAllApps = false;
    std::optional<ScreenTimeDetailSnapshot> m_detailSnapshot;
    QString m_detailSearch;
    QString m_appSearch;
    qint64 m_detailPage = 0;
    bool m_confirmClear = false;
    bool m_showCalendar = false;
    ActivitySummary m_summary;
    QStringList m_initialsFor; // the range's names, sorted, that m_initials was made for
    QHash<QString, QString> m_initials;
    bool m_refreshQueued = false;
    bool m_onScreen = true;
    bool m_stale = false;
};
