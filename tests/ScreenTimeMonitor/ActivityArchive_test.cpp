#include "ScreenTimeMonitor/ActivityArchive.h"

#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

namespace {

QByteArray doc(const char* text)
{
    return QByteArray(text);
}

struct DocumentCase {
    const char* name;
    const char* json;
    enum { Valid, Invalid, Undecodable } expected;
};

class ArchiveDocument : public ::testing::TestWithParam<DocumentCase> {};

TEST_P(ArchiveDocument, DecodesAndValidatesAsExpected)
{
    const DocumentCase& tc = GetParam();
    QString error;
    const auto archive = ActivityArchive::decode(doc(tc.json), &error);
    if (tc.expected == DocumentCase::Undecodable) {
        EXPECT_FALSE(archive.has_value());
        EXPECT_FALSE(error.isEmpty());
        return;
    }
    ASSERT_TRUE(archive.has_value()) << qPrintable(error);
    if (tc.expected == DocumentCase::Valid)
        EXPECT_FALSE(archive->validate());
    else
        EXPECT_EQ(archive->validate(), ActivityStorageError::invalidData);
}

#define APP R"("app":{"id":"a","name":"A"})"
INSTANTIATE_TEST_SUITE_P(
    Table, ArchiveDocument,
    ::testing::Values(
        DocumentCase{"NeverStarted", R"({"version":1,"enabled":false,"spans":[]})", DocumentCase::Valid},
        DocumentCase{"StartedAtNull", R"({"version":1,"startedAt":null,"enabled":false,"spans":[]})", DocumentCase::Valid},
        DocumentCase{"Paused",
                     R"({"version":1,"startedAt":10,"enabled":false,"spans":[{"start":10,"end":11,)" APP
                     R"(},{"start":20,"end":21.5,)" APP "}]}",
                     DocumentCase::Valid},
        DocumentCase{"TouchingSpans",
                     R"({"version":1,"startedAt":10,"enabled":true,"spans":[{"start":10,"end":11,)" APP
                     R"(},{"start":11,"end":12,)" APP "}]}",
                     DocumentCase::Valid},
        DocumentCase{"UnknownKeysIgnored",
                     R"({"x":[1],"version":1,"startedAt":10,"enabled":true,"spans":[{"q":1,"start":10,"end":11,"app":{"id":"a","name":"A","z":{}}}]})",
                     DocumentCase::Valid},
        DocumentCase{"NegativeInstants", R"({"version":1,"startedAt":-5.5,"enabled":true,"spans":[{"start":-5,"end":-4,)" APP "}]}",
                     DocumentCase::Valid},
        DocumentCase{"Version2", R"({"version":2,"enabled":false,"spans":[]})", DocumentCase::Invalid},
        DocumentCase{"Version0", R"({"version":0,"enabled":false,"spans":[]})", DocumentCase::Invalid},
        DocumentCase{"EnabledWithoutStartedAt", R"({"version":1,"enabled":true,"spans":[]})", DocumentCase::Invalid},
        DocumentCase{"SpansWithoutStartedAt", R"({"version":1,"enabled":false,"spans":[{"start":1,"end":2,)" APP "}]}",
                     DocumentCase::Invalid},
        DocumentCase{"SpanBeforeStartedAt", R"({"version":1,"startedAt":10,"enabled":true,"spans":[{"start":9,"end":11,)" APP "}]}",
                     DocumentCase::Invalid},
        DocumentCase{"ZeroLengthSpan", R"({"version":1,"startedAt":10,"enabled":true,"spans":[{"start":11,"end":11,)" APP "}]}",
                     DocumentCase::Invalid},
        DocumentCase{"OverlapByAMillisecond",
                     R"({"version":1,"startedAt":10,"enabled":true,"spans":[{"start":10,"end":11,)" APP
                     R"(},{"start":10.999,"end":12,)" APP "}]}",
                     DocumentCase::Invalid},
        DocumentCase{"EmptyName",
                     R"({"version":1,"startedAt":10,"enabled":true,"spans":[{"start":10,"end":11,"app":{"id":"a","name":""}}]})",
                     DocumentCase::Invalid},
        DocumentCase{"EmptyId",
                     R"({"version":1,"startedAt":10,"enabled":true,"spans":[{"start":10,"end":11,"app":{"id":"","name":"A"}}]})",
                     DocumentCase::Invalid},
        DocumentCase{"MalformedJson", R"({"version":1,"enabled":false,"spans":[)", DocumentCase::Undecodable},
        DocumentCase{"NotAnObject", R"([1,2])", DocumentCase::Undecodable},
        DocumentCase{"NoEnabled", R"({"version":1,"spans":[]})", DocumentCase::Undecodable},
        DocumentCase{"NoSpans", R"({"version":1,"enabled":false})", DocumentCase::Undecodable},
        DocumentCase{"NoVersion", R"({"enabled":false,"spans":[]})", DocumentCase::Undecodable},
        DocumentCase{"SpanWithoutApp", R"({"version":1,"startedAt":1,"enabled":true,"spans":[{"start":1,"end":2}]})",
                     DocumentCase::Undecodable},
        DocumentCase{"EnabledAsNumber", R"({"version":1,"enabled":1,"spans":[]})", DocumentCase::Undecodable},
        DocumentCase{"StartAsString", R"({"version":1,"startedAt":1,"enabled":true,"spans":[{"start":"1","end":2,)" APP "}]}",
                     DocumentCase::Undecodable},
        DocumentCase{"FractionalVersion", R"({"version":1.5,"enabled":false,"spans":[]})", DocumentCase::Undecodable},
        DocumentCase{"StartedAtAsString", R"({"version":1,"startedAt":"x","enabled":false,"spans":[]})", DocumentCase::Undecodable},
        DocumentCase{"NameAsNumber",
                     R"({"version":1,"startedAt":1,"enabled":true,"spans":[{"start":1,"end":2,"app":{"id":"a","name":3}}]})",
                     DocumentCase::Undecodable},
        DocumentCase{"Empty", "", DocumentCase::Undecodable}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ActivityArchive, RoundTripKeepsEveryInstantExactly)
{
    const ActivityApp app{QStringLiteral("org.example.Ünï \"quoted\""), QStringLiteral("名字\n")};
    // A character outside the first plane, a control character, a backslash and a lone surrogate.
    const char16_t odd[] = {u'\\', 0x01, 0xD83D, 0xDE00, u' ', 0xD800, u'x'};
    const ActivityApp other{QString::fromUtf16(odd, 7), QStringLiteral("/\t")};
    const ActivityArchive archive{1, 787'654'321.123456789, true,
                                  {ActivitySpan{787'654'321.123456789, 787'654'322.0004999, app},
                                   ActivitySpan{787'654'322.0004999, 787'654'400.1 + 1e-7, app},
                                   ActivitySpan{-1e-9 + 800'000'000, 800'000'000.5, app},
                                   ActivitySpan{800'000'001, 800'000'002.25, other}}};
    const auto decoded = ActivityArchive::decode(archive.encode());
    ASSERT_TRUE(decoded.has_value());
    EXPECT_EQ(*decoded, archive);
}

TEST(ActivityArchive, AbsentStartedAtWritesNoKeyAndReadsBackEqual)
{
    const ActivityArchive archive{1, std::nullopt, false, {}};
    const QByteArray bytes = archive.encode();
    EXPECT_FALSE(bytes.contains('\n')) << "written compactly";
    const QJsonObject object = QJsonDocument::fromJson(bytes).object();
    EXPECT_FALSE(object.contains(QStringLiteral("startedAt")));
    EXPECT_EQ(object.value(QStringLiteral("version")).toInteger(), 1);
    EXPECT_TRUE(object.value(QStringLiteral("spans")).isArray());
    const auto decoded = ActivityArchive::decode(bytes);
    ASSERT_TRUE(decoded.has_value());
    EXPECT_EQ(*decoded, archive);
}

} // namespace
