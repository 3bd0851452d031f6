#include "WidgetTestSupport.h"

#include "MonitorTimelineProvider.h"
#include "TimelineHost.h"

#include "support/TempHome.h"

#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

using namespace widget;
using namespace widgettest;

namespace {

MonitorTimeline timelineOf(const MonitorTimelineProvider& provider)
{
    MonitorTimeline result;
    int calls = 0;
    provider.getTimeline({}, [&](MonitorTimeline t) {
        result = std::move(t);
        ++calls;
    });
    EXPECT_EQ(calls, 1) << "the completion runs exactly once, before the call returns";
    return result;
}

MonitorTimelineEntry snapshotOf(const MonitorTimelineProvider& provider, bool preview)
{
    MonitorTimelineEntry result;
    int calls = 0;
    provider.getSnapshot({preview}, [&](MonitorTimelineEntry e) {
        result = std::move(e);
        ++calls;
    });
    EXPECT_EQ(calls, 1);
    return result;
}

} // namespace

TEST(WidgetTimeline, OneEntryReloadedFiveMinutesLater)
{
    TempHome home;
    writeSuite(fixtureBytes());
    ManualWidgetClock clock(utc(2025, 12, 14, 14, 7, 30));
    const MonitorTimelineProvider provider(clock);

    const MonitorTimeline timeline = timelineOf(provider);
    ASSERT_EQ(timeline.entries.size(), 1);
    EXPECT_EQ(timeline.entries[0].date, clock.now());
    EXPECT_EQ(timeline.entries[0].snapshot, *MonitorWidgetSnapshot::decode(fixtureBytes()));
    EXPECT_EQ(timeline.reloadAfter, utc(2025, 12, 14, 14, 12, 30));
}

TEST(WidgetTimeline, WithoutARecordEveryRequestCarriesTheEmptyRecord)
{
    TempHome home;
    ManualWidgetClock clock(utc(2025, 12, 14, 9, 0));
    const MonitorTimelineProvider provider(clock);
    EXPECT_EQ(timelineOf(provider).entries.value(0).snapshot, MonitorWidgetSnapshot::empty());
    EXPECT_EQ(snapshotOf(provider, false).snapshot, MonitorWidgetSnapshot::empty());
}

TEST(WidgetTimeline, GalleryPreviewShowsThePlaceholderEvenWithARecord)
{
    TempHome home;
    writeSuite(fixtureBytes());
    ManualWidgetClock clock(utc(2025, 12, 14, 9, 0));
    const MonitorTimelineProvider provider(clock);
    EXPECT_EQ(snapshotOf(provider, true).snapshot, MonitorWidgetSnapshot::placeholder());
    EXPECT_EQ(snapshotOf(provider, false).snapshot, *MonitorWidgetSnapshot::decode(fixtureBytes()));
    EXPECT_EQ(provider.placeholder({}).snapshot, MonitorWidgetSnapshot::placeholder());
    EXPECT_EQ(provider.placeholder({}).date, clock.now());
}

TEST(WidgetTimeline, HostReloadsWhenTheWallClockPassesTheReloadDate)
{
    TempHome home;
    writeSuite(fixtureBytes());
    ManualWidgetClock clock(utc(2025, 12, 14, 14, 0));
    TimelineHost host(clock);
    host.start();
    ASSERT_EQ(host.reloadCount(), 1);

    clock.advance(4 * 60 + 59);
    host.checkSchedule();
    EXPECT_EQ(host.reloadCount(), 1);

    // A machine that slept for an hour reloads at the first check after waking.
    QJsonObject newer = QJsonDocument::fromJson(fixtureBytes()).object();
    newer.insert(QStringLiteral("todayTokens"), 42);
    writeSuite(QJsonDocument(newer).toJson(QJsonDocument::Compact));
    clock.advance(3600);
    host.checkSchedule();
    EXPECT_EQ(host.reloadCount(), 2);
    EXPECT_EQ(host.currentEntry().snapshot.todayTokens, 42);
    EXPECT_EQ(host.timeline().reloadAfter, clock.now().addSecs(300));

    clock.advance(300);
    host.checkSchedule();
    EXPECT_EQ(host.reloadCount(), 3) << "exactly at the reload date";
}

TEST(WidgetTimeline, ReloadRequestsInABurstAreServedOnce)
{
    TempHome home;
    ManualWidgetClock clock(utc(2025, 12, 14, 14, 0));
    TimelineHost host(clock);
    host.start();
    QSignalSpy changed(&host, &TimelineHost::timelineChanged);

    writeSuite(fixtureBytes());
    for (int i = 0; i < 20; ++i)
        host.requestReload();
    EXPECT_EQ(changed.count(), 0) << "served after the burst, not per request";
    ASSERT_TRUE(changed.wait(1000));
    QTest::qWait(TimelineHost::kCoalesceMs * 2);
    EXPECT_EQ(changed.count(), 1);
    EXPECT_EQ(host.reloadCount(), 2);
    EXPECT_TRUE(host.currentEntry().snapshot.hasLiveData());

    host.requestReload();
    EXPECT_TRUE(changed.wait(1000)) << "a later request is served again";
    EXPECT_EQ(host.reloadCount(), 3);
}
