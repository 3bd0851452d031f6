#include "Core/QtTranslations.h"

#include "Core/SettingsKeys.h"
#include "Core/UserDefaults.h"
#include "support/TempHome.h"

#include <QCoreApplication>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cerrno>

namespace {

QString qtText(const char* context, const char* source)
{
    return QCoreApplication::translate(context, source);
}

// The warning Qt writes for the terminal when a call fails with `code`, as its inotify watcher
// does when the watches run out ("inotify_add_watch(…) failed: No space left on device").
QString qtWarningFor(int code)
{
    static QString said;
    said.clear();
    const QtMessageHandler previous = qInstallMessageHandler([](QtMsgType, const QMessageLogContext&, const QString& message) {
        said = message;
    });
    qErrnoWarning(code, "inotify_add_watch(%s) failed:", "/home/user/.config");
    qInstallMessageHandler(previous);
    return said;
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

// Qt's own warnings on standard error carry its texts of the standard library's errors: they
// follow the terminal's locale (LC_ALL, LC_MESSAGES, LANG), whatever language the interface
// speaks, while the interface's texts follow the chosen language.
TEST_F(QtTranslationsTest, QtsWarningsFollowTheTerminalsLocale)
{
    const struct {
        const char* interface;
        const char* terminal;
        const char* cancel;
        const char* noSpace;
    } cases[] = {
        {"zh-Hans", "C", "取消", "No space left on device"},
        {"zh-Hans", "en_US", "取消", "No space left on device"},
        {"zh-Hans", "zh_CN", "取消", "设备中已没有剩余空间"},
        {"en", "zh_CN", "Cancel", "设备中已没有剩余空间"},
        {"en", "C", "Cancel", "No space left on device"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.interface) + " interface, terminal " + c.terminal);
        choose(c.interface);
        QtTranslations translations(UserDefaults::standard(), QString(), QLocale(QString::fromLatin1(c.terminal)));
        translations.start();
        EXPECT_EQ(qtText("QPlatformTheme", "Cancel"), QString::fromUtf8(c.cancel));
        const QString warning = qtWarningFor(ENOSPC);
        EXPECT_TRUE(warning.contains(QString::fromUtf8(c.noSpace))) << warning.toStdString();
    }
}
