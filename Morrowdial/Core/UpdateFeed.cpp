#include "Core/UpdateFeed.h"

#include "Core/AppVersion.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>

#include <limits>

namespace {

// An optional sign and decimal digits, within the signed 64-bit range.
std::optional<std::int64_t> parseBuild(const QString& text)
{
    bool ok = false;
    const qlonglong value = text.toLongLong(&ok, 10);
    if (!ok)
        return std::nullopt;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        if (!(c.isDigit() && c.unicode() < 128) && !(i == 0 && (c == QLatin1Char('+') || c == QLatin1Char('-'))))
            return std::nullopt;
    }
    return value;
}

} // namespace

UpdateFeed::UpdateFeed(QUrl feedUrl, QString downloadHost, QObject* parent)
    : QObject(parent)
    , m_feedUrl(std::move(feedUrl))
    , m_host(std::move(downloadHost))
{
    m_deadline.setSingleShot(true);
    m_deadline.setInterval(20'000);
    connect(&m_deadline, &QTimer::timeout, this, [this] {
        if (m_reply)
            m_reply->abort();
    });
}

UpdateFeed::~UpdateFeed()
{
    if (m_reply) {
        m_reply->disconnect(this);
        m_reply->abort();
    }
}

QUrl UpdateFeed::defaultFeedUrl()
{
    QUrl url;
    url.setScheme(QStringLiteral("https"));
    url.setHost(AppVersion::webHost());
    url.setPath(QStringLiteral("/updates/stable.json"));
    return url;
}

void UpdateFeed::start(const QString& runningVersion, const QString& runningBuild)
{
    if (m_reply)
        return;
    m_runningVersion = runningVersion;
    m_runningBuild = runningBuild;
    m_body.clear();
    m_tooLarge = false;

    // A fresh manager per check: no cache, no cookies kept between checks.
    delete m_network;
    m_network = new QNetworkAccessManager(this);
    m_network->setCache(nullptr);
    m_network->setRedirectPolicy(QNetworkRequest::ManualRedirectPolicy);

    QNetworkRequest request(m_feedUrl);
    request.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
    request.setAttribute(QNetworkRequest::CacheSaveControlAttribute, false);
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    request.setRawHeader("Accept", "application/json");
    request.setTransferTimeout(15'000);

    m_reply = m_network->get(request);
    connect(m_reply, &QNetworkReply::metaDataChanged, this, [this] {
        const QVariant length = m_reply->header(QNetworkRequest::ContentLengthHeader);
        if (length.isValid() && length.toLongLong() > maximumBodySize) {
            m_tooLarge = true;
            m_reply->abort();
        }
    });
    connect(m_reply, &QNetworkReply::readyRead, this, &UpdateFeed::onReadyRead);
    connect(m_reply, &QNetworkReply::finished, this, &UpdateFeed::onFinished);
    m_deadline.start();
}

void UpdateFeed::onReadyRead()
{
    if (!m_reply || m_tooLarge)
        return;
    // Read at most one byte past the cap: that is enough to know the body is too large.
    const QByteArray chunk = m_reply->read(maximumBodySize + 1 - m_body.size());
    m_body += chunk;
    if (m_body.size() > maximumBodySize) {
        m_tooLarge = true;
        m_reply->abort();
    }
}

void UpdateFeed::onFinished()
{
    if (!m_reply)
        return;
    onReadyRead();
    QNetworkReply* reply = m_reply;
    m_reply = nullptr;
    m_deadline.stop();
    reply->deleteLater();

    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    const bool sameUrl = reply->url() == m_feedUrl;
    if (m_tooLarge || reply->error() != QNetworkReply::NoError || status != 200 || !sameUrl) {
        finish({});
        return;
    }
    finish(judge(m_body, m_host, m_runningVersion, m_runningBuild));
}

UpdateCheckResult UpdateFeed::judge(const QByteArray& body, const QString& downloadHost, const QString& runningVersion,
                                    const QString& runningBuild)
{
    UpdateCheckResult result;
    if (body.size() > maximumBodySize)
        return result;
    const auto manifest = UpdateManifest::decode(body);
    if (!manifest || !manifest->validate(downloadHost))
        return result;
    const auto build = parseBuild(runningBuild);
    if (!build)
        return result;
    result.manifest = *manifest;
    // There is no single system version on Linux to hold the manifest's minimum against, so the
    // minimum is validated but never compared.
    result.kind = manifest->isNewer(runningVersion, *build) ? UpdateCheckResult::Kind::NewVersion
                                                            : UpdateCheckResult::Kind::UpToDate;
    return result;
}

void UpdateFeed::finish(const UpdateCheckResult& result)
{
    if (m_network) {
        m_network->deleteLater();
        m_network = nullptr;
    }
    Q_EMIT finished(result);
}
