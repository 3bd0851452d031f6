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
#include <utility>
#include <vector>

#include <sys/resource.h>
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
        {{"-?"}, QStringLiteral("-h")},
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

namespace {

// The folders Qt's KDE theme may read kdeglobals from: the XDG configuration folders (Plasma 5
// and later) and, for a KDE 4 session, the home, KDEHOME, the folders of KDEDIRS and /etc.
struct ThemeFolders {
    FixtureTree user;
    FixtureTree system;
    FixtureTree home;
    FixtureTree kdeHome;
    FixtureTree kdeDir;
    FixtureTree etc;

    const FixtureTree& named(const QString& name) const
    {
        const std::pair<const char*, const FixtureTree*> all[] = {
            {"user", &user}, {"system", &system}, {"home", &home}, {"kdeHome", &kdeHome}, {"kdeDir", &kdeDir}, {"etc", &etc},
        };
        for (const auto& [key, tree] : all)
            if (name == QLatin1String(key))
                return *tree;
        return user;
    }
};

} // namespace

// Qt's KDE theme reads kdeglobals from every XDG configuration folder in a Plasma 5 or later
// session, and from the KDE 4 folders in a KDE 4 session (KDEHOME, KDEDIRS, ~/.kde4, ~/.kde, the
// prefixes /etc/kde4rc names, /etc/kde4, each under share/config), /etc/kde4rc itself included;
// anything there that is not a small regular file is found, wherever it stands, and nothing is
// looked for outside such a session or where the session's version does not read.
TEST(ProgramStart, UnsafeKdeglobalsIsFoundInEveryFolderTheThemeReads)
{
    using Make = void (*)(ThemeFolders&);
    const struct {
        const char* name;
        const char* sessionVersion;
        Make make;
        // Where the file found stands (a folder of ThemeFolders and the path in it), and what it
        // is; nothing when none.
        const char* where;
        const char* relative;
        const char* what;
    } cases[] = {
        {"FIFO in the user's folder", "5", [](ThemeFolders& f) { f.user.fifo("kdeglobals"); }, "user", "kdeglobals", "a FIFO"},
        {"link to a device", "6", [](ThemeFolders& f) { f.user.symlink("kdeglobals", QStringLiteral("/dev/zero")); }, "user",
         "kdeglobals", "a device"},
        {"a folder", "5", [](ThemeFolders& f) { f.user.mkdir("kdeglobals"); }, "user", "kdeglobals", "a folder"},
        {"a sparse file past the limit", "5",
         [](ThemeFolders& f) {
             QFile file(f.system.path("kdeglobals"));
             file.open(QIODevice::WriteOnly);
             file.resize(1024 * 1024 + 1);
         },
         "system", "kdeglobals", "1048577 bytes long"},
        {"a file at the limit", "5",
         [](ThemeFolders& f) {
             QFile file(f.user.path("kdeglobals"));
             file.open(QIODevice::WriteOnly);
             file.resize(1024 * 1024);
         },
         nullptr, nullptr, nullptr},
        {"small files", "5",
         [](ThemeFolders& f) {
             f.user.write("kdeglobals", "[General]\nColorScheme=Breeze\n");
             f.system.write("kdeglobals", "[KDE]\nwidgetStyle=Breeze\n");
         },
         nullptr, nullptr, nullptr},
        {"no file at all", "5", [](ThemeFolders&) {}, nullptr, nullptr, nullptr},
        {"a KDE 4 session", "4", [](ThemeFolders& f) { f.user.fifo("kdeglobals"); }, nullptr, nullptr, nullptr},
        {"no KDE session", "", [](ThemeFolders& f) { f.user.fifo("kdeglobals"); }, nullptr, nullptr, nullptr},
        {"KDE 4: FIFO in ~/.kde4", "4", [](ThemeFolders& f) { f.home.fifo(".kde4/share/config/kdeglobals"); }, "home",
         ".kde4/share/config/kdeglobals", "a FIFO"},
        {"KDE 4: FIFO under $KDEHOME", "4", [](ThemeFolders& f) { f.kdeHome.fifo("share/config/kdeglobals"); }, "kdeHome",
         "share/config/kdeglobals", "a FIFO"},
        {"KDE 4: FIFO in ~/.kde", "4", [](ThemeFolders& f) { f.home.fifo(".kde/share/config/kdeglobals"); }, "home",
         ".kde/share/config/kdeglobals", "a FIFO"},
        {"KDE 4: a sparse file in a folder of $KDEDIRS", "4",
         [](ThemeFolders& f) {
             f.kdeDir.mkdir("share/config");
             QFile file(f.kdeDir.path("share/config/kdeglobals"));
             file.open(QIODevice::WriteOnly);
             file.resize(qint64(2) << 30);
         },
         "kdeDir", "share/config/kdeglobals", "2147483648 bytes long"},
        {"KDE 4: FIFO in /etc/kde4", "4", [](ThemeFolders& f) { f.etc.fifo("kde4/share/config/kdeglobals"); }, "etc",
         "kde4/share/config/kdeglobals", "a FIFO"},
        {"KDE 4: FIFO under a prefix /etc/kde4rc names", "4",
         [](ThemeFolders& f) {
             const QByteArray prefix = QFile::encodeName(f.etc.path("prefix"));
             f.etc.write("kde4rc", "[Directories-default]\nprefixes=/nowhere/at/all," + prefix + "\n");
             f.etc.fifo("prefix/share/config/kdeglobals");
         },
         "etc", "prefix/share/config/kdeglobals", "a FIFO"},
        {"KDE 4: /etc/kde4rc a FIFO", "4", [](ThemeFolders& f) { f.etc.fifo("kde4rc"); }, "etc", "kde4rc", "a FIFO"},
        {"KDE 4: small files where KDE 4 reads", "4",
         [](ThemeFolders& f) {
             f.home.write(".kde4/share/config/kdeglobals", "[General]\nwidgetStyle=oxygen\n");
             f.kdeHome.write("share/config/kdeglobals", "[General]\nwidgetStyle=oxygen\n");
             f.etc.write("kde4rc", "[Directories-default]\nprefixes=/usr/share/kde4\n");
         },
         nullptr, nullptr, nullptr},
        {"Plasma 5: FIFO in ~/.kde4 and under $KDEHOME", "5",
         [](ThemeFolders& f) {
             f.home.fifo(".kde4/share/config/kdeglobals");
             f.kdeHome.fifo("share/config/kdeglobals");
         },
         nullptr, nullptr, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempHome temp;
        ThemeFolders folders;
        c.make(folders);
        ScopedEnv home("HOME", QFile::encodeName(folders.home.root()));
        ScopedEnv configHome("XDG_CONFIG_HOME", QFile::encodeName(folders.user.root()));
        ScopedEnv configDirs("XDG_CONFIG_DIRS", QFile::encodeName(folders.system.root()));
        ScopedEnv kdeHome("KDEHOME", QFile::encodeName(folders.kdeHome.root()));
        ScopedEnv kdeDirs("KDEDIRS", QFile::encodeName(folders.kdeDir.root()));
        ScopedEnv session("KDE_SESSION_VERSION", c.sessionVersion);
        const std::optional<ProgramStart::UnsafeThemeFile> found = ProgramStart::unsafeKdeThemeFile(folders.etc.root());
        ASSERT_EQ(found.has_value(), c.where != nullptr) << (found ? found->path.toStdString() : std::string());
        if (!found)
            continue;
        const FixtureTree& where = folders.named(QLatin1String(c.where));
        EXPECT_EQ(found->path, where.path(QLatin1String(c.relative)));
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

// A start below the descriptors it needs raises its soft limit as far as it needs, and no further:
// what the program starts inherits it. A soft limit already enough is left as it was given; a hard
// limit below the need is said in one line, and the start is refused. What the program was given
// is kept for what it starts, only where the limit was raised. The soft limit this test process
// lowers it raises again: the hard one is left alone, which only a privileged process could raise
// back.
TEST(ProgramStart, TheOpenFileLimitIsRaisedOnlyAsFarAsNeeded)
{
    rlimit saved{};
    ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &saved), 0);
    if (saved.rlim_max == RLIM_INFINITY || saved.rlim_max < 128)
        GTEST_SKIP() << "a hard limit this test cannot go below and above";
    const struct {
        const char* name;
        rlim_t soft;
        rlim_t needed;
        bool starts;
        rlim_t after;
    } cases[] = {
        {"a soft limit of 32", 32, 48, true, 48},
        {"a soft limit right at the need", 48, 48, true, 48},
        {"a soft limit above the need", 100, 48, true, 100},
        {"a soft limit of the hard one", saved.rlim_max, 48, true, saved.rlim_max},
        {"more needed than the hard limit allows", 32, saved.rlim_max + 1, false, saved.rlim_max},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        rlimit low = saved;
        low.rlim_cur = c.soft;
        ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &low), 0);
        bool started = false;
        const QByteArray said = standardErrorOf([&] { started = ProgramStart::raiseOpenFileLimit("program", c.needed); });
        rlimit now{};
        ::getrlimit(RLIMIT_NOFILE, &now);
        ::setrlimit(RLIMIT_NOFILE, &saved);
        EXPECT_EQ(started, c.starts) << said.constData();
        EXPECT_EQ(now.rlim_cur, c.after);
        EXPECT_EQ(now.rlim_max, saved.rlim_max);
        const std::optional<rlimit> given = ProgramStart::givenOpenFileLimit();
        EXPECT_EQ(given.has_value(), c.after != c.soft);
        if (given) {
            EXPECT_EQ(given->rlim_cur, c.soft);
            EXPECT_EQ(given->rlim_max, saved.rlim_max);
        }
        if (c.starts) {
            EXPECT_TRUE(said.isEmpty()) << said.constData();
            continue;
        }
        EXPECT_TRUE(said.startsWith("program: ")) << said.constData();
        EXPECT_EQ(said.count('\n'), 1) << said.constData();
        EXPECT_TRUE(said.contains(QByteArray::number(quint64(saved.rlim_max)) + " files at once")) << said.constData();
        EXPECT_TRUE(said.contains("needs " + QByteArray::number(quint64(c.needed)))) << said.constData();
    }
}
