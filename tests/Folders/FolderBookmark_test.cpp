#include "AgentUsage/FolderBookmark.h"
#include "support/FixtureTree.h"

#include <QDir>

#include <gtest/gtest.h>

TEST(FolderBookmark, RoundTripsFullWidthIdentities)
{
    const FolderBookmark bookmark{QStringLiteral("/home/ann/.codex"),
                                  FolderIdentity{0xFFFF'FFFF'FFFF'FFF0ULL, (1ULL << 53) + 1}};
    EXPECT_EQ(FolderBookmark::decode(bookmark.encode()), bookmark);
}

TEST(FolderBookmark, CleansThePathButKeepsLinks)
{
    FixtureTree tree;
    tree.mkdir(QStringLiteral("real/.claude"));
    tree.symlink(QStringLiteral(".claude"), tree.path(QStringLiteral("real/.claude")));
    const std::optional<FolderBookmark> bookmark = FolderBookmark::create(tree.root() + QStringLiteral("//real/../.claude/"));
    ASSERT_TRUE(bookmark.has_value());
    EXPECT_EQ(bookmark->path, tree.path(QStringLiteral(".claude")));
    EXPECT_EQ(bookmark->identity, FolderIdentity::of(tree.path(QStringLiteral("real/.claude"))));

    // Relative choices are taken from the working folder.
    const QString saved = QDir::currentPath();
    QDir::setCurrent(tree.root());
    EXPECT_EQ(FolderBookmark::cleanedPath(QStringLiteral("./.claude")), tree.path(QStringLiteral(".claude")));
    QDir::setCurrent(saved);
}

TEST(FolderBookmark, NothingToRecordForAFileOrAMissingPath)
{
    FixtureTree tree;
    tree.write(QStringLiteral("file"), "x");
    EXPECT_FALSE(FolderBookmark::create(tree.path(QStringLiteral("file"))).has_value());
    EXPECT_FALSE(FolderBookmark::create(tree.path(QStringLiteral("missing"))).has_value());
    EXPECT_FALSE(FolderBookmark::create(QString()).has_value());
}
