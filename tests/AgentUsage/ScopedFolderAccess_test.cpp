#include "AgentUsage/ScopedFolderAccess.h"
#include "support/FixtureTree.h"
#include "support/Unprivileged.h"

#include <gtest/gtest.h>

TEST(ScopedFolderAccess, ReadabilityGateGrantsReadableListableFoldersOnly)
{
    FixtureTree tree;
    tree.mkdir("open");
    tree.mkdir("closed");
    tree.write("file", "x");
    handOver(tree.root());
    runUnprivileged([&] {
        tree.chmod("closed", 0300); // writable and enterable, but not listable
        auto gate = FolderAccessGate::readability();
        const bool open = ScopedFolderAccess(*gate, tree.path("open")).granted();
        const bool closed = ScopedFolderAccess(*gate, tree.path("closed")).granted();
        const bool file = ScopedFolderAccess(*gate, tree.path("file")).granted();
        const bool missing = ScopedFolderAccess(*gate, tree.path("missing")).granted();
        tree.chmod("closed", 0755);
        EXPECT_TRUE(open);
        EXPECT_FALSE(closed || file || missing);
        return open && !closed && !file && !missing;
    });
}
