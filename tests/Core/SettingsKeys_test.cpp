#include "Core/SettingsKeys.h"
#include "Core/UserDefaults.h"
#include "support/TempHome.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

#include <optional>

namespace {

QString standardPath(const TempHome& home)
{
    return home.configHome() + QStringLiteral("/com.qvr.Morrowdial/settings.json");
}

void writeFile(const QString& path, const QByteArray& bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(bytes);
}

QJsonObject readJson(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QJsonDocument::fromJson(file.readAll()).object();
}

} // namespace

TEST(SettingsKeys, RegisteredDefaultsHaveTheirValuesAndTypes)
{
    struct Expected {
        const char* key;
        QVariant value;
    };
    const Expected expected[] = {
        {"settings.appTheme", QStringLiteral("light")},
        {"settings.appLanguage", QStringLiteral("zh-Hans")},
        {"settings.menuBarMetric", QStringLiteral("cpu")},
        {"settings.menuBar.style", QStringLiteral("systemTrio")},
        {"settings.agentTokens.enabled", true},
        {"settings.agentTokens.codex", true},
        {"settings.agentTokens.claude", true},
        {"settings.agentTokens.qwenOffice", false},
        {"settings.agentTokens.workBuddy", false},
        {"settings.agentTokens.opencode", false},
        {"settings.agentTokens.hermes", false},
        {"settings.agentTokens.openclaw", false},
        {"settings.agentTokens.pi", false},
        {"settings.refreshInterval", 2.0},
    };
    const QVariantMap defaults = SettingsKeys::registeredDefaults();
    EXPECT_EQ(defaults.size(), qsizetype(std::size(expected)));
    for (const Expected& e : expected) {
        SCOPED_TRACE(e.key);
        const QVariant actual = defaults.value(QString::fromLatin1(e.key));
        EXPECT_EQ(actual.typeId(), e.value.typeId());
        EXPECT_EQ(actual, e.value);
    }
}

TEST(SettingsKeys, RegisteredDefaultsAreReadButNeverStored)
{
    TempHome home;
    UserDefaults& defaults = UserDefaults::standard();
    defaults.registerDefaults(SettingsKeys::registeredDefaults());

    EXPECT_TRUE(defaults.boolValue(SettingsKeys::codexMonitoringEnabled));
    EXPECT_FALSE(defaults.boolValue(SettingsKeys::piMonitoringEnabled));
    EXPECT_DOUBLE_EQ(defaults.doubleValue(SettingsKeys::refreshInterval), 2.0);
    EXPECT_EQ(defaults.stringValue(SettingsKeys::menuBarStyle), SettingsKeys::defaultMenuBarStyle);
    // Keys without a registered default read as the type's default.
    EXPECT_FALSE(defaults.boolValue(SettingsKeys::showInDock));
    EXPECT_FALSE(defaults.contains(SettingsKeys::showInDock));

    EXPECT_FALSE(defaults.persistentDomain().has_value());
    EXPECT_FALSE(QFile::exists(standardPath(home)));

    defaults.setBool(SettingsKeys::launchAtLogin, true);
    const std::optional<QVariantMap> domain = defaults.persistentDomain();
    ASSERT_TRUE(domain.has_value());
    EXPECT_EQ(domain->keys(), QStringList{SettingsKeys::launchAtLogin});
}

TEST(SettingsKeys, EarlierKeysAreTheFourteenInSearchOrder)
{
    const QStringList expected = {
        QStringLiteral("settings.appTheme"),
        QStringLiteral("settings.appLanguage"),
        QStringLiteral("settings.launchAtLogin"),
        QStringLiteral("settings.showInDock"),
        QStringLiteral("settings.dashboardLayout.v2"),
        QStringLiteral("settings.menuBarLayout.v2"),
        QStringLiteral("settings.menuBarMetric"),
        QStringLiteral("settings.agentTokens.enabled"),
        QStringLiteral("settings.agentTokens.codex"),
        QStringLiteral("settings.agentTokens.claude"),
        QStringLiteral("settings.refreshInterval"),
        QStringLiteral("settings.selectedPage"),
        QStringLiteral("settings.agentLogs.codex.bookmark.v2"),
        QStringLiteral("settings.agentLogs.claude.bookmark.v2"),
    };
    EXPECT_EQ(SettingsKeys::earlierKeys(), expected);
}

TEST(SettingsKeys, PrepareOnboardingMarksOnlyEarlierUsers)
{
    struct Case {
        const char* name;
        std::optional<QByteArray> fileContents; // nullopt: no settings file at all
        QString bundleIdentifier;
        std::optional<qint64> expectedVersion; // nullopt: stays absent
    };
    const QString bundle = QStringLiteral("com.qvr.Morrowdial");
    const Case cases[] = {
        {"first launch", std::nullopt, bundle, std::nullopt},
        {"empty domain", QByteArray("{}"), bundle, std::nullopt},
        {"only a bookmark of Claude Code",
         QByteArray(R"({"settings.agentLogs.claude.bookmark.v2": {"$data": "AAEC"}})"), bundle, 1},
        {"first key of the list", QByteArray(R"({"settings.appTheme": "dark"})"), bundle, 1},
        {"value does not matter, only presence", QByteArray(R"({"settings.showInDock": false})"), bundle, 1},
        {"wrong type still counts", QByteArray(R"({"settings.refreshInterval": "fast"})"), bundle, 1},
        {"completed version 0 is kept",
         QByteArray(R"({"onboarding.completedVersion": 0, "settings.appTheme": "dark"})"), bundle, 0},
        {"only keys outside the list", QByteArray(R"({"settings.menuBar.style": "symbol", "settings.agentTokens.pi": true})"),
         bundle, std::nullopt},
        {"no bundle identifier", QByteArray(R"({"settings.appTheme": "dark"})"), QString(), std::nullopt},
        {"damaged file is a first launch", QByteArray(R"({"settings.appTheme": )"), bundle, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempHome home;
        const QString path = standardPath(home);
        if (c.fileContents)
            writeFile(path, *c.fileContents);
        UserDefaults defaults(path);
        // Registered defaults cover several earlier keys; they must not make a new user look old.
        defaults.registerDefaults(SettingsKeys::registeredDefaults());

        SettingsKeys::prepareOnboardingForLaunch(&defaults, c.bundleIdentifier);

        if (c.expectedVersion) {
            ASSERT_TRUE(defaults.contains(SettingsKeys::onboardingVersion));
            EXPECT_EQ(defaults.integerValue(SettingsKeys::onboardingVersion), *c.expectedVersion);
            const QJsonValue stored = readJson(path).value(SettingsKeys::onboardingVersion);
            EXPECT_TRUE(stored.isDouble());
            EXPECT_EQ(stored.toInteger(-1), *c.expectedVersion);
        } else {
            EXPECT_FALSE(defaults.contains(SettingsKeys::onboardingVersion));
            EXPECT_FALSE(readJson(path).contains(SettingsKeys::onboardingVersion));
        }
    }
}

TEST(SettingsKeys, PrepareOnboardingUsesTheStandardDomainByDefault)
{
    TempHome home;
    writeFile(standardPath(home), R"({"settings.agentTokens.codex": false})");
    UserDefaults::resetSharedInstances();

    SettingsKeys::prepareOnboardingForLaunch();

    EXPECT_EQ(UserDefaults::standard().integerValue(SettingsKeys::onboardingVersion), 1);
    EXPECT_FALSE(UserDefaults::standard().boolValue(SettingsKeys::codexMonitoringEnabled));
}
