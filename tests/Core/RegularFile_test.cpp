#include "Platform/RegularFile.h"

#include "support/FixtureTree.h"
#include "support/NoWaitOnFifo.h"

#include <gtest/gtest.h>

namespace {

TEST(RegularFile, OpensOnlyARegularFileAndNeverWaits)
{
    FixtureTree tree;
    tree.write("file", "content");
    tree.mkdir("folder");
    const QString fifo = tree.fifo("fifo");
    tree.symlink("link", tree.path("file"));
    tree.symlink("dangling", tree.path("nowhere"));
    struct Case {
        const char* name;
        RegularFile::Links links;
        bool opens;
        bool missing;
    };
    const Case cases[] = {
        {"file", RegularFile::Links::refuse, true, false},
        {"link", RegularFile::Links::follow, true, false},
        {"link", RegularFile::Links::refuse, false, false},
        {"dangling", RegularFile::Links::follow, false, true},
        {"folder", RegularFile::Links::follow, false, false},
        {"fifo", RegularFile::Links::follow, false, false},
        {"nothing", RegularFile::Links::follow, false, true},
        {"file/below", RegularFile::Links::follow, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.name) + (c.links == RegularFile::Links::refuse ? " (links refused)" : ""));
        RegularFile file;
        EXPECT_TRUE(returnsWithoutAWriter([&] { file = RegularFile::open(tree.path(c.name), c.links); }, {fifo}));
        EXPECT_EQ(file.isOpen(), c.opens);
        EXPECT_EQ(file.isMissing(), c.missing);
        if (c.opens)
            EXPECT_EQ(file.readAll(100), QByteArray("content"));
        else
            EXPECT_FALSE(file.errorText().isEmpty());
    }
}

TEST(RegularFile, ReadAllRefusesMoreThanTheLimit)
{
    FixtureTree tree;
    tree.write("file", QByteArray(70000, 'x'));
    const RegularFile file = RegularFile::open(tree.path("file"), RegularFile::Links::refuse);
    ASSERT_TRUE(file.isOpen());
    EXPECT_EQ(file.status().st_size, 70000);
    EXPECT_EQ(file.readAll(70000).value_or(QByteArray()).size(), 70000);
    EXPECT_FALSE(file.readAll(69999).has_value());
}

} // namespace
