#include "ScreenTimeMonitor/ActivityArchive.h"

#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

#include <optional>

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

// The header read at a quit before the archive was decoded gives what decoding would give, for
// every document of the table that decodes, and nothing for one whose header decoding refuses.
TEST_P(ArchiveDocument, HeaderAgreesWithTheDecodedDocument)
{
    const DocumentCase& tc = GetParam();
    const auto archive = ActivityArchive::decode(doc(tc.json));
    const auto header = ActivityArchive::decodeHeader(doc(tc.json));
    if (!archive) {
        const QByteArray name(tc.name);
        // Only these fail inside the spans, which the header read steps over.
        if (name != "SpanWithoutApp" && name != "StartAsString" && name != "NameAsNumber") {
            EXPECT_FALSE(header);
        }
        return;
    }
    ASSERT_TRUE(header);
    EXPECT_EQ(*header, (ActivityArchive::Header{archive->version, archive->startedAt, archive->enabled}));
}

// Shapes of the document that a writer other than this program's may give it: members in any
// order, the start after a month of spans, a "startedAt" inside a span, names written with escapes,
// texts holding brackets and quotes, white space. And shapes that are no header. The header from
// the start alone is there only for a recording record whose header comes before its spans.
TEST(ActivityArchive, HeaderIsReadWhateverTheOrderAndSpellingOfTheDocument)
{
    using H = ActivityArchive::Header;
    QByteArray month = R"({"spans":[)";
    for (int i = 0; i < 3000; ++i)
        month += (i ? "," : "") + QByteArray(R"({"start":)") + QByteArray::number(100 + i * 10) + R"(,"end":)"
            + QByteArray::number(105 + i * 10) + R"(,"app":{"id":"a\"]}","name":"[{\\"}})";
    month += R"(],"enabled":true,"startedAt":99.5,"version":1})";
    const struct {
        const char* name;
        QByteArray json;
        std::optional<H> header;
        // From its first 200 bytes alone.
        std::optional<H> leading = std::nullopt;
    } cases[] = {
        {"as this program writes it", ActivityArchive{1, 7.25, true, {}}.encode(), H{1, 7.25, true}, H{1, 7.25, true}},
        {"as this program writes it, a month long",
         ActivityArchive{1, 7.25, true, ActivityArchive::decode(month)->spans}.encode(), H{1, 7.25, true}, H{1, 7.25, true}},
        {"as this program writes it, paused", ActivityArchive{1, 7.25, false, {}}.encode(), H{1, 7.25, false}},
        {"the start after a month of spans", month, H{1, 99.5, true}},
        {"a start inside a span is not the record's",
         R"({"version":1,"enabled":false,"spans":[{"startedAt":5,"start":6,"end":7,"app":{"id":"a","name":"A"}}]})", H{1, {}, false}},
        {"names with escapes", R"({"\u0076ersion":1,"st\u0061rtedAt":-3e2,"enabled":true,"sp\u0061ns":[]})", H{1, -300, true}, H{1, -300, true}},
        {"white space and a null start", " {\n\t\"version\" : 1 ,\r\"startedAt\":null, \"enabled\" :false,\"spans\":[ ] } \n",
         H{1, {}, false}},
        {"the later of two members", R"({"version":1,"startedAt":1,"startedAt":2,"enabled":false,"enabled":true,"spans":[]})",
         H{1, 2, true}, H{1, 2, true}},
        {"members of other kinds", R"({"x":{"y":[1,{"z":"}"}]},"version":1,"enabled":true,"startedAt":0,"w":null,"spans":[]})",
         H{1, 0, true}, H{1, 0, true}},
        {"a name that matches only without its odd surrogate", R"({"version":1,"\ud800startedAt":5,"enabled":false,"spans":[]})",
         H{1, {}, false}},
        {"no spans", R"({"version":1,"startedAt":1,"enabled":true})", std::nullopt},
        {"spans not an array", R"({"version":1,"startedAt":1,"enabled":true,"spans":{}})", std::nullopt},
        // The start alone cannot tell.
        {"spans cut short", R"({"version":1,"startedAt":1,"enabled":true,"spans":[{"start":1)", std::nullopt, H{1, 1, true}},
        {"a bracket that does not close what it should", R"({"version":1,"enabled":true,"startedAt":1,"spans":[}]})", std::nullopt,
         H{1, 1, true}},
        {"a start out of range", R"({"version":1,"startedAt":1e400,"enabled":true,"spans":[]})", std::nullopt},
        {"a start with a leading zero", R"({"version":1,"startedAt":01,"enabled":true,"spans":[]})", std::nullopt},
        {"a start as text", R"({"version":1,"startedAt":"1","enabled":true,"spans":[]})", std::nullopt},
        {"text after the object", R"({"version":1,"enabled":false,"spans":[]} x)", std::nullopt},
        {"an unescaped control character in a text, which decoding takes too",
         "{\"version\":1,\"enabled\":false,\"spans\":[],\"n\":\"a\tb\"}", H{1, {}, false}},
        {"nothing", "", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ActivityArchive::decodeHeader(c.json), c.header);
        EXPECT_EQ(ActivityArchive::decodeLeadingHeader(c.json.left(200)), c.leading);
        // Where decoding the whole document works, it agrees.
        if (const auto archive = ActivityArchive::decode(c.json)) {
            EXPECT_EQ(c.header, (H{archive->version, archive->startedAt, archive->enabled}));
        }
    }
}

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
