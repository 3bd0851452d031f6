#include "MenuBar/LaunchAtLogin.h"
#include "support/TempHome.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

#include <csignal>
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

// Reads back the Exec line the way a desktop-entry reader does: string escapes first, then the
// quoting of arguments, then %% to %.
QStringList parseExec(const QString& escaped)
{
    QString value;
    for (qsizetype i = 0; i < escaped.size(); ++i) {
        if (escaped[i] == QLatin1Char('\\') && i + 1 < escaped.size()) {
            const QChar next = escaped[++i];
            value += next == QLatin1Char('n') ? QChar(u'\n') : next == QLatin1Char('t') ? QChar(u'\t')
                   : next == QLatin1Char('r') ? QChar(u'\r') : next == QLatin1Char('s') ? QChar(u' ') : next;
        } else {
            value += escaped[i];
        }
    }
    QStringList args;
    QString current;
    bool quoted = false, any = false;
    for (qsizetype i = 0; i < value.size(); ++i) {
        const QChar c = value[i];
        if (quoted) {
            if (c == QLatin1Char('\\') && i + 1 < value.size()) {
                current += value[++i];
            } else if (c == QLatin1Char('"')) {
                quoted = false;
            } else {
                current += c;
            }
        } else if (c == QLatin1Char('"')) {
            quoted = any = true;
        } else if (c == QLatin1Char(' ')) {
            if (any || !current.isEmpty())
                args << current;
            current.clear();
            any = false;
        } else {
            current += c;
        }
    }
    if (any || !current.isEmpty())
        args << current;
    for (QString& arg : args)
        arg.replace(QStringLiteral("%%"), QStringLiteral("%"));
    return args;
}

QString execLine(const QByteArray& entry)
{
    for (const QByteArray& line : entry.split('\n'))
        if (line.startsWith("Exec="))
            return QString::fromUtf8(line.mid(5));
    return {};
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

} // namespace
