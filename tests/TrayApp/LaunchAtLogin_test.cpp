#include "Core/SettingsKeys.h"
#include "Core/UserDefaults.h"
#include "MenuBar/LaunchAtLogin.h"
#include "support/DesktopEntryReader.h"
#include "support/NoWaitOnFifo.h"
#include "support/ServiceProcess.h"
#include "support/TempHome.h"
#include "support/WaitFor.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QProcessEnvironment>

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <cstring>
#include <functional>
#include <optional>
#include <ostream>
#include <utility>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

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

// The program's own sentence in the chosen language, with the reason after it, also in the chosen
// language (not the session's).
TEST(LaunchAtLogin, AnUnusableAutostartFolderIsReportedInTheInterfaceLanguage)
{
    TempHome home;
    // A file where the folder should be.
    ASSERT_TRUE(writeFile(home.configHome() + QStringLiteral("/autostart"), "x"));
    const QString folder = home.configHome() + QStringLiteral("/autostart");
    const struct {
        const char* language;
        QString text;
    } cases[] = {
        {"zh-Hans", QStringLiteral("无法创建文件夹 %1：不是文件夹").arg(folder)},
        {"en", QStringLiteral("Cannot create the folder %1: Not a folder").arg(folder)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.language);
        UserDefaults::standard().setString(SettingsKeys::appLanguage, QString::fromLatin1(c.language));
        const std::optional<QString> error = LaunchAtLoginManager::setEnabled(true, QStringLiteral("/usr/bin/morrowdial"));
        ASSERT_TRUE(error.has_value());
        EXPECT_EQ(*error, c.text);
        EXPECT_EQ(readFile(folder), "x");
        EXPECT_FALSE(LaunchAtLoginManager::isEnabled());
    }
}

// Something other than a regular file at an autostart entry: a FIFO (a plain open would wait for
// a writer for good), a link to one, a link loop.
struct SpecialFile {
    const char* name;
    bool fifo; // a reader that waited would hang
    // Makes it at `path`; `spare` is a free name beside it.
    std::function<bool(const QByteArray& path, const QByteArray& spare)> make;
};

void PrintTo(const SpecialFile& file, std::ostream* out)
{
    *out << file.name;
}

const SpecialFile specialFiles[] = {
    {"FIFO", true, [](const QByteArray& path, const QByteArray&) { return ::mkfifo(path.constData(), 0600) == 0; }},
    {"link to a FIFO", true,
     [](const QByteArray& path, const QByteArray& spare) {
         return ::mkfifo(spare.constData(), 0600) == 0 && ::symlink(spare.constData(), path.constData()) == 0;
     }},
    {"link loop", false, [](const QByteArray& path, const QByteArray&) { return ::symlink(path.constData(), path.constData()) == 0; }},
};

// What stands at `path` itself (links not followed): its type and, for a link, where it points.
QString standing(const QString& path)
{
    struct stat st {};
    if (::lstat(QFile::encodeName(path).constData(), &st) != 0)
        return QStringLiteral("nothing");
    if (S_ISLNK(st.st_mode))
        return QStringLiteral("link to ") + QFile::symLinkTarget(path);
    if (S_ISFIFO(st.st_mode))
        return QStringLiteral("FIFO");
    return QStringLiteral("file");
}

class SpecialAutostartEntry : public testing::TestWithParam<SpecialFile> {
protected:
    // Makes the special file at `path`; the FIFOs a waiting reader would block on.
    QStringList make(const QString& path)
    {
        QDir().mkpath(QFileInfo(path).absolutePath());
        const QString spare = path + QStringLiteral(".target");
        EXPECT_TRUE(GetParam().make(QFile::encodeName(path), QFile::encodeName(spare)));
        return GetParam().fifo ? QStringList{path} : QStringList{};
    }

    TempHome m_home;
};

// Opening the settings window reads the program's own login entry: it must not wait, it reads
// as off, and it is never replaced or removed.
TEST_P(SpecialAutostartEntry, TheLoginEntryReadsAsOffAndIsLeftInPlace)
{
    const QString path = LaunchAtLoginManager::entryPath();
    const QStringList fifos = make(path);
    const QString before = standing(path);
    const QDir folder(QFileInfo(path).absolutePath());
    const auto everything = QDir::AllEntries | QDir::System | QDir::Hidden | QDir::NoDotAndDotDot;
    const QStringList names = folder.entryList(everything);

    LaunchAtLoginState state = LaunchAtLoginState::enabled;
    ASSERT_TRUE(returnsWithoutAWriter([&] { state = LaunchAtLoginManager::currentState(); }, fifos, std::chrono::seconds(20)))
        << "reading the state waited on the entry";
    EXPECT_EQ(state, LaunchAtLoginState::disabled);

    std::optional<QString> enableError;
    ASSERT_TRUE(returnsWithoutAWriter([&] { enableError = LaunchAtLoginManager::setEnabled(true, QStringLiteral("/usr/bin/morrowdial")); },
                                      fifos, std::chrono::seconds(20)));
    ASSERT_TRUE(enableError.has_value()) << "switching on cannot replace it";
    // The program's own sentence, with the system's reason where there is one.
    EXPECT_EQ(*enableError, GetParam().fifo ? QStringLiteral("自启动项 %1 不是普通文件，已保持原样。").arg(path)
                                            : QStringLiteral("无法读取自启动项 %1：%2").arg(path, QString::fromLocal8Bit(std::strerror(ELOOP))));
    std::optional<QString> disableError = QStringLiteral("not run");
    ASSERT_TRUE(returnsWithoutAWriter([&] { disableError = LaunchAtLoginManager::setEnabled(false); }, fifos, std::chrono::seconds(20)));
    EXPECT_EQ(disableError, std::nullopt) << "it is off already";
    EXPECT_EQ(standing(path), before) << "left in place";
    EXPECT_EQ(folder.entryList(everything), names) << "no temporary file left beside it";
}

// The program's start reads the widgets' login entry before its tray appears.
TEST_P(SpecialAutostartEntry, TheWidgetsEntryHoldsNoStartAndIsLeftInPlace)
{
    const QString program = m_home.path() + QStringLiteral("/prefix/bin/morrowdial-widgets");
    ASSERT_TRUE(writeFile(program, "#!/bin/sh\n"));
    QFile::setPermissions(program, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    const QString path = WidgetsAutostart::userEntryPath();
    const QStringList fifos = make(path);
    const QString before = standing(path);

    std::optional<QString> error = QStringLiteral("not run");
    ASSERT_TRUE(returnsWithoutAWriter([&] { error = WidgetsAutostart::ensureFor(program, UserDefaults::standard()); }, fifos,
                                      std::chrono::seconds(20)))
        << "the start waited on the entry";
    EXPECT_EQ(error, std::nullopt);
    EXPECT_EQ(standing(path), before) << "left in place, never replaced";
    EXPECT_FALSE(UserDefaults::standard().contains(SettingsKeys::widgetsAutostartWritten));
}

// The real program, installed with the widget program beside it (hard links into a prefix of the
// test's own), starts and writes its first record with special files at both entries.
TEST_P(SpecialAutostartEntry, TheProgramStartsOverThem)
{
    const QString bin = m_home.path() + QStringLiteral("/prefix/bin");
    ASSERT_TRUE(QDir().mkpath(bin));
    for (const auto& [from, name] : {std::pair{MORROWDIAL_PROGRAM, "morrowdial"}, std::pair{MORROWDIAL_WIDGETS_PROGRAM, "morrowdial-widgets"}}) {
        const QByteArray to = QFile::encodeName(bin + QLatin1Char('/') + QLatin1String(name));
        ASSERT_TRUE(::link(from, to.constData()) == 0 || QFile::copy(QString::fromUtf8(from), QString::fromUtf8(to))) << name;
    }
    make(WidgetsAutostart::userEntryPath());
    make(LaunchAtLoginManager::entryPath());
    const QString widgetsEntry = standing(WidgetsAutostart::userEntryPath());
    const QString loginEntry = standing(LaunchAtLoginManager::entryPath());

    const QString runtime = m_home.path() + QStringLiteral("/runtime");
    ASSERT_TRUE(QDir().mkpath(runtime));
    QFile::setPermissions(runtime, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime);
    env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), QStringLiteral("unix:path=") + runtime + QStringLiteral("/no-bus"));
    QProcess program;
    program.setProcessEnvironment(env);
    program.setProcessChannelMode(QProcess::ForwardedChannels);
    program.start(bin + QStringLiteral("/morrowdial"), {});
    ASSERT_TRUE(program.waitForStarted(10000));
    // The first refresh writes the widget record, after the start has read the entries.
    const QString suite = m_home.configHome() + QStringLiteral("/group.com.qvr.Morrowdial/settings.json");
    const bool started = waitFor([&] { return QFile::exists(suite) || program.state() == QProcess::NotRunning; }, std::chrono::seconds(60));
    const bool running = program.state() == QProcess::Running;
    stopProcess(program, 10000);
    EXPECT_TRUE(started && running && QFile::exists(suite)) << "the start did not get past the autostart entries";
    EXPECT_EQ(standing(WidgetsAutostart::userEntryPath()), widgetsEntry);
    EXPECT_EQ(standing(LaunchAtLoginManager::entryPath()), loginEntry);
}

INSTANTIATE_TEST_SUITE_P(AtBothEntries, SpecialAutostartEntry, testing::ValuesIn(specialFiles),
                         [](const testing::TestParamInfo<SpecialFile>& info) {
                             std::string name = info.param.name;
                             std::replace(name.begin(), name.end(), ' ', '_');
                             return name;
                         });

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
    EXPECT_EQ(WidgetsAutostart::ensureFor(m_program, UserDefaults::standard()), std::nullopt);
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
        UserDefaults::standard().remove(SettingsKeys::widgetsAutostartWritten);
        if (c.user) {
            ASSERT_TRUE(writeFile(userEntry, *c.user));
        }
        if (c.package) {
            ASSERT_TRUE(writeFile(systemEntryPath(), *c.package));
        }
        EXPECT_EQ(WidgetsAutostart::ensureFor(m_program, UserDefaults::standard()), std::nullopt);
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

// Home-prefix installs: the entry is written once. The desktops' "remove from autostart" deletes
// the file, and a later start must not bring it back; an entry whose program has gone (the
// install moved) is still replaced.
TEST_F(WidgetsAutostartTest, WrittenOnceAndARemovalIsRespected)
{
    UserDefaults& settings = UserDefaults::standard();
    const QString userEntry = WidgetsAutostart::userEntryPath();
    const QString gone = m_home.path() + QStringLiteral("/old prefix/bin/morrowdial-widgets");
    ASSERT_EQ(WidgetsAutostart::ensureFor(m_program, settings), std::nullopt);
    ASSERT_TRUE(QFile::exists(userEntry));
    EXPECT_TRUE(settings.boolValue(SettingsKeys::widgetsAutostartWritten));

    ASSERT_TRUE(QFile::remove(userEntry));
    EXPECT_EQ(WidgetsAutostart::ensureFor(m_program, settings), std::nullopt);
    EXPECT_FALSE(QFile::exists(userEntry)) << "removed by the user: it stays removed";
    // Also when the desktop reads another install's entry from the system's folders.
    ASSERT_TRUE(writeFile(systemEntryPath(), entryFor(gone)));
    EXPECT_EQ(WidgetsAutostart::ensureFor(m_program, settings), std::nullopt);
    EXPECT_FALSE(QFile::exists(userEntry));
    UserDefaults::resetSharedInstances();
    EXPECT_EQ(WidgetsAutostart::ensureFor(m_program, UserDefaults::standard()), std::nullopt);
    EXPECT_FALSE(QFile::exists(userEntry)) << "remembered in the settings file, across starts";

    ASSERT_TRUE(writeFile(userEntry, entryFor(gone)));
    EXPECT_EQ(WidgetsAutostart::ensureFor(m_program, UserDefaults::standard()), std::nullopt);
    EXPECT_EQ(parseExec(execLine(readFile(userEntry))), (QStringList{m_program, QStringLiteral("--autostart")}))
        << "an entry whose program has gone is replaced";
}

// An entry written by a start before the program remembered it counts as written.
TEST_F(WidgetsAutostartTest, AnEntryAlreadyThereCountsAsWritten)
{
    UserDefaults& settings = UserDefaults::standard();
    const QString userEntry = WidgetsAutostart::userEntryPath();
    ASSERT_TRUE(writeFile(userEntry, entryFor(m_program)));
    EXPECT_EQ(WidgetsAutostart::ensureFor(m_program, settings), std::nullopt);
    EXPECT_TRUE(settings.boolValue(SettingsKeys::widgetsAutostartWritten));
    ASSERT_TRUE(QFile::remove(userEntry));
    EXPECT_EQ(WidgetsAutostart::ensureFor(m_program, settings), std::nullopt);
    EXPECT_FALSE(QFile::exists(userEntry));
}

// The entry names the program for TryExec too: after the install is removed, the desktop skips it.
TEST_F(WidgetsAutostartTest, TheEntryTriesTheProgramByItsPlainPath)
{
    ASSERT_EQ(WidgetsAutostart::ensureFor(m_program, UserDefaults::standard()), std::nullopt);
    const QByteArray entry = readFile(WidgetsAutostart::userEntryPath());
    EXPECT_TRUE(entry.contains("\nTryExec=" + QFile::encodeName(m_program) + "\n")) << entry.constData();
}

TEST_F(WidgetsAutostartTest, NothingForAProgramThatIsNotThere)
{
    // A build tree: the main program has no widget program beside it.
    EXPECT_EQ(WidgetsAutostart::ensureFor(m_home.path() + QStringLiteral("/build/Morrowdial/morrowdial-widgets"), UserDefaults::standard()), std::nullopt);
    EXPECT_FALSE(QFile::exists(WidgetsAutostart::userEntryPath()));
}

} // namespace

