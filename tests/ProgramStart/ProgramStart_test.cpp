// What both programs settle before their application object: which words of the command line are
// their own information requests, and which kdeglobals Qt's KDE theme must not read. The programs
// themselves are started with these in tests/TrayApp and tests/WidgetExtension.
#include "ProgramStart.h"

#include "support/FixtureTree.h"
#include "support/StandardError.h"
#include "support/TempHome.h"

#include <QFile>
#include <QGuiApplication>

#include <gtest/gtest.h>

#include <optional>
#include <vector>

#include <sys/stat.h>

namespace {

std::optional<QString> requestIn(std::vector<const char*> words)
{
    words.insert(words.begin(), "program");
    return ProgramStart::informationRequest(int(words.size()), words.data());
}

} // namespace

TEST(ProgramStart, OnlyTheProgramsOwnWordsAskForInformation)
{
    const struct {
        std::vector<const char*> words;
        std::optional<QString> request;
    } cases[] = {
        {{"-h"}, QStringLiteral("-h")},
        {{"--help"}, QStringLiteral("--help")},
        {{"--help-all"}, QStringLiteral("--help-all")},
        {{"-v"}, QStringLiteral("-v")},
        {{"--version"}, QStringLiteral("--version")},
        {{"-reverse", "--version"}, QStringLiteral("--version")},
        {{"-reverse"}, std::nullopt},
        {{"-visual", "TrueColor"}, std::nullopt},
        {{"-stylesheet", "x.qss"}, std::nullopt},
        {{"-platformtheme", "gtk3"}, std::nullopt},
        {{"-hv"}, std::nullopt},
        {{"-help"}, std::nullopt},
        {{"--", "-v"}, std::nullopt},
        {{}, std::nullopt},
    };
    for (const auto& c : cases) {
        QStringList shown;
        for (const char* word : c.words)
            shown << QString::fromLatin1(word);
        SCOPED_TRACE(shown.join(QLatin1Char(' ')).toStdString());
        EXPECT_EQ(requestIn(c.words), c.request);
    }
}

// Qt's KDE theme reads kdeglobals from every XDG configuration folder in a Plasma 5 or later
// session; anything there that is not a small regular file is found, wherever it stands, and
// nothing is looked for outside such a session.
TEST(ProgramStart, UnsafeKdeglobalsIsFoundInEveryFolderTheThemeReads)
{
    const struct {
        const char* name;
        const char* sessionVersion;
        void (*make)(FixtureTree& user, FixtureTree& system);
        // Where the file found stands ("user" or "system"), and what it is; nothing when none.
        const char* where;
        const char* what;
    } cases[] = {
        {"FIFO in the user's folder", "5", [](FixtureTree& user, FixtureTree&) { user.fifo("kdeglobals"); }, "user", "a FIFO"},
        {"link to a device", "6",
         [](FixtureTree& user, FixtureTree&) { user.symlink("kdeglobals", QStringLiteral("/dev/zero")); }, "user",
         "a device"},
        {"a folder", "5", [](FixtureTree& user, FixtureTree&) { user.mkdir("kdeglobals"); }, "user", "a folder"},
        {"a sparse file past the limit", "5",
         [](FixtureTree&, FixtureTree& system) {
             QFile file(system.path("kdeglobals"));
             file.open(QIODevice::WriteOnly);
             file.resize(1024 * 1024 + 1);
         },
         "system", "1048577 bytes long"},
        {"a file at the limit", "5",
         [](FixtureTree& user, FixtureTree&) {
             QFile file(user.path("kdeglobals"));
             file.open(QIODevice::WriteOnly);
             file.resize(1024 * 1024);
         },
         nullptr, nullptr},
        {"small files", "5",
         [](FixtureTree& user, FixtureTree& system) {
             user.write("kdeglobals", "[General]\nColorScheme=Breeze\n");
             system.write("kdeglobals", "[KDE]\nwidgetStyle=Breeze\n");
         },
         nullptr, nullptr},
        {"no file at all", "5", [](FixtureTree&, FixtureTree&) {}, nullptr, nullptr},
        {"a KDE 4 session", "4", [](FixtureTree& user, FixtureTree&) { user.fifo("kdeglobals"); }, nullptr, nullptr},
        {"no KDE session", "", [](FixtureTree& user, FixtureTree&) { user.fifo("kdeglobals"); }, nullptr, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempHome home;
        FixtureTree user;
        FixtureTree system;
        c.make(user, system);
        ScopedEnv configHome("XDG_CONFIG_HOME", QFile::encodeName(user.root()));
        ScopedEnv configDirs("XDG_CONFIG_DIRS", QFile::encodeName(system.root()));
        ScopedEnv session("KDE_SESSION_VERSION", c.sessionVersion);
        const std::optional<ProgramStart::UnsafeThemeFile> found = ProgramStart::unsafeKdeThemeFile();
        ASSERT_EQ(found.has_value(), c.where != nullptr);
        if (!found)
            continue;
        const FixtureTree& where = QLatin1String(c.where) == QLatin1String("user") ? user : system;
        EXPECT_EQ(found->path, where.path("kdeglobals"));
        EXPECT_EQ(found->what, QString::fromLatin1(c.what));
    }
}

// The KDE theme named by the user is replaced for this process by an argument of its own, which Qt
// takes over the environment and over an earlier argument; another theme the user chose is kept.
TEST(ProgramStart, OnlyAChosenKdeThemeIsReplaced)
{
    const struct {
        const char* name;
        const char* environment;
        std::vector<const char*> words;
        bool replaced;
        // Whether a theme the user chose stays.
        bool kept;
    } cases[] = {
        {"chosen nowhere", "", {}, false, false},
        {"KDE in the environment", "kde", {"-reverse"}, true, false},
        {"KDE on the command line", "", {"-platformtheme", "KDE"}, true, false},
        {"KDE in the environment, gtk3 on the command line", "kde", {"-platformtheme", "gtk3"}, false, true},
        {"gtk3 in the environment", "gtk3", {}, false, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempHome home;
        FixtureTree user;
        user.fifo("kdeglobals");
        ScopedEnv configHome("XDG_CONFIG_HOME", QFile::encodeName(user.root()));
        ScopedEnv session("KDE_SESSION_VERSION", "5");
        ScopedEnv theme("QT_QPA_PLATFORMTHEME", c.environment);
        std::vector<char*> given{const_cast<char*>("program")};
        for (const char* word : c.words)
            given.push_back(const_cast<char*>(word));
        given.push_back(nullptr);
        int argc = int(given.size()) - 1;
        char** argv = given.data();
        const QByteArray said = standardErrorOf([&] { ProgramStart::keepQtFromUnsafeThemeFiles("program", argc, argv); });
        EXPECT_FALSE(QGuiApplication::desktopSettingsAware());
        QGuiApplication::setDesktopSettingsAware(true);
        EXPECT_TRUE(said.startsWith("program: " + QFile::encodeName(user.path("kdeglobals")) + " is a FIFO")) << said.constData();
        EXPECT_EQ(said.contains("uses Qt's generic platform theme"), !c.kept) << said.constData();

        std::vector<QString> after;
        for (int i = 0; i < argc; ++i)
            after.push_back(QString::fromLocal8Bit(argv[i]));
        EXPECT_EQ(argv[argc], nullptr);
        std::vector<QString> expected;
        for (const char* word : given)
            if (word)
                expected.push_back(QString::fromLatin1(word));
        if (c.replaced) {
            expected.push_back(QStringLiteral("-platformtheme"));
            expected.push_back(QStringLiteral("generic"));
        }
        EXPECT_EQ(after, expected);
    }
}
