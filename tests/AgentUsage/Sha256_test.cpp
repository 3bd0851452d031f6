#include "AgentUsage/Sha256.h"

#include "ArchiveFixtures.h"

#include <gtest/gtest.h>

#include <QCryptographicHash>
#include <QList>

TEST(Sha256, KnownDigestsInLowerCaseHex)
{
    struct Case {
        QByteArray input;
        const char* hex;
    };
    const QList<Case> cases = {
        {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
        {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
        {QByteArray(1000000, 'a'), "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Sha256::hexDigest(c.input), QString::fromLatin1(c.hex));
        EXPECT_EQ(Sha256::digest(c.input).size(), 32);
    }
}

TEST(Sha256, AgreesWithAnIndependentImplementationOnBinaryData)
{
    for (const qsizetype size : {qsizetype(1), qsizetype(55), qsizetype(64), qsizetype(3 << 20)}) {
        const QByteArray data = ArchiveFixtures::noise(size, uint32_t(size));
        EXPECT_EQ(Sha256::digest(data), QCryptographicHash::hash(data, QCryptographicHash::Sha256));
    }
}
