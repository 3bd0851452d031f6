// Arbitrary bytes as the update feed's manifest: decoded, validated against a download host, and
// its versions compared. A manifest that passes validation must name a download that a URL parser
// reads the same way: https, exactly the expected host, no user, port, query or fragment, and a
// .deb path below /downloads/ without dot segments.
#include "Core/UpdateManifest.h"

#include "FuzzSupport.h"

#include <QUrl>

#include <cstdint>

namespace {

const QString kHost = QStringLiteral("morrowdial.qvr.com");

void checkVersionOrder(const QString& a, const QString& b)
{
    const auto ab = UpdateManifest::compare(a, b);
    const auto ba = UpdateManifest::compare(b, a);
    FUZZ_REQUIRE(ab.has_value() == ba.has_value());
    if (ab) {
        FUZZ_REQUIRE(*ab >= -1 && *ab <= 1);
        FUZZ_REQUIRE(*ab == -*ba);
    }
    if (const auto self = UpdateManifest::compare(a, a))
        FUZZ_REQUIRE(*self == 0);
    FUZZ_REQUIRE(UpdateManifest::components(a).has_value() == UpdateManifest::compare(a, a).has_value());
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    const auto manifest = UpdateManifest::decode(bytes);
    if (!manifest)
        return 0;

    checkVersionOrder(manifest->version, QStringLiteral("1.4.2"));
    checkVersionOrder(manifest->version, manifest->minimumSystemVersion);
    (void)manifest->isNewer(QStringLiteral("1.4.2"), 7);
    (void)manifest->supports(QStringLiteral("12"));

    if (!manifest->validate(kHost))
        return 0;
    FUZZ_REQUIRE(manifest->schemaVersion == 1 && manifest->build >= 1);
    FUZZ_REQUIRE(UpdateManifest::components(manifest->version).has_value());
    // Read as a browser would: tolerant of characters a strict parser refuses.
    const QUrl url(manifest->downloadURL, QUrl::TolerantMode);
    FUZZ_REQUIRE(url.isValid());
    FUZZ_REQUIRE(url.scheme() == QStringLiteral("https"));
    FUZZ_REQUIRE(url.host().compare(kHost, Qt::CaseInsensitive) == 0);
    FUZZ_REQUIRE(url.userInfo().isEmpty() && url.port() == -1);
    FUZZ_REQUIRE(!url.hasQuery() && !url.hasFragment());
    const QString path = url.path(QUrl::FullyDecoded);
    FUZZ_REQUIRE(path.startsWith(QStringLiteral("/downloads/")) && path.endsWith(UpdateManifest::downloadSuffix()));
    FUZZ_REQUIRE(!path.contains(QStringLiteral("/../")) && !path.contains(QStringLiteral("/./")));
    // A manifest validated for one host is never valid for another.
    FUZZ_REQUIRE(!manifest->validate(QStringLiteral("elsewhere.example")));
    return 0;
}
