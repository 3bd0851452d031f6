#include "ScreenTimeMonitor/Page/ScreenTimePageText.h"

#include "Core/Color.h"
#include "Core/SettingsKeys.h"
#include "Core/UserDefaults.h"
#include "ScreenTimeMonitor/ActivityIconCache.h"
#include "ScreenTimeMonitor/Page/ScreenTimeIconStack.h"
#include "UI/Appearance.h"
#include "UI/OnePalette.h"
#include "support/TempHome.h"
#include "support/WidgetChecks.h"

#include <QDateTime>
#include <QImage>
#include <QLabel>
#include <QPainter>
#include <QPixmap>

#include <gtest/gtest.h>

#include <limits>
#include <vector>
#include <memory>

namespace {

ActivityInstant instantOf(const QDateTime& at)
{
    return double(at.toMSecsSinceEpoch()) / 1000.0 - kActivityEpochOffset;
}

struct DurationCase {
    double seconds;
    const char* chinese;
    const char* english;
};

TEST(ScreenTimeDuration, NeverRoundsUpAndCountsBadValuesAsZero)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    const DurationCase cases[] = {
        {0, "0 秒", "0 s"},
        {59.9, "59 秒", "59 s"},
        {60, "1 分钟", "1 min"},
        {119, "1 分钟", "1 min"},
        {3599, "59 分钟", "59 min"},
        {3600, "1 小时 0 分钟", "1 h 0 min"},
        {3659, "1 小时 0 分钟", "1 h 0 min"},
        {90061, "25 小时 1 分钟", "25 h 1 min"},
        {-5, "0 秒", "0 s"},
        {nan, "0 秒", "0 s"},
        {-inf, "0 秒", "0 s"},
        {inf, "0 秒", "0 s"},
    };
    TempHome home;
    for (const DurationCase& c : cases)
        EXPECT_EQ(ScreenTimePageText::duration(c.seconds), QString::fromUtf8(c.chinese)) << c.seconds;
    UserDefaults::standard().setString(SettingsKeys::appLanguage, QStringLiteral("en"));
    for (const DurationCase& c : cases)
        EXPECT_EQ(ScreenTimePageText::duration(c.seconds), QString::fromUtf8(c.english)) << c.seconds;
}

TEST(ScreenTimeDuration, HugeValuesStayDefined)
{
    TempHome home;
    // Beyond the range of a 64-bit count of seconds: must not overflow into a negative text.
    EXPECT_FALSE(ScreenTimePageText::duration(1e300).contains(QLatin1Char('-')));
}

struct DateCase {
    const char* locale;
    ScreenTimePageText::DateStyle date;
    ScreenTimePageText::TimeStyle time;
    const char* expected;
};

TEST(ScreenTimeDateText, FormatsInTheGivenLocaleAndZone)
{
    using D = ScreenTimePageText::DateStyle;
    using T = ScreenTimePageText::TimeStyle;
    const QTimeZone berlin("Europe/Berlin");
    ASSERT_TRUE(berlin.isValid());
    // 14:05:09 UTC is 15:05:09 in Berlin in winter.
    const ActivityInstant at = instantOf(QDateTime(QDate(2026, 12, 14), QTime(14, 5, 9), QTimeZone::utc()));
    const DateCase cases[] = {
        {"en", D::abbreviated, T::omitted, "Dec 14, 2026"},
        {"en", D::omitted, T::shortened, "3:05 PM"},
        {"en", D::omitted, T::standard, "3:05:09 PM"},
        {"en", D::abbreviated, T::shortened, "Dec 14, 2026, 3:05 PM"},
        {"zh-Hans", D::abbreviated, T::omitted, "2026年12月14日"},
        {"zh-Hans", D::omitted, T::shortened, "15:05"},
        {"zh-Hans", D::omitted, T::standard, "15:05:09"},
        {"zh-Hans", D::abbreviated, T::shortened, "2026年12月14日 15:05"},
        {"en", D::omitted, T::omitted, ""},
    };
    for (const DateCase& c : cases) {
        EXPECT_EQ(ScreenTimePageText::dateText(at, c.date, c.time, berlin, QLocale(QString::fromLatin1(c.locale))),
                  QString::fromUtf8(c.expected))
            << c.locale << int(c.date) << int(c.time);
    }
}

TEST(ScreenTimeDateText, FollowsTheInterfaceLanguage)
{
    TempHome home;
    const QTimeZone utc = QTimeZone::utc();
    const ActivityInstant at = instantOf(QDateTime(QDate(2026, 3, 2), QTime(9, 30), utc));
    EXPECT_EQ(ScreenTimePageText::dateText(at, true, true, utc), QStringLiteral("2026年3月2日 09:30"));
    UserDefaults::standard().setString(SettingsKeys::appLanguage, QStringLiteral("en"));
    EXPECT_EQ(ScreenTimePageText::dateText(at, true, false, utc), QStringLiteral("Mar 2, 2026"));
    EXPECT_EQ(ScreenTimePageText::dateText(at, false, true, utc), QStringLiteral("9:30 AM"));
}

TEST(ScreenTimeDateText, UsesTheCalendarDayOfTheZone)
{
    // 23:30 UTC on 31 December is already 1 January in Tokyo.
    const ActivityInstant at = instantOf(QDateTime(QDate(2026, 12, 31), QTime(23, 30), QTimeZone::utc()));
    EXPECT_EQ(ScreenTimePageText::dateText(at, ScreenTimePageText::DateStyle::abbreviated,
                                           ScreenTimePageText::TimeStyle::omitted, QTimeZone("Asia/Tokyo"),
                                           QLocale(QStringLiteral("en"))),
              QStringLiteral("Jan 1, 2027"));
}

class ScreenTimeAppIcon : public ::testing::Test {
protected:
    void TearDown() override
    {
        ActivityIconCache::reset();
        ActivityIconCache::setInstalledApplicationLookup(nullptr);
    }

    static void serve(const QString& id, const QPixmap& pixmap)
    {
        ActivityIconCache::setInstalledApplicationLookup([id, pixmap](const QString& asked) -> std::optional<QIcon> {
            if (asked == id)
                return QIcon(pixmap);
            return std::nullopt;
        });
    }
};

// An application without an icon gets a filled tile (an outline in an accent read as a selection
// marquee) whose look comes from its name: applications whose names start alike ("F" for both
// Firefox and Files) look apart, the same name looks the same whatever its case, the letters read
// on the tile, and a name without a letter gets a plain glyph.
TEST_F(ScreenTimeAppIcon, UnknownApplicationsGetTilesTheirNamesTellApart)
{
    TempHome home;
    ActivityIconCache::setInstalledApplicationLookup([](const QString&) { return std::nullopt; });
    const auto icon = [](const QString& name, qreal ratio) {
        return ScreenTimePageText::appIcon({QStringLiteral("org.example.") + name, name}, 30, ratio).toImage();
    };
    const struct {
        const char* one;
        const char* other;
    } alike[] = {
        {"Firefox", "Files"},
        {"Gone", "Gecko"},
        {"Chromium", "Calendar"},
        {"Terminal", "Text Editor"},
        {"GNOME Terminal", "GNOME Text Editor"},
    };
    for (const char* theme : {"light", "dark"}) {
        UserDefaults::standard().setString(SettingsKeys::appTheme, QString::fromLatin1(theme));
        const QColor card = OnePalette::card().resolve(AppearanceManager::shared().current());
        for (const qreal ratio : {1.0, 2.0}) {
            SCOPED_TRACE(std::string(theme) + " " + std::to_string(ratio));
            for (const auto& pair : alike) {
                SCOPED_TRACE(std::string(pair.one) + " / " + pair.other);
                const QImage one = icon(QString::fromUtf8(pair.one), ratio);
                ASSERT_EQ(one.size(), QSize(int(30 * ratio), int(30 * ratio)));
                EXPECT_NE(one, icon(QString::fromUtf8(pair.other), ratio));
                EXPECT_EQ(one, icon(QString::fromUtf8(pair.one).toLower(), ratio)) << "the same name in lower case";

                // A filled tile, not an outline, with letters that read on it where it lies on a card.
                QImage onCard(one.size(), QImage::Format_ARGB32_Premultiplied);
                onCard.fill(card);
                QPainter(&onCard).drawImage(0, 0, one);
                int drawn = 0;
                for (int y = 0; y < one.height(); ++y)
                    for (int x = 0; x < one.width(); ++x)
                        drawn += one.pixelColor(x, y).alpha() > 0;
                EXPECT_GT(drawn, one.width() * one.height() / 2);
                const QColor tile = onCard.pixelColor(int(4 * ratio), one.height() / 2);
                onCard.setDevicePixelRatio(ratio);
                const QColor letters = strongestPixel(onCard, QRect(6, 6, 18, 18), tile);
                EXPECT_GE(Color::contrastRatio(letters, tile), 4.5) << letters.name().toStdString() << " on " << tile.name().toStdString();
            }
            const QImage nameless = icon(QString(), ratio);
            EXPECT_EQ(nameless.size(), QSize(int(30 * ratio), int(30 * ratio)));
            EXPECT_NE(nameless, icon(QStringLiteral("Gone"), ratio));
            EXPECT_EQ(icon(QStringLiteral("…"), ratio), nameless) << "no letter to show";
        }
    }
    UserDefaults::standard().setString(SettingsKeys::appTheme, QStringLiteral("light"));
}

// Names shown together get tiles whose letters differ, case aside: names whose own letters read
// alike ("Fi" for both Firefox and Files) take their first letter and the one at which they part
// from the others, and never letters another name there shows. Names of the same words cannot be
// told apart and keep the same letters; the order the names come in does not matter.
TEST(ScreenTimeInitials, NamesShownTogetherGetInitialsThatDiffer)
{
    const struct {
        std::vector<const char*> names;
        std::vector<const char*> initials;
    } cases[] = {
        {{"Firefox", "Files"}, {"Fr", "Fl"}},
        {{"Terminal", "Thunderbird"}, {"Te", "Th"}},
        {{"Slack", "Signal"}, {"Sl", "Si"}},
        {{"Firefox", "Files", "Finder"}, {"Fr", "Fl", "Fn"}},
        // Files parts from Firefox at "l", which Flow already shows: the next of its letters.
        {{"Firefox", "Files", "Flow"}, {"Fr", "Fe", "Fl"}},
        {{"Terminal", "Terminator", "Termius"}, {"Tl", "Tt", "Tu"}},
        {{"GNOME Terminal", "GNOME Tweaks", "GNOME Text Editor"}, {"Gr", "Gw", "GE"}},
        {{"微信", "微博", "WeChat"}, {"微信", "微博", "We"}},
        {{"微", "微信"}, {"微", "微信"}},
        {{"r", "Rhythmbox"}, {"R", "Rh"}},
        {{"Files", "files", "Firefox"}, {"Fl", "Fl", "Fr"}},
        {{"Firefox"}, {"Fi"}},
        {{"…", "Firefox"}, {"", "Fi"}},
    };
    for (const auto& c : cases) {
        QStringList names;
        for (const char* name : c.names)
            names.append(QString::fromUtf8(name));
        SCOPED_TRACE(names.join(QStringLiteral(", ")).toStdString());
        const QHash<QString, QString> initials = ScreenTimePageText::placeholderInitials(names);
        for (qsizetype i = 0; i < names.size(); ++i)
            EXPECT_EQ(initials.value(names.at(i)), QString::fromUtf8(c.initials.at(i))) << names.at(i).toStdString();
        for (qsizetype i = 0; i < names.size(); ++i) {
            for (qsizetype j = i + 1; j < names.size(); ++j) {
                if (names.at(i).toCaseFolded() != names.at(j).toCaseFolded()) {
                    EXPECT_NE(initials.value(names.at(i)).toCaseFolded(), initials.value(names.at(j)).toCaseFolded())
                        << names.at(i).toStdString() << " / " << names.at(j).toStdString();
                }
            }
        }
        QStringList reversed(names.crbegin(), names.crend());
        EXPECT_EQ(ScreenTimePageText::placeholderInitials(reversed), initials);
    }
}

TEST_F(ScreenTimeAppIcon, WideIconKeepsItsProportionsCentredInTheSquare)
{
    QPixmap wide(40, 20);
    wide.fill(Qt::red);
    serve(QStringLiteral("org.example.wide"), wide);
    const QImage image = ScreenTimePageText::appIcon({QStringLiteral("org.example.wide"), QStringLiteral("Wide")}, 30).toImage();
    ASSERT_EQ(image.size(), QSize(30, 30));
    // 40x20 fitted into 30x30 is 30x15, rows 7 to 21.
    EXPECT_EQ(image.pixelColor(15, 15), QColor(Qt::red));
    EXPECT_EQ(image.pixelColor(2, 9), QColor(Qt::red));
    EXPECT_EQ(image.pixelColor(15, 2).alpha(), 0);
    EXPECT_EQ(image.pixelColor(15, 27).alpha(), 0);
}

TEST(ScreenTimeHeading, LooksUpBothKeysAndShowsUnknownKeysAsWritten)
{
    TempHome home;
    UserDefaults::standard().setString(SettingsKeys::appLanguage, QStringLiteral("en"));
    const std::unique_ptr<QWidget> known(ScreenTimePageText::heading(QStringLiteral("使用趋势"), QStringLiteral("按天汇总，点击柱形查看活动")));
    const auto* title = known->findChild<QLabel*>(QStringLiteral("headingTitle"));
    const auto* detail = known->findChild<QLabel*>(QStringLiteral("headingDetail"));
    ASSERT_TRUE(title && detail);
    EXPECT_EQ(title->text(), QStringLiteral("Usage Trend"));
    EXPECT_EQ(detail->text(), QStringLiteral("By day; click a bar to see its activity"));
    EXPECT_EQ(title->font().pixelSize(), 14);
    EXPECT_EQ(detail->font().pixelSize(), 10);

    const std::unique_ptr<QWidget> unknown(ScreenTimePageText::heading(QStringLiteral("未知标题"), QStringLiteral("未知说明")));
    EXPECT_EQ(unknown->findChild<QLabel*>(QStringLiteral("headingTitle"))->text(), QStringLiteral("未知标题"));
    EXPECT_EQ(unknown->findChild<QLabel*>(QStringLiteral("headingDetail"))->text(), QStringLiteral("未知说明"));
}

// Painting draws what was looked up when the applications were set: a look-up may ask the window
// system about every open window, and a page of rows repaints often.
TEST_F(ScreenTimeAppIcon, IconStackLooksIconsUpWhenSetNeverWhilePainting)
{
    int lookups = 0;
    QPixmap red(8, 8);
    red.fill(Qt::red);
    ActivityIconCache::setInstalledApplicationLookup([&](const QString& id) -> std::optional<QIcon> {
        ++lookups;
        if (id == QStringLiteral("org.example.Red"))
            return QIcon(red);
        return std::nullopt;
    });
    const QList<ActivityApp> apps{{QStringLiteral("org.example.Red"), QStringLiteral("Red")},
                                  {QStringLiteral("org.example.Gone"), QStringLiteral("Gone")}};
    ScreenTimeIconStack stack(30, 0);
    stack.setApps(apps);
    stack.resize(stack.sizeHint());
    EXPECT_EQ(lookups, 2);

    ActivityIconCache::forgetMisses(); // a new window appeared
    for (int paint = 0; paint < 3; ++paint) {
        const QImage image = stack.grab().toImage();
        EXPECT_EQ(image.pixelColor(15, 15), QColor(Qt::red)) << "paint " << paint;
    }
    EXPECT_EQ(lookups, 2) << "no look-up from a paint";

    stack.setApps(apps); // the rows are refreshed
    EXPECT_EQ(lookups, 3) << "the miss is looked up again, once";
}

} // namespace
