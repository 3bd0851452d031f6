#include "FixtureMachines.h"
#include "Samplers/SystemRoot.h"

#include <gtest/gtest.h>

namespace {

TEST(SystemRoot, JoinsPathsWhateverTheSlashes)
{
    EXPECT_EQ(SystemRoot().path("proc/stat"), "/proc/stat");
    EXPECT_EQ(SystemRoot("/").path("/proc/stat"), "/proc/stat");
    EXPECT_EQ(SystemRoot("/tmp/x/").path("proc/stat"), "/tmp/x/proc/stat");
    EXPECT_EQ(SystemRoot("/tmp/x").path(""), "/tmp/x/");
}

TEST(SystemRoot, ReadsWholeFilesUpToTheLimit)
{
    FixtureTree tree;
    const QByteArray big(100'000, 'a');
    tree.write(QStringLiteral("big"), big);
    tree.write(QStringLiteral("empty"), "");
    const SystemRoot root = FixtureMachines::rootOf(tree);
    EXPECT_EQ(root.read("big"), big.toStdString());
    EXPECT_EQ(root.read("big", 5000)->size(), 5000u);
    EXPECT_EQ(root.read("empty"), std::string());
    EXPECT_FALSE(root.read("missing"));
    // A folder opens but cannot be read.
    tree.mkdir(QStringLiteral("folder"));
    EXPECT_FALSE(root.read("folder"));
}

TEST(SystemRoot, ListsFolderEntriesSorted)
{
    FixtureTree tree;
    tree.write(QStringLiteral("d/b"), "");
    tree.write(QStringLiteral("d/a"), "");
    tree.mkdir(QStringLiteral("d/c"));
    const SystemRoot root = FixtureMachines::rootOf(tree);
    EXPECT_EQ(root.list("d"), (std::vector<std::string>{"a", "b", "c"}));
    EXPECT_TRUE(root.list("missing").empty());
}

} // namespace
