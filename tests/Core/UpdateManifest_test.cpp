#include "Core/AppVersion.h"
#include "Core/UpdateFeed.h"
#include "Core/UpdateManifest.h"
#include "support/LoopbackHttpServer.h"

#include <QJsonDocument>
#include <QJsonArray>
#include <QJsonObject>
#include <QSignalSpy>

#include <gtest/gtest.h>

namespace {

const QString kHost = QStringLiteral("morrowdial.qvr.com");

QJsonObject goodManifest()
{
    return QJsonObject{
        {QStringLiteral("schemaVersion"), 1},
        {QStringLiteral("version"), QStringLiteral("1.4.0")},
        {QStringLiteral("build"), 30},
        {QStringLiteral("minimumSystemVersion"), QStringLiteral("14.0")},
        {QStringLiteral("downloadURL"), QStringLiteral("https://morrowdial.qvr.com/downloads/Morrowdial-1.4.0.deb")},
        {QStringLiteral("releaseNotes"), QStringLiteral("Fixes.")},
    };
}

QByteArray bytes(const QJsonObject& object)
{
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

std::optional<QList<std::int64_t>> list(std::initializer_list<std::int64_t> values)
{
    return QList<std::int64_t>(values);
}

} // namespace

TEST(UpdateManifest, Components)
{
    EXPECT_EQ(UpdateManifest::components(QStringLiteral("1.2.3")), list({1, 2, 3}));
    EXPECT_EQ(UpdateManifest::components(QStringLiteral("01.002")), list({1, 2}));
    EXPECT_EQ(UpdateManifest::components(QStringLiteral("1.2.3.4")), list({1, 2, 3, 4}));
    EXPECT_EQ(UpdateManifest::components(QStringLiteral("9223372036854775807")), list({9223372036854775807LL}));
    for (const char* bad : {"1.2.3.4.5", "", ".", "1.", "a1.2", "1.2-beta", "+1", "1..2", " 1", "9223372036854775808",
                            "\xd9\xa1.2" /* Arabic-Indic digit one */})
        EXPECT_FALSE(UpdateManifest::components(QString::fromUtf8(bad)).has_value()) << bad;
}

TEST(UpdateManifest, CompareIsNewerSupports)
{
    EXPECT_EQ(UpdateManifest::compare(QStringLiteral("2.0"), QStringLiteral("1.9.9")), 1);
    EXPECT_EQ(UpdateManifest::compare(QStringLiteral("1.2"), QStringLiteral("1.2.0")), 0);
    EXPECT_EQ(UpdateManifest::compare(QStringLiteral("1.2"), QStringLiteral("1.10")), -1);
    EXPECT_FALSE(UpdateManifest::compare(QStringLiteral("1.x"), QStringLiteral("1.0")).has_value());

    const UpdateManifest m = *UpdateManifest::decode(bytes(goodManifest()));
    EXPECT_TRUE(m.isNewer(QStringLiteral("1.4"), 29));
    EXPECT_FALSE(m.isNewer(QStringLiteral("1.4"), 30));
    EXPECT_TRUE(m.isNewer(QStringLiteral("1.3.9"), 999));
    EXPECT_FALSE(m.isNewer(QStringLiteral("—"), 0));
    EXPECT_TRUE(m.supports(QStringLiteral("14.0.0")));
    EXPECT_FALSE(m.supports(QStringLiteral("13.6.1")));
}

TEST(UpdateManifest, DecodingNeedsEveryKeyWithItsType)
{
    EXPECT_TRUE(UpdateManifest::decode(bytes(goodManifest())).has_value());
    QJsonObject extra = goodManifest();
    extra.insert(QStringLiteral("channel"), QStringLiteral("beta"));
    EXPECT_TRUE(UpdateManifest::decode(bytes(extra)).has_value());

    struct Case {
        const char* key;
        QJsonValue value;
    } cases[] = {
        {"build", QJsonValue(30.5)},
        {"build", QJsonValue(QStringLiteral("30"))},
        {"schemaVersion", QJsonValue(QJsonValue::Null)},
        {"version", QJsonValue(140)},
        {"downloadURL", QJsonValue(QStringLiteral("https://exa mple.com/%zz"))},
        {"releaseNotes", QJsonValue(QJsonArray())},
    };
    for (const Case& c : cases) {
        QJsonObject object = goodManifest();
        object.insert(QString::fromUtf8(c.key), c.value);
        EXPECT_FALSE(UpdateManifest::decode(bytes(object)).has_value()) << c.key;
    }
    for (const char* key : {"schemaVersion", "version", "build", "minimumSystemVersion", "downloadURL", "releaseNotes"}) {
        QJsonObject object = goodManifest();
        object.remove(QString::fromUtf8(key));
        EXPECT_FALSE(UpdateManifest::decode(bytes(object)).has_value()) << "missing " << key;
    }
    EXPECT_FALSE(UpdateManifest::decode("[1]").has_value());
    EXPECT_FALSE(UpdateManifest::decode("{\"schemaVersion\": 1,").has_value());
}

TEST(UpdateManifest, Validation)
{
    EXPECT_TRUE(UpdateManifest::decode(bytes(goodManifest()))->validate(kHost));
    struct Case {
        const char* key;
        QJsonValue value;
    } rejected[] = {
        {"schemaVersion", 2},
        {"build", 0},
        {"version", QStringLiteral("1.4.0-rc1")},
        {"minimumSystemVersion", QStringLiteral("fourteen")},
        {"releaseNotes", QString(8001, QLatin1Char('x'))},
        {"downloadURL", QStringLiteral("http://morrowdial.qvr.com/downloads/Morrowdial-1.4.0.deb")},
        {"downloadURL", QStringLiteral("HTTPS://morrowdial.qvr.com/downloads/Morrowdial-1.4.0.deb")},
        {"downloadURL", QStringLiteral("https://MORROWDIAL.qvr.com/downloads/Morrowdial-1.4.0.deb")},
        {"downloadURL", QStringLiteral("https://evil.example/downloads/Morrowdial-1.4.0.deb")},
        {"downloadURL", QStringLiteral("https://user:pw@morrowdial.qvr.com/downloads/Morrowdial-1.4.0.deb")},
        {"downloadURL", QStringLiteral("https://morrowdial.qvr.com@evil.example/downloads/Morrowdial-1.4.0.deb")},
        {"downloadURL", QStringLiteral("https://morrowdial.qvr.com:443/downloads/Morrowdial-1.4.0.deb")},
        {"downloadURL", QStringLiteral("https://morrowdial.qvr.com/other/Morrowdial-1.4.0.deb")},
        {"downloadURL", QStringLiteral("https://morrowdial.qvr.com/downloads/Morrowdial-1.4.0.dmg")},
        {"downloadURL", QStringLiteral("https://morrowdial.qvr.com/downloads/Morrowdial-1.4.0.deb?x=1")},
        {"downloadURL", QStringLiteral("https://morrowdial.qvr.com/downloads/Morrowdial-1.4.0.deb#top")},
        {"downloadURL", QStringLiteral("https://morrowdial.qvr.com/downloads/Morrowdial-/../../x.deb")},
        {"downloadURL", QStringLiteral("https://morrowdial.qvr.com/downloads/Morrowdial-1/%2e%2e/x.deb")},
        {"downloadURL", QStringLiteral("https://morrowdial.qvr.com/downloads/Morrowdial-%5c..%5cx.deb")},
        {"downloadURL", QStringLiteral("https://morrowdial.qvr.com/downloads/Morrowdial-%0a.deb")},
    };
    for (const Case& c : rejected) {
        QJsonObject object = goodManifest();
        object.insert(QString::fromUtf8(c.key), c.value);
        const auto manifest = UpdateManifest::decode(bytes(object));
        EXPECT_TRUE(!manifest || !manifest->validate(kHost)) << c.key << " " << c.value.toVariant().toString().left(80).toStdString();
    }
    // 8,000 user-perceived characters pass even when they take more code units.
    QJsonObject emoji = goodManifest();
    QString notes;
    for (int i = 0; i < 8000; ++i)
        notes += QString::fromUtf8("e\xcc\x81"); // e and a combining accent: one grapheme, two code units
    emoji.insert(QStringLiteral("releaseNotes"), notes);
    EXPECT_TRUE(UpdateManifest::decode(bytes(emoji))->validate(kHost));
}

TEST(AppVersion, DiagnosticDisplay)
{
    EXPECT_EQ(AppVersion::diagnosticDisplay(), AppVersion::marketingVersion() + QStringLiteral(" (") + AppVersion::buildNumber() + QStringLiteral(")"));
    EXPECT_EQ(AppVersion::valueOrDash(nullptr), QStringLiteral("—"));
}

namespace {

UpdateCheckResult runCheck(LoopbackHttpServer& server, const QString& version = QStringLiteral("1.4.0"),
                           const QString& build = QStringLiteral("27"))
{
    UpdateFeed feed(server.url(QStringLiteral("/updates/stable.json")), kHost);
    QSignalSpy spy(&feed, &UpdateFeed::finished);
    feed.start(version, build);
    feed.start(version, build); // a second start while running does nothing
    EXPECT_TRUE(spy.wait(10'000));
    EXPECT_EQ(spy.count(), 1);
    return spy.isEmpty() ? UpdateCheckResult{} : spy.first().first().value<UpdateCheckResult>();
}

} // namespace

TEST(UpdateFeed, AnswersOverLoopback)
{
    qRegisterMetaType<UpdateCheckResult>();
    LoopbackHttpServer server;
    // Where the redirects point: a valid manifest of a newer build, so following one and taking
    // its answer would show as a new version.
    LoopbackHttpServer elsewhere;
    using Kind = UpdateCheckResult::Kind;
    struct Case {
        const char* name;
        LoopbackHttpServer::Response response;
        const char* build;
        Kind expected;
    };
    QJsonObject same = goodManifest();
    same.insert(QStringLiteral("build"), 27);
    QJsonObject schema2 = goodManifest();
    schema2.insert(QStringLiteral("schemaVersion"), 2);
    const QByteArray good = bytes(goodManifest());
    elsewhere.setResponse({200, good});
    const QByteArray target = elsewhere.url(QStringLiteral("/updates/stable.json")).toString().toUtf8();
    QByteArray exactlyCap = good;
    exactlyCap.append(QByteArray(UpdateFeed::maximumBodySize - good.size(), ' '));
    QByteArray overCap = exactlyCap + " ";

    const Case cases[] = {
        {"newer", {200, good}, "27", Kind::NewVersion},
        {"same build", {200, bytes(same)}, "27", Kind::UpToDate},
        {"no running build", {200, good}, "—", Kind::Failure},
        {"304", {304, {}}, "27", Kind::Failure},
        {"500", {500, good}, "27", Kind::Failure},
        {"302 to a valid manifest", {302, {}, {{"Location", target}}}, "27", Kind::Failure},
        {"301 to a valid manifest", {301, {}, {{"Location", target}}}, "27", Kind::Failure},
        {"exactly 65,536 bytes", {200, exactlyCap}, "27", Kind::NewVersion},
        {"65,537 bytes", {200, overCap}, "27", Kind::Failure},
        {"65,537 bytes without a length", {200, overCap, {}, false}, "27", Kind::Failure},
        {"schema 2", {200, bytes(schema2)}, "27", Kind::Failure},
        {"not JSON", {200, "<html>"}, "27", Kind::Failure},
    };
    for (const Case& c : cases) {
        server.setResponse(c.response);
        const UpdateCheckResult result = runCheck(server, QStringLiteral("1.4.0"), QString::fromUtf8(c.build));
        EXPECT_EQ(int(result.kind), int(c.expected)) << c.name;
    }
    ASSERT_FALSE(server.requests().isEmpty());
    EXPECT_TRUE(server.requests().first().toLower().contains("accept: application/json"));
    EXPECT_TRUE(elsewhere.requests().isEmpty()) << "a redirect is never followed";
}
