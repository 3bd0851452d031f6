#pragma once

#include "Core/UpdateFeed.h"
#include "UI/ActionButton.h"

#include <QObject>
#include <QPointer>
#include <QUrl>

#include <functional>

#include <QMessageBox>

// The update check the user starts: fetch and judge the manifest, then say the outcome in one
// alert. At most one check runs; `isChecking` stays true until the alert is closed.
class AppUpdateChecker : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool isChecking READ isChecking NOTIFY isCheckingChanged)
public:
    static AppUpdateChecker& shared();

    // A checker against another feed, for tests.
    AppUpdateChecker(QUrl feedUrl, QString downloadHost, QObject* parent = nullptr);

    bool isChecking() const { return m_checking; }
    void check();

    // The alert on screen, if any (tests press its buttons).
    QMessageBox* currentAlert() const { return m_alert; }
    // Opens a download link; replaceable in tests. Returns whether it could be opened.
    void setUrlOpener(std::function<bool(const QUrl&)> opener) { m_openUrl = std::move(opener); }
    // The running version and build the offer is compared with; replaceable in tests.
    void setRunningVersion(const QString& version, const QString& build);

Q_SIGNALS:
    void isCheckingChanged(bool checking);

private:
    void onFinished(const UpdateCheckResult& result);
    void showAlert(const QString& message, const QString& informative, const QStringList& buttons,
                   std::function<void(int)> onButton);
    void showFailure();
    void done();

    UpdateFeed m_feed;
    bool m_checking = false;
    QString m_runningVersion;
    QString m_runningBuild;
    // The alert on screen; cleared when it is destroyed.
    QMessageBox* m_alert = nullptr;
    std::function<bool(const QUrl&)> m_openUrl;
};

// The button that starts a check, the kit's tinted action button among the settings page's
// others; titled and disabled by the checker's state.
class CheckForUpdatesButton : public ActionButton {
    Q_OBJECT
public:
    explicit CheckForUpdatesButton(QWidget* parent = nullptr, AppUpdateChecker* checker = nullptr);

private:
    void refresh();

    AppUpdateChecker* m_checker;
};
