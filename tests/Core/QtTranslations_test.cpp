#include "Core/QtTranslations.h"

#include "Core/SettingsKeys.h"
#include "Core/UserDefaults.h"
#include "support/TempHome.h"

#include <QCoreApplication>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

QString qtText(const char* context, const char* source)
{
    return QCoreApplication::translate(context, source);
}

class QtTranslationsTest : public ::testing::Test {
protected:
    void choose(const char* language)
    {
        UserDefaults::standard().setString(SettingsKeys::appLanguage, QString::fromLatin1(language));
    }

    TempHome home;
};

} // namespace

TEST(QtTranslationsLocale, ChineseNeedsTheSimplifiedChinaTablesAndEnglishNone)
{
    const std::optional<QLocale> chinese = QtTranslations::localeFor(QStringLiteral("zh-Hans"));
    ASSERT_TRUE(chinese);
    EXPECT_EQ(chinese->language(), QLocale::Chinese);
    EXPECT_EQ(chinese->script(), QLocale::SimplifiedHanScript);
    EXPECT_EQ(chinese->territory(), QLocale::China);
    EXPECT_FALSE(QtTranslations::localeFor(QStringLiteral("en")));
}

// The folder dialog, message-box buttons and text fields speak the chosen language, and switch
// with it while the program runs.
TEST_F(QtTranslationsTest, QtsOwnTextsFollowTheChosenLanguage)
{
    choose("zh-Hans");
    QtTranslations translations(UserDefaults::standard());
    translations.start();
    EXPECT_TRUE(translations.installedFile().endsWith(QStringLiteral("qtbase_zh_CN.qm")))
        << translations.installedFile().toStdString() << " (qt6-translations-l10n installs it)";
    EXPECT_EQ(qtText("QPlatformTheme", "Cancel"), QStringLiteral("取消"));
    EXPECT_NE(qtText("QFileDialog", "Look in:"), QStringLiteral("Look in:"));
    EXPECT_NE(qtText("QFileSystemModel", "Name"), QStringLiteral("Name"));

    choose("en");
    EXPECT_TRUE(translations.installedFile().isEmpty());
    EXPECT_EQ(qtText("QPlatformTheme", "Cancel"), QStringLiteral("Cancel"));
    EXPECT_EQ(qtText("QFileDialog", "Look in:"), QStringLiteral("Look in:"));

    choose("zh-Hans");
    EXPECT_EQ(qtText("QPlatformTheme", "Cancel"), QStringLiteral("取消"));
}

TEST_F(QtTranslationsTest, MissingTablesLeaveQtsTextsEnglish)
{
    choose("zh-Hans");
    QTemporaryDir empty;
    QtTranslations translations(UserDefaults::standard(), empty.path());
    translations.start();
    EXPECT_TRUE(translations.installedFile().isEmpty());
    EXPECT_EQ(qtText("QPlatformTheme", "Cancel"), QStringLiteral("Cancel"));
}

TEST_F(QtTranslationsTest, GoingAwayTakesItsTablesAlong)
{
    choose("zh-Hans");
    {
        QtTranslations translations(UserDefaults::standard());
        translations.start();
        ASSERT_EQ(qtText("QPlatformTheme", "Cancel"), QStringLiteral("取消"));
    }
    EXPECT_EQ(qtText("QPlatformTheme", "Cancel"), QStringLiteral("Cancel"));
}
