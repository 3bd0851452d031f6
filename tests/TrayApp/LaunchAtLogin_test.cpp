#include "MenuBar/LaunchAtLogin.h"
#include "support/DesktopEntryReader.h"
#include "support/TempHome.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

#include <csignal>
#include <optional>
#include <sys/resource.h>

namespace {

QByteArray readFile(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

bool writeFile(const QString& path, const QByteArray& bytes)
{
    QDir().mkpath(path.section(QLatin1Char('/'), 0, -2));
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

struct QuoteCase {
    const char* name;
    const char* program;
    const char* written; // the Exec value exactly as it stands in the file
};

class ExecQuoting : public testing::TestWithParam<QuoteCase> {};

TEST_P(ExecQuoting, WritesTheProgramSoThatAReaderGetsItBack)
{
    const QString program = QString::fromUtf8(GetParam().program);
    const QByteArray entry = LaunchAtLoginManager::entryText(program);
    EXPECT_EQ(execLine(entry), QString::fromUtf8(GetParam().written));
    EXPECT_EQ(parseExec(execLine(entry)), QStringList{program});
    // A newline in the path must not end the Exec line early.
    EXPECT_EQ(entry.count('\n'), 7);
}

INSTANTIATE_TEST_SUITE_P(
    DesktopEntryRules, ExecQuoting,
    testing::Values(QuoteCase{"plain", "/usr/bin/morrowdial", "/usr/bin/morrowdial"},
                    QuoteCase{"space", "/home/li lei/build/morrowdial", "\"/home/li lei/build/morrowdial\""},
                    QuoteCase{"percent", "/opt/100%/morrowdial", "/opt/100%%/morrowdial"},
                    QuoteCase{"dollar", "/opt/a$b/m", "\"/opt/a\\\\$b/m\""},
                    QuoteCase{"double_quote", "/opt/say \"hi\"/m", "\"/opt/say \\\\\"hi\\\\\"/m\""},
                    QuoteCase{"backslash", "/opt/back\\slash/m", "\"/opt/back\\\\\\\\slash/m\""},
                    QuoteCase{"backtick", "/opt/tick`/m", "\"/opt/tick\\\\`/m\""},
                    QuoteCase{"newline", "/opt/new\nline/m", "\"/opt/new\\nline/m\""},
                    QuoteCase{"shell_characters", "/opt/semi;colon & pipe|/m", "\"/opt/semi;colon & pipe|/m\""},
                    QuoteCase{"non_ascii", "/opt/构建 目录/m", "\"/opt/构建 目录/m\""}),
    [](const testing::TestParamInfo<QuoteCase>& info) { return std::string(info.param.name); });

TEST(LaunchAtLogin, EnablingWritesTheEntryAndDisablingRemovesIt)
{
    TempHome home;
    const QString path = home.configHome() + QStringLiteral("/autostart/com.qvr.Morrowdial.desktop");
    EXPECT_EQ(LaunchAtLoginManager::entryPath(), path);
    EXPECT_EQ(LaunchAtLoginManager::currentState(), LaunchAtLoginState::disabled);

    EXPECT_EQ(LaunchAtLoginManager::setEnabled(true, QStringLiteral("/usr/bin/morrowdial")), std::nullopt);
    EXPECT_TRUE(LaunchAtLoginManager::isEnabled());
    const QByteArray text = readFile(path);
    EXPECT_TRUE(text.startsWith("[Desktop Entry]\n"));
    EXPECT_TRUE(text.contains("\nType=Application\n"));
    EXPECT_TRUE(text.contains("\nExec=/usr/bin/morrowdial\n"));
    // No temporary file is left beside the entry.
    EXPECT_EQ(QDir(home.configHome() + QStringLiteral("/autostart")).entryList(QDir::Files).size(), 1);

    EXPECT_EQ(LaunchAtLoginManager::setEnabled(false), std::nullopt);
    EXPECT_FALSE(QFile::exists(path));
    EXPECT_FALSE(LaunchAtLoginManager::isEnabled());
    // Nothing registered: unregistering again still succeeds.
    EXPECT_EQ(LaunchAtLoginManager::setEnabled(false), std::nullopt);
}

TEST(LaunchAtLogin, DefaultsToTheRunningProgram)
{
    TempHome home;
    ASSERT_EQ(LaunchAtLoginManager::setEnabled(true), std::nullopt);
    const QStringList args = parseExec(execLine(readFile(LaunchAtLoginManager::entryPath())));
    EXPECT_EQ(args, QStringList{QCoreApplication::applicationFilePath()});
}

TEST(LaunchAtLogin, EntriesTurnedOffByTheDesktopCountAsDisabled)
{
    TempHome home;
    const QString path = LaunchAtLoginManager::entryPath();
    struct Case {
        QByteArray text;
        LaunchAtLoginState state;
    };
    const Case cases[] = {
        {"[Desktop Entry]\nType=Application\nExec=morrowdial\n", LaunchAtLoginState::enabled},
        {"[Desktop Entry]\nExec=morrowdial\nHidden=true\n", LaunchAtLoginState::disabled},
        {"[Desktop Entry]\nExec=morrowdial\nX-GNOME-Autostart-enabled=false\n", LaunchAtLoginState::disabled},
        {"[Desktop Entry]\nExec=morrowdial\n[Other]\nHidden=true\n", LaunchAtLoginState::enabled},
    };
    for (const Case& c : cases) {
        ASSERT_TRUE(writeFile(path, c.text));
        EXPECT_EQ(LaunchAtLoginManager::currentState(), c.state) << c.text.constData();
    }
}

TEST(LaunchAtLogin, AFailedWriteKeepsTheOldEntryAndReportsTheError)
{
    TempHome home;
    const QString path = LaunchAtLoginManager::entryPath();
    const QByteArray old = "[Desktop Entry]\nExec=/old/morrowdial\n";
    ASSERT_TRUE(writeFile(path, old));

    // The file-size limit makes the write fail partway, as a full disk would, also for root.
    rlimit saved{};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
    const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    rlimit small = saved;
    small.rlim_cur = 16;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    const std::optional<QString> error = LaunchAtLoginManager::setEnabled(true, QStringLiteral("/new/morrowdial"));
    setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, oldHandler);

    ASSERT_TRUE(error.has_value());
    EXPECT_FALSE(error->isEmpty());
    EXPECT_EQ(readFile(path), old);
    EXPECT_EQ(QDir(home.configHome() + QStringLiteral("/autostart")).entryList(QDir::Files), QStringList{QStringLiteral("com.qvr.Morrowdial.desktop")});
}

TEST(LaunchAtLogin, AnUnusableAutostartFolderIsReported)
{
    TempHome home;
    // A file where the folder should be.
    ASSERT_TRUE(writeFile(home.configHome() + QStringLiteral("/autostart"), "x"));
    const std::optional<QString> error = LaunchAtLoginManager::setEnabled(true, QStringLiteral("/usr/bin/morrowdial"));
    ASSERT_TRUE(error.has_value());
    EXPECT_FALSE(error->isEmpty());
    EXPECT_EQ(readFile(home.configHome() + QStringLiteral("/autostart")), "x");
    EXPECT_FALSE(LaunchAtLoginManager::isEnabled());
}

// The widget program's login entry for installs that give the desktop none it reads.
class WidgetsAutostartTest : public testing::Test {
protected:
    void SetUp() override
    {
        // A prefix with a space, as a home folder can have.
        m_program = m_home.path() + QStringLiteral("/li lei/.local/bin/morrowdial-widgets");
        ASSERT_TRUE(writeFile(m_program, "#!/bin/sh\n"));
        QFile::setPermissions(m_program, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }

    QString systemEntryPath() const { return m_systemConfig + QStringLiteral("/autostart/com.qvr.Morrowdial.Widgets.desktop"); }
    static QByteArray entryFor(const QString& program, const QByteArray& extra = {})
    {
        return "[Desktop Entry]\nType=Application\nExec=\"" + QFile::encodeName(program) + "\" --autostart\n" + extra;
    }

    TempHome m_home;
    const QString m_systemConfig = m_home.path() + QStringLiteral("/etc-xdg");
    ScopedEnv m_configDirs{"XDG_CONFIG_DIRS", QFile::encodeName(m_systemConfig)};
    QString m_program;
};

TEST_F(WidgetsAutostartTest, WrittenForTheUserWhereTheDesktopHasNone)
{
    const QString userEntry = WidgetsAutostart::userEntryPath();
    EXPECT_EQ(userEntry, m_home.configHome() + QStringLiteral("/autostart/com.qvr.Morrowdial.Widgets.desktop"));
    EXPECT_EQ(WidgetsAutostart::ensureFor(m_program), std::nullopt);
    const QByteArray entry = readFile(userEntry);
    EXPECT_EQ(parseExec(execLine(entry)), (QStringList{m_program, QStringLiteral("--autostart")}));
    EXPECT_EQ(WidgetsAutostart::execProgram(entry), m_program);
    EXPECT_TRUE(entry.contains("\nNoDisplay=true\n"));
    EXPECT_TRUE(entry.startsWith("[Desktop Entry]\n"));
}

TEST_F(WidgetsAutostartTest, AnEntryTheDesktopAlreadyReadsDecides)
{
    const QString userEntry = WidgetsAutostart::userEntryPath();
    const QString gone = m_home.path() + QStringLiteral("/old prefix/bin/morrowdial-widgets");
    const struct {
        const char* name;
        std::optional<QByteArray> user;    // the user's entry before the program runs
        std::optional<QByteArray> package; // the entry in $XDG_CONFIG_DIRS/autostart
        bool written;                      // the user's entry starts this program afterwards
    } cases[] = {
        {"the package's entry starts this program", std::nullopt, entryFor(m_program), false},
        {"the package's entry starts another install's program", std::nullopt, entryFor(gone), true},
        {"the user's entry starts a program that is gone", entryFor(gone), std::nullopt, true},
        {"the user's entry is this program's", entryFor(m_program), std::nullopt, false},
        {"the user turned the login start off", entryFor(gone, "Hidden=true\n"), std::nullopt, false},
        {"turned off for GNOME", entryFor(gone, "X-GNOME-Autostart-enabled=false\n"), std::nullopt, false},
        {"turned off by the user, started by the package", entryFor(gone, "Hidden=true\n"), entryFor(m_program), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QFile::remove(userEntry);
        QFile::remove(systemEntryPath());
        if (c.user) {
            ASSERT_TRUE(writeFile(userEntry, *c.user));
        }
        if (c.package) {
            ASSERT_TRUE(writeFile(systemEntryPath(), *c.package));
        }
        EXPECT_EQ(WidgetsAutostart::ensureFor(m_program), std::nullopt);
        if (c.written) {
            EXPECT_EQ(parseExec(execLine(readFile(userEntry))), (QStringList{m_program, QStringLiteral("--autostart")}));
        } else if (c.user) {
            EXPECT_EQ(readFile(userEntry), *c.user) << "left as it was";
        } else {
            EXPECT_FALSE(QFile::exists(userEntry));
        }
        EXPECT_EQ(readFile(systemEntryPath()), c.package.value_or(QByteArray())) << "never written";
    }
}

TEST_F(WidgetsAutostartTest, NothingForAProgramThatIsNotThere)
{
    // A build tree: the main program has no widget program beside it.
    EXPECT_EQ(WidgetsAutostart::ensureFor(m_home.path() + QStringLiteral("/build/Morrowdial/morrowdial-widgets")), std::nullopt);
    EXPECT_FALSE(QFile::exists(WidgetsAutostart::userEntryPath()));
}

} // namespace

