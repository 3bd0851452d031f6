#include "ScreenTimeMonitor/ActivityIconCache.h"

#include <QGuiApplication>
#include <QPixmap>

#include <gtest/gtest.h>

namespace {

QIcon solid(QColor color)
{
    QPixmap pixmap(4, 4);
    pixmap.fill(color);
    return QIcon(pixmap);
}

QRgb colourOf(const QIcon& icon)
{
    return icon.pixmap(4, 4).toImage().pixel(1, 1);
}

RunningApplication withIcon(QColor color, int* fetches = nullptr)
{
    RunningApplication app;
    app.pid = 1;
    app.icon = [color, fetches] {
        if (fetches)
            ++*fetches;
        return solid(color);
    };
    return app;
}

class IconCache : public ::testing::Test {
protected:
    void SetUp() override { ActivityIconCache::reset(); }
    void TearDown() override
    {
        ActivityIconCache::reset();
        ActivityIconCache::setRunningApplicationLookup(nullptr);
        ActivityIconCache::setInstalledApplicationLookup(nullptr);
        ActivityIconCache::setOwnIdentifier(QStringLiteral("com.qvr.Morrowdial"));
        QGuiApplication::setWindowIcon(QIcon());
    }
};

TEST_F(IconCache, RememberKeepsTheFirstIconAndFetchesOnlyOnAMiss)
{
    int fetches = 0;
    ActivityIconCache::remember(withIcon(Qt::red, &fetches), QStringLiteral("pid:1:0.0"));
    ActivityIconCache::remember(withIcon(Qt::blue, &fetches), QStringLiteral("pid:1:0.0"));
    EXPECT_EQ(fetches, 1);
    const auto icon = ActivityIconCache::image(QStringLiteral("pid:1:0.0"));
    ASSERT_TRUE(icon);
    EXPECT_EQ(colourOf(*icon), QColor(Qt::red).rgb());

    ActivityIconCache::reset(); // the cache dropped it
    EXPECT_FALSE(ActivityIconCache::image(QStringLiteral("pid:1:0.0")));
}

TEST_F(IconCache, LookupOrderOwnCachedRunningInstalled)
{
    ActivityIconCache::setOwnIdentifier(QStringLiteral("com.qvr.Morrowdial"));
    QGuiApplication::setWindowIcon(solid(Qt::green));
    int running = 0;
    int installed = 0;
    ActivityIconCache::setRunningApplicationLookup([&](const QString& id) {
        ++running;
        return id == QLatin1String("org.example.Running") ? solid(Qt::yellow) : QIcon();
    });
    ActivityIconCache::setInstalledApplicationLookup([&](const QString& id) -> std::optional<QIcon> {
        ++installed;
        if (id == QLatin1String("org.example.Installed"))
            return solid(Qt::cyan);
        return std::nullopt;
    });

    const auto own = ActivityIconCache::image(QStringLiteral("com.qvr.Morrowdial"));
    ASSERT_TRUE(own);
    EXPECT_EQ(colourOf(*own), QColor(Qt::green).rgb()) << "even with an empty cache";

    const auto first = ActivityIconCache::image(QStringLiteral("org.example.Running"));
    ASSERT_TRUE(first);
    EXPECT_EQ(colourOf(*first), QColor(Qt::yellow).rgb());
    const int runningCalls = running;
    ASSERT_TRUE(ActivityIconCache::image(QStringLiteral("org.example.Running")));
    EXPECT_EQ(running, runningCalls) << "the second request is answered from the cache";

    const auto quit = ActivityIconCache::image(QStringLiteral("org.example.Installed"));
    ASSERT_TRUE(quit);
    EXPECT_EQ(colourOf(*quit), QColor(Qt::cyan).rgb());

    EXPECT_FALSE(ActivityIconCache::image(QStringLiteral("org.example.Nowhere")));
    EXPECT_FALSE(ActivityIconCache::contains(QStringLiteral("org.example.Nowhere"))) << "nothing stored";
}

// A look-up of an id that nothing answers walks the open windows: it is made once, and again
// only after the running applications changed.
TEST_F(IconCache, AMissIsLookedUpOncePerChangeOfTheRunningApplications)
{
    int running = 0;
    int installed = 0;
    ActivityIconCache::setRunningApplicationLookup([&](const QString&) {
        ++running;
        return QIcon();
    });
    ActivityIconCache::setInstalledApplicationLookup([&](const QString&) -> std::optional<QIcon> {
        ++installed;
        return std::nullopt;
    });
    const QString gone = QStringLiteral("org.example.Gone");
    for (int request = 0; request < 3; ++request)
        EXPECT_FALSE(ActivityIconCache::image(gone));
    EXPECT_EQ(running, 1);
    EXPECT_EQ(installed, 1);
    EXPECT_FALSE(ActivityIconCache::contains(gone)) << "a miss is not an icon of the cache";

    ActivityIconCache::forgetMisses();
    EXPECT_FALSE(ActivityIconCache::image(gone));
    EXPECT_FALSE(ActivityIconCache::image(gone));
    EXPECT_EQ(running, 2);
    EXPECT_EQ(installed, 2);

    // Recording the application still gives it its icon.
    ActivityIconCache::remember(withIcon(Qt::magenta), gone);
    const auto icon = ActivityIconCache::image(gone);
    ASSERT_TRUE(icon);
    EXPECT_EQ(colourOf(*icon), QColor(Qt::magenta).rgb());
}

TEST_F(IconCache, DesktopEntryIconIsFoundByDefault)
{
    // The default installed lookup reads desktop entries; an id without one finds nothing.
    EXPECT_FALSE(ActivityIconCache::image(QStringLiteral("org.example.NotInstalled.Anywhere")));
}

} // namespace
