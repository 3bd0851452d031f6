// The system's reasons in the interface language: the common ones in the program's own words in
// both languages, whatever the session's language; any other in the system's words.
#include "Core/SettingsKeys.h"
#include "Core/SystemReason.h"
#include "Core/UserDefaults.h"
#include "support/TempHome.h"

#include <QFile>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>

TEST(SystemReason, CommonReasonsInTheChosenLanguageOthersInTheSystems)
{
    const struct {
        int error;
        QString chinese;
        QString english;
    } cases[] = {
        {ENOENT, QStringLiteral("没有这个文件或文件夹"), QStringLiteral("No such file or folder")},
        {ENOTDIR, QStringLiteral("不是文件夹"), QStringLiteral("Not a folder")},
        {EACCES, QStringLiteral("没有权限"), QStringLiteral("Permission denied")},
        {EPERM, QStringLiteral("没有权限"), QStringLiteral("Permission denied")},
        {EROFS, QStringLiteral("只读文件系统"), QStringLiteral("Read-only file system")},
        {ENOSPC, QStringLiteral("磁盘已满"), QStringLiteral("Disk full")},
        {EIO, QString::fromLocal8Bit(std::strerror(EIO)), QString::fromLocal8Bit(std::strerror(EIO))},
        {ELOOP, QString::fromLocal8Bit(std::strerror(ELOOP)), QString::fromLocal8Bit(std::strerror(ELOOP))},
    };
    TempHome home;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.error);
        UserDefaults::standard().setString(SettingsKeys::appLanguage, QStringLiteral("zh-Hans"));
        EXPECT_EQ(SystemReason::text(c.error), c.chinese);
        UserDefaults::standard().setString(SettingsKeys::appLanguage, QStringLiteral("en"));
        EXPECT_EQ(SystemReason::text(c.error), c.english);
    }
}

// A settings write that fails tells why in the chosen language.
TEST(SystemReason, AFailedSettingsWriteSaysWhyInTheChosenLanguage)
{
    TempHome home;
    // A file where the settings folder belongs: every write fails with "not a folder".
    QFile blocker(home.configHome() + QStringLiteral("/com.qvr.Morrowdial"));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    for (const auto& [language, reason] : {std::pair{"zh-Hans", QStringLiteral("不是文件夹")}, std::pair{"en", QStringLiteral("Not a folder")}}) {
        EXPECT_FALSE(UserDefaults::standard().setString(SettingsKeys::appLanguage, QString::fromLatin1(language)));
        EXPECT_EQ(UserDefaults::standard().lastWriteError(), reason) << language;
    }
}
