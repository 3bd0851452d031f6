#include "Core/AppLanguage.h"
#include "Core/SettingsKeys.h"
#include "Core/UserDefaults.h"
#include "support/TempHome.h"

#include "ReloadListener.h"

#include <QDir>
#include <QFile>
#include <QTest>

#include <gtest/gtest.h>

#include <optional>

namespace {

QString groupSuitePath(const TempHome& home)
{
    return home.configHome() + QStringLiteral("/group.com.qvr.Morrowdial/settings.json");
}

} // namespace

TEST(AppLanguage, RawValuesMatchExactly)
{
    struct Case {
        QString text;
        std::optional<AppLanguage::Case> expected;
    };
    const Case cases[] = {
        {QStringLiteral("system"), AppLanguage::system},
        {QStringLiteral("zh-Hans"), AppLanguage::simplifiedChinese},
        {QStringLiteral("en"), AppLanguage::english},
        {QString(), std::nullopt},
        {QStringLiteral("EN"), std::nullopt},
        {QStringLiteral("zh-hans"), std::nullopt},
        {QStringLiteral("System"), std::nullopt},
        {QStringLiteral("zh_Hans"), std::nullopt},
        {QStringLiteral("en "), std::nullopt},
        {QStringLiteral("fr"), std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text.toStdString());
        const std::optional<AppLanguage> language = AppLanguage::fromRawValue(c.text);
        ASSERT_EQ(language.has_value(), c.expected.has_value());
        if (language) {
            EXPECT_EQ(language->value(), *c.expected);
        }
    }
}

TEST(AppLanguage, AllCasesInOfferOrderWithRawValuesAsIds)
{
    const QList<AppLanguage> all = AppLanguage::allCases();
    ASSERT_EQ(all.size(), 3);
    const QString rawValues[] = {QStringLiteral("system"), QStringLiteral("zh-Hans"), QStringLiteral("en")};
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(all.at(i).rawValue(), rawValues[i]);
        EXPECT_EQ(all.at(i).id(), rawValues[i]);
        EXPECT_EQ(AppLanguage::fromRawValue(rawValues[i])->value(), all.at(i).value());
    }
}

TEST(AppLanguage, SelectedAndSceneLanguageTreatUnknownTextsDifferently)
{
    struct Case {
        const char* name;
        std::optional<QVariant> stored;
        AppLanguage::Case selected;
        AppLanguage::Case scene;
    };
    const Case cases[] = {
        {"nothing stored", std::nullopt, AppLanguage::simplifiedChinese, AppLanguage::simplifiedChinese},
        {"english", QVariant(QStringLiteral("en")), AppLanguage::english, AppLanguage::english},
        {"system", QVariant(QStringLiteral("system")), AppLanguage::system, AppLanguage::system},
        {"chinese", QVariant(QStringLiteral("zh-Hans")), AppLanguage::simplifiedChinese, AppLanguage::simplifiedChinese},
        {"unknown language", QVariant(QStringLiteral("fr")), AppLanguage::simplifiedChinese, AppLanguage::system},
        {"letter case differs", QVariant(QStringLiteral("En")), AppLanguage::simplifiedChinese, AppLanguage::system},
        {"empty text", QVariant(QString()), AppLanguage::simplifiedChinese, AppLanguage::system},
        {"not a text", QVariant(true), AppLanguage::simplifiedChinese, AppLanguage::simplifiedChinese},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempHome home;
        if (c.stored)
            UserDefaults::standard().setValue(SettingsKeys::appLanguage, *c.stored);
        EXPECT_EQ(AppLanguage::selected().value(), c.selected);
        EXPECT_EQ(AppLanguage::sceneLanguage().value(), c.scene);
    }
}

TEST(AppLanguage, SelectedFollowsEveryChangeOfTheSetting)
{
    TempHome home;
    UserDefaults& defaults = UserDefaults::standard();
    defaults.registerDefaults(SettingsKeys::registeredDefaults());
    EXPECT_EQ(AppLanguage::selected(), AppLanguage::simplifiedChinese);
    defaults.setString(SettingsKeys::appLanguage, QStringLiteral("en"));
    EXPECT_EQ(AppLanguage::selected(), AppLanguage::english);
    defaults.setString(SettingsKeys::appLanguage, QStringLiteral("system"));
    EXPECT_EQ(AppLanguage::selected(), AppLanguage::system);
    defaults.remove(SettingsKeys::appLanguage);
    EXPECT_EQ(AppLanguage::selected(), AppLanguage::simplifiedChinese);
}

TEST(AppLanguage, Locales)
{
    const QLocale chinese = AppLanguage(AppLanguage::simplifiedChinese).locale();
    EXPECT_EQ(chinese.language(), QLocale::Chinese);
    EXPECT_EQ(chinese.script(), QLocale::SimplifiedHanScript);
    EXPECT_EQ(AppLanguage(AppLanguage::english).locale().language(), QLocale::English);
    EXPECT_EQ(AppLanguage(AppLanguage::system).locale(), QLocale::system());
}

TEST(AppLanguage, DidSelectMirrorsIntoTheGroupSuiteOnly)
{
    TempHome home;
    UserDefaults::standard().setString(SettingsKeys::appLanguage, QStringLiteral("zh-Hans"));

    AppLanguage::didSelect(QStringLiteral("en"));

    UserDefaults onDisk(groupSuitePath(home));
    EXPECT_EQ(onDisk.string(SettingsKeys::sharedLanguageKey), QStringLiteral("en"));
    EXPECT_EQ(UserDefaults::standard().string(SettingsKeys::appLanguage), QStringLiteral("zh-Hans"));
    UserDefaults standardOnDisk(UserDefaults::standard().filePath());
    EXPECT_EQ(standardOnDisk.string(SettingsKeys::appLanguage), QStringLiteral("zh-Hans"));

    // The mirror is the given text unchanged, even one the program does not know.
    AppLanguage::didSelect(QStringLiteral("fr"));
    onDisk.reload();
    EXPECT_EQ(onDisk.string(SettingsKeys::sharedLanguageKey), QStringLiteral("fr"));
}

TEST(AppLanguage, DidSelectReloadsTheWidgets)
{
    TempHome home;
    ReloadListener listener;
    if (!listener.isListening())
        GTEST_SKIP() << "no private session bus (run under scripts/with-test-services.sh)";

    AppLanguage::didSelect(QStringLiteral("en"));

    ASSERT_TRUE(QTest::qWaitFor([&] { return !listener.received().isEmpty(); }, 5000));
    EXPECT_EQ(listener.received().size(), 1);
}

TEST(AppLanguage, DidSelectReloadsEvenWhenTheMirrorCannotBeWritten)
{
    TempHome home;
    // A plain file where the suite's folder belongs makes every write fail.
    QFile blocker(home.configHome() + QStringLiteral("/group.com.qvr.Morrowdial"));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    ReloadListener listener;
    if (!listener.isListening())
        GTEST_SKIP() << "no private session bus (run under scripts/with-test-services.sh)";

    AppLanguage::didSelect(QStringLiteral("en"));

    ASSERT_TRUE(QTest::qWaitFor([&] { return !listener.received().isEmpty(); }, 5000));
    EXPECT_FALSE(UserDefaults::suite(SettingsKeys::sharedSuiteName)->lastWriteSucceeded());
}
