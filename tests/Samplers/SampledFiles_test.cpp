#include "FixtureMachines.h"
#include "Samplers/SampledFiles.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QThread>

#include <gtest/gtest.h>

#include <unistd.h>

namespace {

// How many descriptors of this process are open on `path` (an absolute path without links).
int descriptorsOn(const QString& path)
{
    int count = 0;
    const QDir fds(QStringLiteral("/proc/self/fd"));
    for (const QString& fd : fds.entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot)) {
        if (QFile::symLinkTarget(fds.filePath(fd)) == path)
            ++count;
    }
    return count;
}

class SampledFilesTest : public ::testing::Test {
protected:
    // The tree's path with links resolved, as /proc/self/fd names open files.
    QString real(const QString& relative) const
    {
        return QFileInfo(tree.root()).canonicalFilePath() + QLatin1Char('/') + relative;
    }
    std::optional<std::string> read(SampledFiles& files, std::string_view relative)
    {
        const auto text = files.read(relative);
        return text ? std::optional<std::string>(*text) : std::nullopt;
    }

    FixtureTree tree;
};

TEST_F(SampledFilesTest, KeepsTheFileOpenAndReadsItsNewContentsFromTheStart)
{
    tree.write(QStringLiteral("proc/stat"), "cpu  1 2 3 4\n");
    SampledFiles files(FixtureMachines::rootOf(tree));
    EXPECT_EQ(read(files, "proc/stat"), "cpu  1 2 3 4\n");
    EXPECT_TRUE(files.openedAnew("proc/stat"));
    EXPECT_EQ(descriptorsOn(real("proc/stat")), 1);

    // Rewritten in place, shorter than before.
    tree.write(QStringLiteral("proc/stat"), "cpu  9\n");
    EXPECT_EQ(read(files, "proc/stat"), "cpu  9\n");
    EXPECT_FALSE(files.openedAnew("proc/stat"));
    EXPECT_EQ(descriptorsOn(real("proc/stat")), 1);
    EXPECT_EQ(files.openCount(), 1u);
}

// procfs makes the text anew for every read from offset 0 through the same descriptor.
TEST_F(SampledFilesTest, KernelFileAnswersAnewThroughTheSameDescriptor)
{
    SampledFiles files(SystemRoot("/"));
    const auto first = read(files, "proc/uptime");
    ASSERT_TRUE(first);
    ASSERT_TRUE(files.openedAnew("proc/uptime"));
    QThread::msleep(50); // uptime counts hundredths of a second
    const auto second = files.read("proc/uptime", SampledFiles::defaultLimit, SampledFiles::Text::whole);
    ASSERT_TRUE(second);
    EXPECT_FALSE(files.openedAnew("proc/uptime"));
    EXPECT_NE(*second, *first);
    EXPECT_EQ(files.openCount(), 1u);
    EXPECT_EQ(descriptorsOn(QStringLiteral("/proc/uptime")), 1);
}

TEST_F(SampledFilesTest, OpensAnewWhenThePathNamesAnotherFile)
{
    struct Case {
        const char* what;
        void (*replace)(FixtureTree&);
    };
    const Case cases[] = {
        {"replaced by rename",
         [](FixtureTree& t) {
             t.write(QStringLiteral("zone/temp.new"), "61000\n");
             ::rename(QFile::encodeName(t.path(QStringLiteral("zone/temp.new"))).constData(),
                      QFile::encodeName(t.path(QStringLiteral("zone/temp"))).constData());
         }},
        {"folder renamed away, another made in its place",
         [](FixtureTree& t) {
             ::rename(QFile::encodeName(t.path(QStringLiteral("zone"))).constData(),
                      QFile::encodeName(t.path(QStringLiteral("zone.gone"))).constData());
             t.write(QStringLiteral("zone/temp"), "61000\n");
         }},
        {"removed and made again",
         [](FixtureTree& t) {
             t.remove(QStringLiteral("zone"));
             t.write(QStringLiteral("zone/temp"), "61000\n");
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        FixtureTree& t = tree;
        t.remove(QStringLiteral("zone.gone"));
        t.write(QStringLiteral("zone/temp"), "45000\n");
        SampledFiles files(FixtureMachines::rootOf(t));
        ASSERT_EQ(read(files, "zone/temp"), "45000\n");
        c.replace(t);
        EXPECT_EQ(read(files, "zone/temp"), "61000\n");
        EXPECT_TRUE(files.openedAnew("zone/temp"));
        EXPECT_EQ(files.openCount(), 1u);
        EXPECT_EQ(descriptorsOn(real("zone/temp")), 1);
        EXPECT_EQ(descriptorsOn(real("zone.gone/temp")), 0);
    }
}

TEST_F(SampledFilesTest, GoneFileGivesNothingAndIsLetGo)
{
    tree.write(QStringLiteral("sys/class/net/wlan0/statistics/rx_bytes"), "5000\n");
    SampledFiles files(FixtureMachines::rootOf(tree));
    ASSERT_EQ(read(files, "sys/class/net/wlan0/statistics/rx_bytes"), "5000\n");
    tree.remove(QStringLiteral("sys/class/net/wlan0"));
    EXPECT_FALSE(files.read("sys/class/net/wlan0/statistics/rx_bytes"));
    EXPECT_EQ(files.openCount(), 0u);
    // Back again (the adapter plugged in once more).
    tree.write(QStringLiteral("sys/class/net/wlan0/statistics/rx_bytes"), "7\n");
    EXPECT_EQ(read(files, "sys/class/net/wlan0/statistics/rx_bytes"), "7\n");
}

TEST_F(SampledFilesTest, SweepClosesWhatWasNotReadSinceTheLastSweep)
{
    tree.write(QStringLiteral("a"), "1");
    tree.write(QStringLiteral("b"), "2");
    SampledFiles files(FixtureMachines::rootOf(tree));
    read(files, "a");
    read(files, "b");
    files.list("");
    files.sweep();
    EXPECT_EQ(files.openCount(), 3u);
    read(files, "a");
    files.sweep();
    EXPECT_EQ(files.openCount(), 1u);
    EXPECT_EQ(descriptorsOn(real("a")), 1);
    EXPECT_EQ(descriptorsOn(real("b")), 0);
    files.sweep();
    EXPECT_EQ(files.openCount(), 0u);
    EXPECT_EQ(descriptorsOn(real("a")), 0);
}

TEST_F(SampledFilesTest, ReadsWholeFilesUpToTheLimit)
{
    const QByteArray big(100'000, 'a');
    tree.write(QStringLiteral("big"), big);
    tree.write(QStringLiteral("empty"), "");
    tree.mkdir(QStringLiteral("folder"));
    SampledFiles files(FixtureMachines::rootOf(tree));
    EXPECT_EQ(read(files, "big"), big.toStdString());
    EXPECT_EQ(files.read("big", 5000)->size(), 5000u);
    EXPECT_EQ(files.read("big", 4096)->size(), 4096u);
    EXPECT_EQ(read(files, "big"), big.toStdString());
    EXPECT_EQ(read(files, "empty"), std::string());
    EXPECT_FALSE(files.read("missing"));
    // A folder opens but cannot be read; nothing is held open for it.
    EXPECT_FALSE(files.read("folder"));
    EXPECT_FALSE(files.read("folder"));
    EXPECT_EQ(descriptorsOn(real("folder")), 0);
}

TEST_F(SampledFilesTest, ListingFollowsTheFolder)
{
    tree.write(QStringLiteral("sys/class/power_supply/BAT0/uevent"), "");
    tree.write(QStringLiteral("sys/class/power_supply/AC/uevent"), "");
    SampledFiles files(FixtureMachines::rootOf(tree));
    const std::string folder = "sys/class/power_supply";
    EXPECT_EQ(files.list(folder), (std::vector<std::string>{"AC", "BAT0"}));
    EXPECT_EQ(descriptorsOn(real(QString::fromStdString(folder))), 1);

    // A second battery goes in; the first is taken out.
    tree.write(QStringLiteral("sys/class/power_supply/BAT1/uevent"), "");
    tree.remove(QStringLiteral("sys/class/power_supply/BAT0"));
    EXPECT_EQ(files.list(folder), (std::vector<std::string>{"AC", "BAT1"}));
    EXPECT_FALSE(files.openedAnew(folder));

    // The whole folder replaced.
    tree.remove(QStringLiteral("sys/class/power_supply"));
    tree.write(QStringLiteral("sys/class/power_supply/ucsi-source-psy-USBC000:001/uevent"), "");
    EXPECT_EQ(files.list(folder), (std::vector<std::string>{"ucsi-source-psy-USBC000:001"}));
    EXPECT_TRUE(files.openedAnew(folder));

    tree.remove(QStringLiteral("sys/class/power_supply"));
    EXPECT_TRUE(files.list(folder).empty());
    EXPECT_EQ(files.openCount(), 0u);
}

} // namespace
