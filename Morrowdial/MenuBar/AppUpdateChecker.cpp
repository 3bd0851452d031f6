#include "MenuBar/AppUpdateChecker.h"

#include "Core/AppVersion.h"
#include "Core/L10n.h"
#include "UI/ControlText.h"
#include "UI/OnePalette.h"

#include <QApplication>
#include <QDesktopServices>
#include <QLabel>
#include <QMessageBox>

AppUpdateChecker& AppUpdateChecker::shared()
{
    static AppUpdateChecker* checker = new AppUpdateChecker(UpdateFeed::defaultFeedUrl(), AppVersion::webHost());
    return *checker;
}

AppUpdateChecker::AppUpdateChecker(QUrl feedUrl, QString downloadHost, QObject* parent)
    : QObject(parent)
    , m_feed(std::move(feedUrl), std::move(downloadHost))
    , m_runningVersion(AppVersion::marketingVersion())
    , m_runningBuild(AppVersion::buildNumber())
    , m_openUrl([](const QUrl& url) { return QDesktopServices::openUrl(url); })
{
    connect(&m_feed, &UpdateFeed::finished, this, &AppUpdateChecker::onFinished);
}

void AppUpdateChecker::setRunningVersion(const QString& version, const QString& build)
{
    m_runningVersion = version;
    m_runningBuild = build;
}

void AppUpdateChecker::check()
{
    if (m_checking)
        return;
    m_checking = true;
    Q_EMIT isCheckingChanged(true);
    m_feed.start(m_runningVersion, m_runningBuild);
}

void AppUpdateChecker::onFinished(const UpdateCheckResult& result)
{
    switch (result.kind) {
    case UpdateCheckResult::Kind::Failure:
        showFailure();
        return;
    case UpdateCheckResult::Kind::UpToDate:
        showAlert(L10n::string(QStringLiteral("已是最新版本")),
                  L10n::format(QStringLiteral("当前版本：%@"), AppVersion::marketingVersion() + QStringLiteral(" (")
                                                                  + AppVersion::buildNumber() + QLatin1Char(')')),
                  {L10n::string(QStringLiteral("好"))}, [](int) {});
        return;
    case UpdateCheckResult::Kind::NewVersion: {
        const UpdateManifest manifest = result.manifest;
        const QString informative = manifest.releaseNotes + QStringLiteral("\n\n")
            + L10n::string(QStringLiteral("下载后，请退出 Morrowdial，再将新版拖入“应用程序”替换旧版。"));
        showAlert(L10n::format(QStringLiteral("发现新版本 %@（%@）"), manifest.version, QString::number(manifest.build)),
                  informative, {L10n::string(QStringLiteral("下载新版")), L10n::string(QStringLiteral("稍后"))},
                  [this, manifest](int button) {
                      if (button == 0 && !m_openUrl(QUrl(manifest.downloadURL, QUrl::StrictMode))) {
                          // The failure alert follows; the check ends when it is closed.
                          m_alert = nullptr;
                          showFailure();
                      }
                  });
        return;
    }
    }
}

void AppUpdateChecker::showFailure()
{
    showAlert(L10n::string(QStringLiteral("无法检查更新")),
              L10n::string(QStringLiteral("请检查网络连接，稍后重试，也可前往官网下载最新版。")),
              {L10n::string(QStringLiteral("好"))}, [](int) {});
}

void AppUpdateChecker::showAlert(const QString& message, const QString& informative, const QStringList& buttons,
                                 std::function<void(int)> onButton)
{
    auto* box = new QMessageBox;
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setIcon(QMessageBox::Information);
    // The manifest's texts come from the network: never rich text, never a link. The format
    // reaches only the labels that exist when it is set, so the texts go in first.
    box->setText(message);
    box->setInformativeText(informative);
    box->setTextFormat(Qt::PlainText);
    for (QLabel* label : box->findChildren<QLabel*>()) {
        label->setTextFormat(Qt::PlainText);
        label->setOpenExternalLinks(false);
    }
    QList<QAbstractButton*> order;
    for (qsizetype i = 0; i < buttons.size(); ++i) {
        QPushButton* button = box->addButton(ControlText::literal(buttons.at(i)), i == 0 ? QMessageBox::AcceptRole : QMessageBox::RejectRole);
        if (i == 0)
            box->setDefaultButton(button);
        order.append(button);
    }
    m_alert = box;
    connect(box, &QMessageBox::buttonClicked, this, [this, order, onButton](QAbstractButton* clicked) {
        onButton(int(order.indexOf(clicked)));
    });
    connect(box, &QObject::destroyed, this, [this](QObject* gone) {
        // A failed download replaces the alert with the failure alert: only the last one ends the check.
        if (static_cast<QObject*>(m_alert) == gone || !m_alert) {
            m_alert = nullptr;
            done();
        }
    });
    box->open();
    box->raise();
    box->activateWindow();
}

void AppUpdateChecker::done()
{
    if (m_alert)
        return;
    if (!m_checking)
        return;
    m_checking = false;
    Q_EMIT isCheckingChanged(false);
}

CheckForUpdatesButton::CheckForUpdatesButton(QWidget* parent, AppUpdateChecker* checker)
    : ActionButton(QString(), QString(), OnePalette::blue(), false, parent)
    , m_checker(checker ? checker : &AppUpdateChecker::shared())
{
    connect(this, &QPushButton::clicked, m_checker, &AppUpdateChecker::check);
    connect(m_checker, &AppUpdateChecker::isCheckingChanged, this, &CheckForUpdatesButton::refresh);
    refresh();
}

void CheckForUpdatesButton::refresh()
{
    const bool checking = m_checker->isChecking();
    setText(L10n::string(checking ? QStringLiteral("正在检查更新…") : QStringLiteral("检查更新…")));
    setEnabled(!checking);
}
