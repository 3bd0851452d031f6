// When the tray icon's panel may have changed: kdeglobals as Plasma and a fresh account treat it.
#include "Platform/TrayPanelWatcher.h"

#include "support/Eventually.h"
#include "support/NoWaitOnFifo.h"

#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <functional>
#include <sys/stat.h>

namespace {

const QByteArray dark = "[General]\nColorScheme=BreezeDark\n\n[Colors:Window]\nBackgroundNormal=32,35,38\n";
const QByteArray light = "[General]\nColorScheme=BreezeLight\n\n[Colors:Window]\nBackgroundNormal=239,240,241\n";

bool write(const QString& path, const QByteArray& text)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(text) == text.size();
}

// Plasma saves kdeglobals as a new file renamed over the old one.
bool replaceByRename(const QString& path, const std::function<bool(const QString&)>& make)
{
    const QString temporary = path + QStringLiteral(".new");
    return make(temporary)
           && std::rename(QFile::encodeName(temporary).constData(), QFile::encodeName(path).constData()) == 0;
}

bool fifo(const QString& path)
{
    return ::mkfifo(QFile::encodeName(path).constData(), 0600) == 0;
}

} // namespace

// The folder is made after the start (a fresh account: not even the home folder is there yet),
// the scheme is written in place, replaced by rename, replaced by a FIFO nobody writes to, and the
// folder goes and comes back. Each new panel colour is told, and none of it waits on the FIFO.
TEST(TrayPanelWatcher, FollowsKdeglobalsWhereverItsFolderStands)
{
    QTemporaryDir root;
    ASSERT_TRUE(root.isValid());
    const QString config = root.filePath(QStringLiteral("home/.config"));
    const QString kdeglobals = config + QStringLiteral("/kdeglobals");
    TrayPanel::Watcher watcher(QByteArray(), kdeglobals);
    QSignalSpy changed(&watcher, &TrayPanel::Watcher::changed);

    const struct {
        const char* what;
        std::function<bool()> change;
    } steps[] = {
        {"the folder made with a dark scheme in it",
         [&] { return QDir().mkpath(config) && write(kdeglobals, dark); }},
        {"a light scheme written in place", [&] { return write(kdeglobals, light); }},
        {"a FIFO renamed over it", [&] { return replaceByRename(kdeglobals, fifo); }},
        {"a dark scheme renamed over the FIFO",
         [&] { return replaceByRename(kdeglobals, [](const QString& p) { return write(p, dark); }); }},
        {"the folder removed", [&] { return QDir(config).removeRecursively(); }},
        {"the folder made again with a light scheme",
         [&] { return QDir().mkpath(config) && write(kdeglobals, light); }},
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(step.what);
        const qsizetype before = changed.size();
        bool made = false;
        bool told = false;
        // The wait for the signal is bounded well within the limit on the whole: only a wait on
        // the FIFO takes it past that.
        EXPECT_TRUE(returnsHereWithoutAWriter(
            [&] {
                made = step.change();
                told = made && eventually([&] { return changed.size() > before; }, 10000);
            },
            {kdeglobals}, std::chrono::seconds(20)))
            << "waited on the FIFO";
        ASSERT_TRUE(made);
        EXPECT_TRUE(told);
    }
}

// Files of the folder other than kdeglobals come and go all the time: only a new colour is told.
TEST(TrayPanelWatcher, OtherFilesOfTheFolderTellNothing)
{
    QTemporaryDir config;
    ASSERT_TRUE(config.isValid());
    const QString kdeglobals = config.filePath(QStringLiteral("kdeglobals"));
    ASSERT_TRUE(write(kdeglobals, dark));
    TrayPanel::Watcher watcher(QByteArray(), kdeglobals);
    QSignalSpy changed(&watcher, &TrayPanel::Watcher::changed);
    ASSERT_TRUE(write(config.filePath(QStringLiteral("other")), "x"));
    ASSERT_TRUE(replaceByRename(kdeglobals, [](const QString& p) { return write(p, dark); }));
    // The light scheme written last is told; the file and the rename before it were not.
    ASSERT_TRUE(write(kdeglobals, light));
    ASSERT_TRUE(eventually([&] { return changed.size() > 0; }));
    EXPECT_EQ(changed.size(), 1);
}
