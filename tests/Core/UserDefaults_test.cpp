#include "Core/UserDefaults.h"
#include "support/FixtureTree.h"
#include "support/Eventually.h"
#include "support/ForeignLock.h"
#include "support/NoWaitOnFifo.h"
#include "support/StandardError.h"
#include "support/TempHome.h"
#include "support/Unprivileged.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSignalSpy>
#include <QTimer>

#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <functional>
#include <memory>
#include <thread>

#include <csignal>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

QString settingsPath(const TempHome& home, const QString& domain = QStringLiteral("com.qvr.Morrowdial"))
{
    return home.configHome() + QLatin1Char('/') + domain + QStringLiteral("/settings.json");
}

QJsonObject readJson(const QString& path)
{
    QFile file(path);
    file.open(QIODevice::ReadOnly);
    return QJsonDocument::fromJson(file.readAll()).object();
}

} // namespace

TEST(UserDefaults, ValuesKeepTheirTypeAcrossReopen)
{
    TempHome home;
    {
        UserDefaults& d = UserDefaults::standard();
        d.setBool(QStringLiteral("b"), true);
        d.setDouble(QStringLiteral("d"), 2.0);
        d.setInteger(QStringLiteral("i"), 9'007'199'254'740'993LL); // above 2^53
        d.setString(QStringLiteral("s"), QStringLiteral("正在采样"));
        d.setData(QStringLiteral("x"), QByteArray("\x00\xff[]", 4));
    }
    const QJsonObject json = readJson(settingsPath(home));
    EXPECT_TRUE(json.value(QStringLiteral("b")).isBool());
    EXPECT_TRUE(json.value(QStringLiteral("x")).isObject());

    UserDefaults::resetSharedInstances();
    UserDefaults& d = UserDefaults::standard();
    EXPECT_TRUE(d.boolValue(QStringLiteral("b")));
    EXPECT_DOUBLE_EQ(d.doubleValue(QStringLiteral("d")), 2.0);
    EXPECT_EQ(d.integerValue(QStringLiteral("i")), 9'007'199'254'740'993LL);
    EXPECT_EQ(d.stringValue(QStringLiteral("s")), QStringLiteral("正在采样"));
    EXPECT_EQ(d.data(QStringLiteral("x")), QByteArray("\x00\xff[]", 4));
}

TEST(UserDefaults, WrongTypeReadsAsTheTypesDefault)
{
    TempHome home;
    UserDefaults& d = UserDefaults::standard();
    d.setString(QStringLiteral("k"), QStringLiteral("true"));
    EXPECT_FALSE(d.boolValue(QStringLiteral("k")));
    EXPECT_EQ(d.doubleValue(QStringLiteral("k")), 0.0);
    EXPECT_EQ(d.integerValue(QStringLiteral("k")), 0);
    EXPECT_FALSE(d.data(QStringLiteral("k")).has_value());
    d.setBool(QStringLiteral("b"), true);
    EXPECT_FALSE(d.string(QStringLiteral("b")).has_value());
    EXPECT_EQ(d.doubleValue(QStringLiteral("b")), 0.0);
    d.setDouble(QStringLiteral("n"), 2.75);
    EXPECT_EQ(d.integerValue(QStringLiteral("n")), 2);
    EXPECT_FALSE(d.boolValue(QStringLiteral("n")));
    EXPECT_FALSE(d.boolValue(QStringLiteral("absent")));
}

TEST(UserDefaults, RegisteredDefaultsAreReadButNeverStored)
{
    TempHome home;
    UserDefaults& d = UserDefaults::standard();
    d.registerDefaults({{QStringLiteral("settings.refreshInterval"), 2.0}, {QStringLiteral("on"), true}});
    EXPECT_DOUBLE_EQ(d.doubleValue(QStringLiteral("settings.refreshInterval")), 2.0);
    EXPECT_TRUE(d.boolValue(QStringLiteral("on")));
    EXPECT_FALSE(d.contains(QStringLiteral("on")));
    EXPECT_FALSE(d.persistentDomain().has_value()) << "no file was ever written";

    d.setString(QStringLiteral("other"), QStringLiteral("x"));
    const auto domain = d.persistentDomain();
    ASSERT_TRUE(domain.has_value());
    EXPECT_EQ(domain->keys(), QStringList{QStringLiteral("other")});
    EXPECT_FALSE(readJson(settingsPath(home)).contains(QStringLiteral("on")));

    d.setBool(QStringLiteral("on"), false);
    d.remove(QStringLiteral("on"));
    EXPECT_TRUE(d.boolValue(QStringLiteral("on"))) << "removing a stored value shows the default again";
}

TEST(UserDefaults, ChangedOnlyOnARealChange)
{
    TempHome home;
    UserDefaults& d = UserDefaults::standard();
    d.registerDefaults({{QStringLiteral("flag"), true}});
    QSignalSpy spy(&d, &UserDefaults::changed);
    d.setBool(QStringLiteral("flag"), true); // same as the default: nothing visible changes
    EXPECT_EQ(spy.count(), 0);
    d.setBool(QStringLiteral("flag"), false);
    d.setBool(QStringLiteral("flag"), false);
    EXPECT_EQ(spy.count(), 1);
    d.remove(QStringLiteral("absent"));
    EXPECT_EQ(spy.count(), 1);
    d.remove(QStringLiteral("flag"));
    ASSERT_EQ(spy.count(), 2);
    EXPECT_EQ(spy.at(1).at(0).toString(), QStringLiteral("flag"));
}

TEST(UserDefaults, DamagedFileIsMovedAsideAndKept)
{
    TempHome home;
    QDir().mkpath(home.configHome() + QStringLiteral("/com.qvr.Morrowdial"));
    QFile file(settingsPath(home));
    file.open(QIODevice::WriteOnly);
    file.write("{\"settings.appTheme\": \"dark\", ");
    file.close();

    UserDefaults& d = UserDefaults::standard();
    EXPECT_FALSE(d.persistentDomain().has_value());
    EXPECT_EQ(d.stringValue(QStringLiteral("settings.appTheme")), QString());
    const QStringList aside = QDir(home.configHome() + QStringLiteral("/com.qvr.Morrowdial"))
                                  .entryList({QStringLiteral("settings.json.damaged-*")}, QDir::Files);
    ASSERT_EQ(aside.size(), 1);
    QFile kept(home.configHome() + QStringLiteral("/com.qvr.Morrowdial/") + aside.first());
    kept.open(QIODevice::ReadOnly);
    EXPECT_EQ(kept.readAll(), QByteArray("{\"settings.appTheme\": \"dark\", "));

    d.setString(QStringLiteral("settings.appTheme"), QStringLiteral("light"));
    EXPECT_EQ(readJson(settingsPath(home)).value(QStringLiteral("settings.appTheme")).toString(), QStringLiteral("light"));
}

TEST(UserDefaults, FailedWriteLeavesTheOldFileIntact)
{
    TempHome home;
    if (::geteuid() == 0)
        GTEST_SKIP() << "root writes into read-only folders";
    UserDefaults& d = UserDefaults::standard();
    d.setString(QStringLiteral("a"), QStringLiteral("1"));
    const QString folder = home.configHome() + QStringLiteral("/com.qvr.Morrowdial");
    QFile::setPermissions(folder, QFile::ReadOwner | QFile::ExeOwner);
    EXPECT_FALSE(d.setString(QStringLiteral("a"), QStringLiteral("2")));
    QFile::setPermissions(folder, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    EXPECT_EQ(readJson(settingsPath(home)).value(QStringLiteral("a")).toString(), QStringLiteral("1"));
}

TEST(UserDefaults, FailedWriteToAFolderInTheWayLeavesNoTrace)
{
    TempHome home;
    // A file where the settings folder should be makes every write fail, even for root.
    QFile blocker(home.configHome() + QStringLiteral("/group.com.qvr.Morrowdial"));
    blocker.open(QIODevice::WriteOnly);
    blocker.close();
    UserDefaults* suite = UserDefaults::suite(QStringLiteral("group.com.qvr.Morrowdial"));
    ASSERT_NE(suite, nullptr);
    EXPECT_FALSE(suite->setString(QStringLiteral("settings.appLanguage"), QStringLiteral("en")));
    EXPECT_FALSE(suite->lastWriteSucceeded());
    EXPECT_EQ(suite->stringValue(QStringLiteral("settings.appLanguage")), QStringLiteral("en"));
}

TEST(UserDefaults, SuiteNamesMustBePlainFolderNames)
{
    TempHome home;
    EXPECT_EQ(UserDefaults::suite(QStringLiteral("../escape")), nullptr);
    EXPECT_EQ(UserDefaults::suite(QString()), nullptr);
    EXPECT_EQ(UserDefaults::suite(QStringLiteral("..")), nullptr);
    EXPECT_NE(UserDefaults::suite(QStringLiteral("group.com.qvr.Morrowdial")), nullptr);
}

TEST(UserDefaults, ReloadSeesAnotherWritersFile)
{
    TempHome home;
    UserDefaults* writer = UserDefaults::suite(QStringLiteral("group.com.qvr.Morrowdial"));
    UserDefaults reader(writer->filePath());
    QSignalSpy spy(&reader, &UserDefaults::changed);
    writer->setString(QStringLiteral("settings.appLanguage"), QStringLiteral("en"));
    reader.reload();
    EXPECT_EQ(reader.stringValue(QStringLiteral("settings.appLanguage")), QStringLiteral("en"));
    EXPECT_EQ(spy.count(), 1);
}

// Every write replaces the file in one step: a reader that opens the path at any moment, and reads
// it as the program's readers do (under a shared lock), finds a complete file, never a partial
// one, and no temporary file is left behind.
TEST(UserDefaults, ReadersAlwaysFindACompleteFile)
{
    struct Case {
        const char* name;
        UserDefaults::Sync sync;
        int writes;
        QStringList files;
    };
    const Case cases[] = {
        {"suite rewritten every tick, not flushed", UserDefaults::Sync::NoSync, 400,
         {QStringLiteral("settings.json"), QStringLiteral("settings.json.spare")}},
        {"standard settings, flushed", UserDefaults::Sync::Durable, 40, {QStringLiteral("settings.json")}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempHome home;
        const QString folder = home.configHome() + QStringLiteral("/suite");
        const QString path = folder + QStringLiteral("/settings.json");
        UserDefaults writer(path, c.sync);
        writer.setString(QStringLiteral("settings.appLanguage"), QStringLiteral("en"));
        writer.setInteger(QStringLiteral("n"), 0);

        std::atomic<bool> done{false};
        std::atomic<int> reads{0};
        std::atomic<int> broken{0};
        std::atomic<int> wentBack{0};
        std::thread readerThread([&] {
            UserDefaults reader(path);
            qint64 last = 0;
            while (!done.load()) {
                reader.reload();
                if (reader.stringValue(QStringLiteral("settings.appLanguage")) != QStringLiteral("en")
                    || !reader.contains(QStringLiteral("n")))
                    broken.fetch_add(1);
                const qint64 n = reader.integerValue(QStringLiteral("n"));
                if (n < last)
                    wentBack.fetch_add(1);
                last = n;
                reads.fetch_add(1);
            }
        });
        bool allWritten = true;
        for (int i = 1; i <= c.writes; ++i)
            allWritten = writer.setInteger(QStringLiteral("n"), i) && allWritten;
        while (reads.load() < 20)
            std::this_thread::yield();
        done = true;
        readerThread.join();

        EXPECT_TRUE(allWritten);
        EXPECT_EQ(broken.load(), 0);
        EXPECT_EQ(wentBack.load(), 0);
        EXPECT_EQ(readJson(path).value(QStringLiteral("n")).toInteger(), c.writes);
        EXPECT_EQ(QDir(folder).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden), c.files);
        for (const QString& file : c.files) {
            EXPECT_EQ(QFile::permissions(folder + QLatin1Char('/') + file)
                          & (QFile::ReadGroup | QFile::ReadOther | QFile::WriteGroup | QFile::WriteOther),
                      QFile::Permissions())
                << file.toStdString();
        }
    }
}

namespace {

ino_t inodeOf(const QString& path)
{
    struct stat status {};
    return ::lstat(QFile::encodeName(path).constData(), &status) == 0 ? status.st_ino : 0;
}

QJsonObject readJsonFrom(int fd)
{
    QByteArray bytes(4096, Qt::Uninitialized);
    const ssize_t n = ::pread(fd, bytes.data(), size_t(bytes.size()), 0);
    bytes.resize(n > 0 ? n : 0);
    return QJsonDocument::fromJson(bytes).object();
}

} // namespace

// The suite rewritten on every refresh tick swaps names with its spare file instead of making and
// deleting a file each time; a reader still holding the swapped-out file under its lock keeps
// reading the record it opened, and the write goes through a new file that once.
TEST(UserDefaults, TheTickSuiteSwapsTwoFilesAndSparesAReaderStillOnOne)
{
    TempHome home;
    const QString path = home.configHome() + QStringLiteral("/suite/settings.json");
    const QString spare = path + QStringLiteral(".spare");
    UserDefaults writer(path, UserDefaults::Sync::NoSync);
    ASSERT_TRUE(writer.setInteger(QStringLiteral("n"), 1));
    ASSERT_TRUE(writer.setInteger(QStringLiteral("n"), 2));
    const ino_t file = inodeOf(path);
    const ino_t spareFile = inodeOf(spare);
    ASSERT_NE(spareFile, 0u);
    ASSERT_TRUE(writer.setInteger(QStringLiteral("n"), 3));
    EXPECT_EQ(inodeOf(path), spareFile);
    EXPECT_EQ(inodeOf(spare), file);
    EXPECT_EQ(readJson(spare).value(QStringLiteral("n")).toInteger(), 2) << "the spare holds the previous record";

    // A reader opens the file holding 3; after the next write that file is the spare.
    const int reader = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(reader, 0);
    ASSERT_EQ(::flock(reader, LOCK_SH), 0);
    EXPECT_TRUE(writer.setInteger(QStringLiteral("n"), 4));
    EXPECT_TRUE(writer.setInteger(QStringLiteral("n"), 5));
    EXPECT_EQ(readJsonFrom(reader).value(QStringLiteral("n")).toInteger(), 3);
    EXPECT_EQ(readJson(path).value(QStringLiteral("n")).toInteger(), 5);
    ::close(reader);

    EXPECT_TRUE(writer.setInteger(QStringLiteral("n"), 6));
    EXPECT_EQ(readJson(path).value(QStringLiteral("n")).toInteger(), 6);
    EXPECT_EQ(QDir(QFileInfo(path).path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
              (QStringList{QStringLiteral("settings.json"), QStringLiteral("settings.json.spare")}));
}

// A backup made with hard links (`cp -al`, rsnapshot) shares the inodes of the suite and its spare:
// the spare is then also the backup's file and is not written over in place, nor is the file that
// becomes the next spare.
TEST(UserDefaults, AHardLinkedBackupOfTheTickSuiteStaysAsItWas)
{
    TempHome home;
    const QString folder = home.configHome() + QStringLiteral("/suite");
    const QString path = folder + QStringLiteral("/settings.json");
    UserDefaults writer(path, UserDefaults::Sync::NoSync);
    ASSERT_TRUE(writer.setInteger(QStringLiteral("n"), 1));
    ASSERT_TRUE(writer.setInteger(QStringLiteral("n"), 2));
    const QString backup = home.path() + QStringLiteral("/backup");
    ASSERT_TRUE(QDir().mkpath(backup));
    for (const QString& name : {QStringLiteral("settings.json"), QStringLiteral("settings.json.spare")}) {
        ASSERT_EQ(::link(QFile::encodeName(folder + QLatin1Char('/') + name).constData(),
                         QFile::encodeName(backup + QLatin1Char('/') + name).constData()),
                  0);
    }

    for (int n = 3; n <= 5; ++n)
        ASSERT_TRUE(writer.setInteger(QStringLiteral("n"), n));
    EXPECT_EQ(readJson(backup + QStringLiteral("/settings.json")).value(QStringLiteral("n")).toInteger(), 2);
    EXPECT_EQ(readJson(backup + QStringLiteral("/settings.json.spare")).value(QStringLiteral("n")).toInteger(), 1);
    EXPECT_EQ(readJson(path).value(QStringLiteral("n")).toInteger(), 5);
    EXPECT_EQ(QDir(folder).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
              (QStringList{QStringLiteral("settings.json"), QStringLiteral("settings.json.spare")}));
}

// A write cut short (the file size limit here, a full disk for a user) fails, and the last good
// file stays whole for every reader; the next write that fits goes through.
TEST(UserDefaults, AWriteCutShortKeepsTheLastGoodFile)
{
    for (const UserDefaults::Sync sync : {UserDefaults::Sync::NoSync, UserDefaults::Sync::Durable}) {
        SCOPED_TRACE(sync == UserDefaults::Sync::NoSync ? "suite rewritten every tick" : "standard settings");
        TempHome home;
        const QString path = home.configHome() + QStringLiteral("/suite/settings.json");
        UserDefaults writer(path, sync);
        ASSERT_TRUE(writer.setString(QStringLiteral("a"), QStringLiteral("1")));
        ASSERT_TRUE(writer.setString(QStringLiteral("a"), QStringLiteral("2")));
        const QByteArray good = [&] {
            QFile f(path);
            f.open(QIODevice::ReadOnly);
            return f.readAll();
        }();

        struct sigaction ignore {};
        ignore.sa_handler = SIG_IGN;
        struct sigaction previous {};
        ::sigaction(SIGXFSZ, &ignore, &previous);
        struct rlimit limit {};
        ::getrlimit(RLIMIT_FSIZE, &limit);
        const struct rlimit small {rlim_t(good.size() + 8), limit.rlim_max};
        bool written = true;
        standardErrorOf([&] {
            ::setrlimit(RLIMIT_FSIZE, &small);
            written = writer.setString(QStringLiteral("long"), QString(300, QLatin1Char('x')));
            ::setrlimit(RLIMIT_FSIZE, &limit);
        });
        ::sigaction(SIGXFSZ, &previous, nullptr);

        EXPECT_FALSE(written);
        EXPECT_FALSE(writer.lastWriteSucceeded());
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        EXPECT_EQ(file.readAll(), good);
        UserDefaults reader(path);
        EXPECT_EQ(reader.stringValue(QStringLiteral("a")), QStringLiteral("2"));
        EXPECT_FALSE(reader.contains(QStringLiteral("long")));

        EXPECT_TRUE(writer.setString(QStringLiteral("a"), QStringLiteral("3")));
        EXPECT_EQ(readJson(path).value(QStringLiteral("a")).toString(), QStringLiteral("3"));
        EXPECT_EQ(readJson(path).value(QStringLiteral("long")).toString().size(), 300);
    }
}

TEST(UserDefaults, FolderRemovedWhileRunningIsMadeAgain)
{
    TempHome home;
    UserDefaults* suite = UserDefaults::suite(QStringLiteral("group.com.qvr.Morrowdial"));
    ASSERT_TRUE(suite->setString(QStringLiteral("settings.appLanguage"), QStringLiteral("en")));
    ASSERT_TRUE(QDir(QFileInfo(suite->filePath()).absolutePath()).removeRecursively());
    EXPECT_TRUE(suite->setString(QStringLiteral("settings.appLanguage"), QStringLiteral("zh-Hans")));
    EXPECT_EQ(readJson(suite->filePath()).value(QStringLiteral("settings.appLanguage")).toString(),
              QStringLiteral("zh-Hans"));
}

// A folder standing where the file belongs fails the write (as a rename over it would) and is
// left exactly where and as it was, in both ways of replacing the file.
TEST(UserDefaults, FolderInPlaceOfTheFileStaysUntouched)
{
    for (const UserDefaults::Sync sync : {UserDefaults::Sync::NoSync, UserDefaults::Sync::Durable}) {
        TempHome home;
        const QString folder = home.configHome() + QStringLiteral("/suite");
        const QString path = folder + QStringLiteral("/settings.json");
        UserDefaults d(path, sync);
        ASSERT_TRUE(d.setString(QStringLiteral("a"), QStringLiteral("1")));
        ASSERT_TRUE(QFile::remove(path));
        ASSERT_TRUE(QDir().mkpath(path));
        QFile inside(path + QStringLiteral("/kept"));
        ASSERT_TRUE(inside.open(QIODevice::WriteOnly));
        inside.close();

        EXPECT_FALSE(d.setString(QStringLiteral("a"), QStringLiteral("2")));
        EXPECT_FALSE(d.lastWriteSucceeded());
        EXPECT_TRUE(QFileInfo(path).isDir());
        EXPECT_TRUE(QFileInfo::exists(path + QStringLiteral("/kept")));
        EXPECT_EQ(QDir(folder).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
                  QStringList{QStringLiteral("settings.json")});
    }
}


// A configured user's settings that cannot be read this time (permissions, no regular file) are
// not the program's to replace: it runs on defaults and leaves the file as it is. A FIFO may not
// hold the start.
TEST(UserDefaults, AFileThatCannotBeReadIsNeverWrittenOver)
{
    const QByteArray stored = R"({"settings.appTheme": "dark", "onboarding.completedVersion": 1})";
    {
        SCOPED_TRACE("no permission to read");
        TempHome home;
        const QString path = settingsPath(home);
        QDir().mkpath(QFileInfo(path).path());
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(stored);
        file.close();
        handOver(home.path());
        ASSERT_TRUE(QFile::setPermissions(path, QFileDevice::Permissions()));
        runUnprivileged([&] {
            UserDefaults d(path);
            const bool wrote = d.setString(QStringLiteral("settings.appTheme"), QStringLiteral("light"));
            return d.isReadOnly() && !wrote && !d.lastWriteSucceeded() && !d.lastWriteError().isEmpty()
                && d.stringValue(QStringLiteral("settings.appTheme")) == QStringLiteral("light")
                && !d.persistentDomain().has_value();
        });
        ASSERT_TRUE(QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner));
        QFile after(path);
        ASSERT_TRUE(after.open(QIODevice::ReadOnly));
        EXPECT_EQ(after.readAll(), stored);
    }
    {
        SCOPED_TRACE("FIFO");
        TempHome home;
        const QString path = settingsPath(home);
        QDir().mkpath(QFileInfo(path).path());
        ASSERT_EQ(::mkfifo(QFile::encodeName(path).constData(), 0600), 0);
        std::unique_ptr<UserDefaults> d;
        EXPECT_TRUE(returnsWithoutAWriter([&] { d = std::make_unique<UserDefaults>(path); }, {path}));
        ASSERT_TRUE(d);
        EXPECT_TRUE(d->isReadOnly());
        EXPECT_FALSE(d->setBool(QStringLiteral("settings.showInDock"), false));
        EXPECT_FALSE(d->boolValue(QStringLiteral("settings.showInDock")));
        struct stat info {};
        ASSERT_EQ(::lstat(QFile::encodeName(path).constData(), &info), 0);
        EXPECT_TRUE(S_ISFIFO(info.st_mode));
    }
}

namespace {

QByteArray contentsOf(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Another program's file: written whole, its folder made.
bool writeFile(const QString& path, const QByteArray& bytes)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

} // namespace

// Another program holding the file locked at start (a sync tool, an editor, a backup) for a few
// seconds: the start does not wait for it, and nothing is written under it. Once the lock is
// given, the file is read as an outside change, and the changes made meanwhile go on top of it.
// Registered defaults are never written; reads on another thread see the change made meanwhile
// throughout, never the file's older value or the default.
TEST(UserDefaults, AFileLockedForAMomentAtStartIsReadOnceFreeWithTheChangesMadeMeanwhile)
{
    const QByteArray stored = R"({"settings.appTheme": "dark", "settings.agentTokens.pi": true, "settings.menuBar.style": "symbol"})";
    const QByteArray record = R"({"todayTokens": 42})";
    for (const UserDefaults::Sync sync : {UserDefaults::Sync::Durable, UserDefaults::Sync::NoSync}) {
        SCOPED_TRACE(sync == UserDefaults::Sync::NoSync ? "group suite" : "settings");
        TempHome home;
        const QString path = settingsPath(home);
        ASSERT_TRUE(writeFile(path, stored));
        ForeignLock lock(path);
        ASSERT_TRUE(lock.isHeld());

        std::unique_ptr<UserDefaults> d;
        QByteArray said;
        EXPECT_TRUE(returnsUnderLock([&] { said = standardErrorOf([&] { d = std::make_unique<UserDefaults>(path, sync); }); }, lock));
        ASSERT_TRUE(d);
        EXPECT_EQ(said.count('\n'), 1) << said.constData();
        EXPECT_TRUE(said.contains(QFile::encodeName(path))) << said.constData();
        EXPECT_TRUE(d->isWaitingForLock());
        EXPECT_TRUE(d->isReadOnly());
        EXPECT_FALSE(d->persistentDomain().has_value());
        d->registerDefaults({{QStringLiteral("settings.agentTokens.pi"), false}, {QStringLiteral("settings.refreshInterval"), 2.0}});
        EXPECT_FALSE(d->boolValue(QStringLiteral("settings.agentTokens.pi")));
        EXPECT_EQ(d->stringValue(QStringLiteral("settings.menuBar.style")), QString());

        // Changes made while locked are taken, kept and shown at once.
        EXPECT_TRUE(d->setString(QStringLiteral("settings.appTheme"), QStringLiteral("light")));
        EXPECT_TRUE(d->setString(QStringLiteral("settings.appLanguage"), QStringLiteral("en")));
        EXPECT_TRUE(d->setData(QStringLiteral("monitor.snapshot.v1"), record));
        EXPECT_TRUE(d->setInteger(QStringLiteral("n"), 1));
        EXPECT_TRUE(d->remove(QStringLiteral("n")));
        EXPECT_EQ(d->stringValue(QStringLiteral("settings.appTheme")), QStringLiteral("light"));

        QSignalSpy changed(d.get(), &UserDefaults::changed);
        QSignalSpy waitEnded(d.get(), &UserDefaults::waitingForLockChanged);
        std::atomic<bool> done{false};
        std::atomic<int> otherThemes{0};
        std::thread reader([&] {
            while (!done.load()) {
                if (d->stringValue(QStringLiteral("settings.appTheme")) != QStringLiteral("light"))
                    otherThemes.fetch_add(1);
                std::this_thread::yield();
            }
        });

        bool waitingAtRelease = false;
        QByteArray fileAtRelease;
        bool released = false;
        QTimer::singleShot(std::chrono::seconds(4), [&] {
            waitingAtRelease = d->isWaitingForLock();
            fileAtRelease = contentsOf(path);
            lock.release();
            released = true;
        });
        EXPECT_TRUE(eventually([&] { return released && !d->isWaitingForLock(); }, 20000));
        done = true;
        reader.join();

        EXPECT_TRUE(waitingAtRelease);
        EXPECT_EQ(fileAtRelease, stored) << "nothing written under another program's lock";
        EXPECT_EQ(otherThemes.load(), 0);
        EXPECT_EQ(waitEnded.count(), 1);
        EXPECT_FALSE(d->isReadOnly());
        EXPECT_TRUE(d->boolValue(QStringLiteral("settings.agentTokens.pi")));
        EXPECT_EQ(d->stringValue(QStringLiteral("settings.menuBar.style")), QStringLiteral("symbol"));
        EXPECT_EQ(d->stringValue(QStringLiteral("settings.appTheme")), QStringLiteral("light"));
        QStringList keys;
        for (const QList<QVariant>& signal : std::as_const(changed))
            keys.append(signal.at(0).toString());
        keys.sort();
        EXPECT_EQ(keys, (QStringList{QStringLiteral("settings.agentTokens.pi"), QStringLiteral("settings.menuBar.style")}))
            << "only what the file changed is announced";

        const QJsonObject expected{
            {QStringLiteral("settings.appTheme"), QStringLiteral("light")},
            {QStringLiteral("settings.agentTokens.pi"), true},
            {QStringLiteral("settings.menuBar.style"), QStringLiteral("symbol")},
            {QStringLiteral("settings.appLanguage"), QStringLiteral("en")},
            {QStringLiteral("monitor.snapshot.v1"), QJsonObject{{QStringLiteral("$data"), QString::fromLatin1(record.toBase64())}}},
        };
        EXPECT_EQ(readJson(path), expected);
        EXPECT_EQ(d->persistentDomain().value_or(QVariantMap()).value(QStringLiteral("settings.appLanguage")), QStringLiteral("en"));
        // Nothing beside it but the suite's spare: no temporary file left, nothing moved aside.
        for (const QString& entry : QDir(QFileInfo(path).path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden))
            EXPECT_TRUE(entry == QStringLiteral("settings.json") || entry == QStringLiteral("settings.json.spare")) << entry.toStdString();

        // From here on writes go straight to the file.
        EXPECT_TRUE(d->setString(QStringLiteral("settings.appTheme"), QStringLiteral("system")));
        EXPECT_EQ(readJson(path).value(QStringLiteral("settings.appTheme")).toString(), QStringLiteral("system"));
    }
}

// Another program keeps the file locked through the whole run: the changes made meanwhile wait to
// be written. At quit the file is tried once more, without waiting: still locked, it is left as it
// was and standard error says how many changes were not written; let go of at the last moment,
// before the retry timer could see it, the changes are written at quit with what the file held.
// The quit announces nothing: the program is ending.
TEST(UserDefaults, AtQuitAFileStillLockedSaysHowManyChangesWereNotWritten)
{
    const QByteArray stored = R"({"settings.appLanguage": "en", "onboarding.completedVersion": 1})";
    for (const UserDefaults::Sync sync : {UserDefaults::Sync::Durable, UserDefaults::Sync::NoSync}) {
        for (const bool letGoBeforeQuit : {false, true}) {
            SCOPED_TRACE(std::string(sync == UserDefaults::Sync::NoSync ? "group suite" : "settings")
                         + (letGoBeforeQuit ? ", let go of before the quit" : ", locked through the quit"));
            TempHome home;
            const QString path = settingsPath(home);
            ASSERT_TRUE(writeFile(path, stored));
            ForeignLock lock(path);
            ASSERT_TRUE(lock.isHeld());

            std::unique_ptr<UserDefaults> d;
            EXPECT_TRUE(returnsUnderLock([&] { standardErrorOf([&] { d = std::make_unique<UserDefaults>(path, sync); }); }, lock));
            ASSERT_TRUE(d);
            ASSERT_TRUE(d->isWaitingForLock());
            d->setString(QStringLiteral("navigation.dashboardDestination"), QStringLiteral("agents"));
            d->setString(QStringLiteral("settings.appTheme"), QStringLiteral("dark"));
            d->setString(QStringLiteral("settings.appTheme"), QStringLiteral("system"));
            d->setInteger(QStringLiteral("n"), 1);
            d->remove(QStringLiteral("n"));
            if (letGoBeforeQuit)
                lock.release();

            QSignalSpy changed(d.get(), &UserDefaults::changed);
            QSignalSpy waitEnded(d.get(), &UserDefaults::waitingForLockChanged);
            int notWritten = -1;
            const QByteArray said = standardErrorOf([&] {
                EXPECT_TRUE(returnsUnderLock([&] { notWritten = d->writeWaitingChangesNow(); }, lock));
            });
            EXPECT_EQ(changed.count(), 0);
            EXPECT_EQ(waitEnded.count(), 0);
            if (!letGoBeforeQuit) {
                EXPECT_EQ(notWritten, 3) << "one per key changed";
                EXPECT_EQ(contentsOf(path), stored) << "nothing written under another program's lock";
                EXPECT_TRUE(said.contains(QFile::encodeName(path))) << said.constData();
                EXPECT_TRUE(said.contains("3 changes")) << said.constData();
                EXPECT_TRUE(said.contains("not written")) << said.constData();
            } else {
                EXPECT_EQ(notWritten, 0);
                EXPECT_EQ(readJson(path), (QJsonObject{
                                              {QStringLiteral("settings.appLanguage"), QStringLiteral("en")},
                                              {QStringLiteral("onboarding.completedVersion"), 1},
                                              {QStringLiteral("navigation.dashboardDestination"), QStringLiteral("agents")},
                                              {QStringLiteral("settings.appTheme"), QStringLiteral("system")},
                                          }));
                EXPECT_FALSE(said.contains("not written")) << said.constData();
            }
            // Asked again (the quit of a program whose settings were never locked asks too), it
            // says nothing more.
            EXPECT_EQ(standardErrorOf([&] { d->writeWaitingChangesNow(); }).count("not written"), 0);
        }
    }
}

// A file that cannot be saved is told about once, not on every write (the group suite is written
// on every refresh tick).
TEST(UserDefaults, AFileThatCannotBeSavedIsToldOnceOnStandardError)
{
    struct Case {
        const char* name;
        std::function<void(const QString& path)> prepare;
        int lines;
    };
    const Case cases[] = {
        {"saved", [](const QString&) {}, 0},
        {"a file where the folder belongs",
         [](const QString& path) {
             QFile blocker(QFileInfo(path).path());
             blocker.open(QIODevice::WriteOnly);
         },
         1},
        {"a folder where the file belongs", [](const QString& path) { QDir().mkpath(path); }, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempHome home;
        const QString path = settingsPath(home);
        c.prepare(path);
        const QByteArray said = standardErrorOf([&] {
            UserDefaults d(path);
            for (int i = 0; i < 3; ++i)
                d.setInteger(QStringLiteral("n"), i);
        });
        EXPECT_EQ(said.count('\n'), c.lines) << said.constData();
        if (c.lines > 0) {
            EXPECT_TRUE(said.contains(QFile::encodeName(path))) << said.constData();
        }
    }
}
