#pragma once

#include "Core/UpdateManifest.h"

#include <QByteArray>
#include <QObject>
#include <QPointer>
#include <QTimer>
#include <QUrl>

class QNetworkAccessManager;
#include <QNetworkReply>

// What one update check found.
struct UpdateCheckResult {
    enum class Kind { Failure, UpToDate, NewVersion };
    Kind kind = Kind::Failure;
    UpdateManifest manifest;
};

// Fetches and judges the update manifest: one GET, no redirects followed, TLS errors never
// ignored, status 200 only, body capped at 65,536 bytes, then decode, validate and compare.
class UpdateFeed : public QObject {
    Q_OBJECT
public:
    static constexpr qint64 maximumBodySize = 65'536;

    explicit UpdateFeed(QUrl feedUrl, QString downloadHost, QObject* parent = nullptr);
    ~UpdateFeed() override;

    // https://<web host>/updates/stable.json
    static QUrl defaultFeedUrl();

    // Starts a check against the running version and build; `finished` follows exactly once.
    // Does nothing while a check runs.
    void start(const QString& runningVersion, const QString& runningBuild);
    bool isRunning() const { return m_reply != nullptr; }

    // The decision after the body arrived; public for tests.
    static UpdateCheckResult judge(const QByteArray& body, const QString& downloadHost, const QString& runningVersion,
                                   const QString& runningBuild);

Q_SIGNALS:
    void finished(const UpdateCheckResult& result);

private:
    void finish(const UpdateCheckResult& result);
    void onReadyRead();
    void onFinished();

    const QUrl m_feedUrl;
    const QString m_host;
    QString m_runningVersion;
    QString m_runningBuild;
    QNetworkAccessManager* m_network = nullptr;
    QPointer<QNetworkReply> m_reply;
    QByteArray m_body;
    bool m_tooLarge = false;
    QTimer m_deadline;
};
Q_DECLARE_METATYPE(UpdateCheckResult)
