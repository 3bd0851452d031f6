#pragma once

#include "ScreenTimeMonitor/ActivitySummary.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <QTimeZone>

#include <optional>

class ScreenTimePageState;

// What the activity-timeline card, the details sheet and the all-apps sheet show, worked out from
// the page state without any widget. The widgets compare a fresh model with the one they show and
// touch only what differs: the monitor publishes every second while recording.

// One period row of the timeline card.
struct ScreenTimePeriodRow {
    ActivityInstant start = 0;
    ActivityInstant end = 0;
    QString title;
    QList<ActivityApp> iconApps; // the first three applications
    QStringList iconInitials;    // the letters of their tiles where they have no icon
    QString names;               // the first two names, joined by " · "
    QString moreApps;            // "等 %d 个应用" with the count when there are more than two; else empty
    QString duration;
    QString spanCount;
    QList<ActivitySpan> spans; // what the row opens

    friend bool operator==(const ScreenTimePeriodRow&, const ScreenTimePeriodRow&) = default;
};

struct ScreenTimeAppOption {
    QString id;
    QString name;
    friend bool operator==(const ScreenTimeAppOption&, const ScreenTimeAppOption&) = default;
};

struct ScreenTimeBucketOption {
    ActivityInstant start = 0;
    QString text;
    friend bool operator==(const ScreenTimeBucketOption&, const ScreenTimeBucketOption&) = default;
};

struct ScreenTimeTimelineModel {
    static constexpr int maxRows = 5;

    QString detailKey; // the heading's detail, a source text
    // Options after the first ("全部应用", "全部时段") of the two pickers.
    QList<ScreenTimeAppOption> appOptions;
    QList<ScreenTimeBucketOption> bucketOptions;
    // Index into the picker including its first option: 0 is none; -1 is a selection that
    // none of the options stands for.
    int appIndex = 0;
    int bucketIndex = 0;
    bool showReset = false;
    bool showEmpty = true;
    QList<ScreenTimePeriodRow> rows; // the newest groups, at most maxRows
    int groupCount = 0;
    QList<ActivitySpan> timeline;
    bool showFooter = false;
    QString footerCount;
    QString detailsButton;

    static ScreenTimeTimelineModel make(const ScreenTimePageState& state);
};

// A period's title: the date in the 7-day view, the hour "start – end" in the day view.
QString screenTimePeriodTitle(ActivityInstant start, ActivityInstant end, bool weekly, const QTimeZone& zone);

// A time of day with seconds, in the interface language's locale.
QString screenTimeClockText(ActivityInstant instant, const QTimeZone& zone);

// One span row of the details sheet.
struct ScreenTimeDetailRow {
    ActivityApp app;
    QString initials; // the letters of its tile where it has no icon
    QString range;
    QString duration;
    friend bool operator==(const ScreenTimeDetailRow&, const ScreenTimeDetailRow&) = default;
};

// One drawing of the details sheet for the page's current snapshot, search and page.
struct ScreenTimeDetailPage {
    QList<ActivitySpan> searched;
    qint64 pageCount = 1;
    qint64 currentPage = 0;
    QList<ScreenTimeDetailRow> rows; // the spans of the current page
    QString title;
    QString header;   // "%d 段活动 · <duration>" of the searched spans
    QString captured; // "截至 <time>"
    QString position; // "第 %d / %d 页"
    bool canGoBack = false;
    bool canGoForward = false;

    // An empty page (count 0, one page) when no snapshot is open.
    static ScreenTimeDetailPage make(const ScreenTimePageState& state);
};

namespace ScreenTimeAllApps {

// The summary's applications whose name contains `search` ignoring case, in their order; all of
// them when `search` is empty. The search is used as typed, spaces included.
QList<ActivitySummary::AppTotal> filtered(const QList<ActivitySummary::AppTotal>& apps, const QString& search);

} // namespace ScreenTimeAllApps
