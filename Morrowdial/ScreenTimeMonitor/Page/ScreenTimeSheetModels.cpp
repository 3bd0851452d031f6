#include "ScreenTimeMonitor/Page/ScreenTimeSheetModels.h"

#include "Core/AppLanguage.h"
#include "Core/L10n.h"
#include "ScreenTimeMonitor/Page/ScreenTimePageState.h"
#include "ScreenTimeMonitor/Page/ScreenTimePageText.h"

#include <QDateTime>
#include <QLocale>

#include <algorithm>
#include <cmath>

namespace {

const QString kMiddleDot = QStringLiteral(" · ");
const QString kEnDash = QStringLiteral(" – ");

} // namespace

QString screenTimePeriodTitle(ActivityInstant start, ActivityInstant end, bool weekly, const QTimeZone& zone)
{
    if (weekly)
        return ScreenTimePageText::dateText(start, true, false, zone);
    return ScreenTimePageText::dateText(start, false, true, zone) + kEnDash
        + ScreenTimePageText::dateText(end, false, true, zone);
}

QString screenTimeClockText(ActivityInstant instant, const QTimeZone& zone)
{
    const QLocale locale = AppLanguage::sceneLanguage().locale();
    QString format = locale.timeFormat(QLocale::ShortFormat);
    // The short form carries hours and minutes only; seconds follow the minutes.
    if (!format.contains(QLatin1Char('s'))) {
        const qsizetype minutes = format.indexOf(QLatin1String("mm"));
        if (minutes >= 0)
            format.insert(minutes + 2, QStringLiteral(":ss"));
        else
            format = QStringLiteral("HH:mm:ss");
    }
    const QDateTime at = QDateTime::fromMSecsSinceEpoch(
        static_cast<qint64>(std::floor((instant + kActivityEpochOffset) * 1000.0)), zone);
    return locale.toString(at.time(), format);
}

ScreenTimeTimelineModel ScreenTimeTimelineModel::make(const ScreenTimePageState& state)
{
    ScreenTimeTimelineModel model;
    const bool weekly = state.weekly();
    const QTimeZone zone = state.calendar();
    const ActivitySummary& summary = state.summary();
    model.detailKey = weekly ? QStringLiteral("按天汇总，选择日期查看明细") : QStringLiteral("按小时汇总，选择时段查看明细");

    for (const ActivitySummary::AppTotal& total : summary.apps)
        model.appOptions.append({total.app.id, total.app.name});
    for (const ActivitySummary::Bucket& bucket : summary.buckets)
        model.bucketOptions.append({bucket.start, ScreenTimePageText::dateText(bucket.start, weekly, !weekly, zone)});

    if (const std::optional<QString> app = state.selectedApp()) {
        model.appIndex = -1;
        for (int i = 0; i < model.appOptions.size(); ++i)
            if (model.appOptions[i].id == *app) {
                model.appIndex = i + 1;
                break;
            }
    }
    if (const std::optional<ActivityInstant> bucket = state.selectedBucket()) {
        model.bucketIndex = -1;
        for (int i = 0; i < model.bucketOptions.size(); ++i)
            if (model.bucketOptions[i].start == *bucket) {
                model.bucketIndex = i + 1;
                break;
            }
    }
    model.showReset = state.selectedApp().has_value() || state.selectedBucket().has_value();

    model.timeline = state.timeline();
    const auto [start, end] = state.interval();
    const QList<ActivityTimelineGroup> groups = ActivityTimelineGroup::make(model.timeline, start, end, !weekly, zone);
    model.groupCount = int(groups.size());
    model.showEmpty = groups.isEmpty();
    for (int i = 0; i < std::min<int>(maxRows, model.groupCount); ++i) {
        const ActivityTimelineGroup& group = groups[i];
        ScreenTimePeriodRow row;
        row.start = group.start;
        row.end = group.end;
        row.title = screenTimePeriodTitle(group.start, group.end, weekly, zone);
        QStringList names;
        for (int a = 0; a < group.apps.size(); ++a) {
            if (a < 3) {
                row.iconApps.append(group.apps[a].app);
                row.iconInitials.append(state.initials(group.apps[a].app.name));
            }
            if (a < 2)
                names.append(group.apps[a].app.name);
        }
        row.names = names.join(kMiddleDot);
        if (group.apps.size() > 2)
            row.moreApps = L10n::format(QStringLiteral("等 %d 个应用"), group.apps.size());
        row.duration = ScreenTimePageText::duration(group.total);
        row.spanCount = L10n::format(QStringLiteral("%d 段活动"), group.spans.size());
        row.spans = group.spans;
        model.rows.append(row);
    }
    model.showFooter = !model.timeline.isEmpty();
    if (model.showFooter) {
        model.footerCount = L10n::format(QStringLiteral("共 %d 个时段"), model.groupCount);
        model.detailsButton = L10n::format(QStringLiteral("查看全部明细（%d）"), model.timeline.size());
    }
    return model;
}

ScreenTimeDetailPage ScreenTimeDetailPage::make(const ScreenTimePageState& state)
{
    ScreenTimeDetailPage page;
    const QTimeZone zone = state.calendar();
    const std::optional<ScreenTimeDetailSnapshot>& snapshot = state.detailSnapshot();
    if (snapshot) {
        page.title = snapshot->title;
        page.searched = state.searchedDetails(snapshot->spans);
        page.captured = L10n::string(QStringLiteral("截至")) + QLatin1Char(' ') + screenTimeClockText(snapshot->capturedAt, zone);
    }
    const qint64 size = ScreenTimePageState::detailPageSize;
    page.pageCount = ScreenTimePageState::pageCount(page.searched.size());
    page.currentPage = std::clamp<qint64>(state.detailPage(), 0, page.pageCount - 1);
    double seconds = 0;
    for (const ActivitySpan& span : page.searched)
        seconds += span.duration();
    const qint64 first = page.currentPage * size;
    for (qint64 i = first; i < std::min<qint64>(first + size, page.searched.size()); ++i) {
        const ActivitySpan& span = page.searched[i];
        page.rows.append({span.app, state.initials(span.app.name),
                          ScreenTimePageText::dateText(span.start, true, false, zone) + QLatin1Char(' ')
                              + screenTimeClockText(span.start, zone) + kEnDash + screenTimeClockText(span.end, zone),
                          ScreenTimePageText::duration(span.duration())});
    }
    page.header = L10n::format(QStringLiteral("%d 段活动"), page.searched.size()) + kMiddleDot
        + ScreenTimePageText::duration(seconds);
    page.position = L10n::format(QStringLiteral("第 %d / %d 页"), page.currentPage + 1, page.pageCount);
    page.canGoBack = page.currentPage > 0;
    page.canGoForward = page.currentPage + 1 < page.pageCount;
    return page;
}

namespace ScreenTimeAllApps {

QList<ActivitySummary::AppTotal> filtered(const QList<ActivitySummary::AppTotal>& apps, const QString& search)
{
    if (search.isEmpty())
        return apps;
    QList<ActivitySummary::AppTotal> kept;
    for (const ActivitySummary::AppTotal& total : apps)
        if (total.app.name.contains(search, Qt::CaseInsensitive))
            kept.append(total);
    return kept;
}

} // namespace ScreenTimeAllApps
