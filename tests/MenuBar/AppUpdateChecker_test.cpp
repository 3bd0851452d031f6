#include "MenuBar/AppUpdateChecker.h"

#include "Core/SettingsKeys.h"
#include "Core/UserDefaults.h"
#include "UI/OnePalette.h"
#include "support/LoopbackHttpServer.h"
#include "support/TempHome.h"
#include "support/WidgetChecks.h"

#include <QAbstractButton>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QMessageBox>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

namespace {

const QString kHost = QStringLiteral("morrowdial.qvr.com");

QByteArray manifest(int build)
{
    return QJsonDocument(QJsonObject{
                             {QStringLiteral("schemaVersion"), 1},
                             {QStringLiteral("version"), QStringLiteral("1.4.0")},
                             {QStringLiteral("build"), build},
                             {QStringLiteral("minimumSystemVersion"), QStringLiteral("14.0")},
                             {QStringLiteral("downloadURL"), QStringLiteral("https://morrowdial.qvr.com/downloads/Morrowdial-1.4.0.deb")},
                             {QStringLiteral("releaseNotes"),
                              QStringLiteral("<b>Faster</b> & <a href=\"https://evil.example/\">safer</a><img src=\"https://evil.example/x.png\">")},
                         })
        .toJson();
}

struct Harness {
    TempHome home;
    LoopbackHttpServer server;
    AppUpdateChecker checker{server.url(QStringLiteral("/updates/stable.json")), kHost};
    QList<QUrl> opened;
    bool openSucceeds = true;

    Harness()
    {
        checker.setRunningVersion(QStringLiteral("1.4.0"), QStringLiteral("27"));
        checker.setUrlOpener([this](const QUrl& url) {
            opened.append(url);
            return openSucceeds;
        });
    }

    QMessageBox* waitForAlert()
    {
        for (int i = 0; i < 500 && !checker.currentAlert(); ++i)
            QTest::qWait(10);
        return checker.currentAlert();
    }

    void press(QMessageBox* box, int index)
    {
        QList<QAbstractButton*> buttons = box->buttons();
        // QMessageBox lays buttons out by role; find them by text order of creation instead.
        std::sort(buttons.begin(), buttons.end(), [box](QAbstractButton* a, QAbstractButton* b) {
            return box->buttonRole(a) < box->buttonRole(b);
        });
        buttons.at(index)->click();
    }
};

} // namespace

TEST(AppUpdateChecker, OneCheckAtATimeUntilTheAlertCloses)
{
    Harness h;
    h.server.setResponse({200, manifest(27)});
    CheckForUpdatesButton button(nullptr, &h.checker);
    EXPECT_TRUE(button.isEnabled());
    button.click();
    button.click();
    EXPECT_TRUE(h.checker.isChecking());
    EXPECT_FALSE(button.isEnabled());
    EXPECT_EQ(button.text(), QStringLiteral("正在检查更新…"));

    QMessageBox* alert = h.waitForAlert();
    ASSERT_NE(alert, nullptr);
    EXPECT_EQ(alert->text(), QStringLiteral("已是最新版本"));
    EXPECT_TRUE(h.checker.isChecking()) << "still checking while the alert is open";
    h.press(alert, 0);
    QTest::qWait(50);
    EXPECT_FALSE(h.checker.isChecking());
    EXPECT_TRUE(button.isEnabled());
    EXPECT_EQ(button.text(), QStringLiteral("检查更新…"));
    EXPECT_EQ(h.server.requests().size(), 1);
}

// Among the settings page's buttons it is the kit's small tinted button, in the kit's 10-pixel
// face: the blue label on a faint wash of blue, in either appearance.
TEST(AppUpdateChecker, TheButtonIsTheKitsTintedButton)
{
    Harness h;
    for (const char* theme : {"light", "dark"}) {
        SCOPED_TRACE(theme);
        UserDefaults::standard().setString(SettingsKeys::appTheme, QString::fromLatin1(theme));
        CheckForUpdatesButton button(nullptr, &h.checker);
        ASSERT_NE(qobject_cast<ActionButton*>(&button), nullptr);
        EXPECT_EQ(button.font().pixelSize(), 10);
        EXPECT_EQ(button.height(), 28);
        button.resize(button.sizeHint());
        const QImage image = button.grab().toImage();
        const QColor wash = pixelAt(image, QPoint(3, button.height() / 2));
        const QColor label = strongestPixel(image, button.rect().adjusted(11, 4, -11, -4), wash);
        // The label in the link colour, which reads on the wash; the wash in the tint.
        EXPECT_LE(colorDistance(label, OnePalette::linkText().resolve(AppearanceManager::shared().current())), 60)
            << label.name().toStdString();
        EXPECT_GT(wash.blue(), wash.red()) << wash.name().toStdString();
    }
}

TEST(AppUpdateChecker, NewVersionOffersTheDownloadAsPlainText)
{
    Harness h;
    h.server.setResponse({200, manifest(28)});
    h.checker.check();
    QMessageBox* alert = h.waitForAlert();
    ASSERT_NE(alert, nullptr);
    EXPECT_EQ(alert->text(), QStringLiteral("发现新版本 1.4.0（28）"));
    EXPECT_EQ(alert->textFormat(), Qt::PlainText);
    const QString notes = QStringLiteral("<b>Faster</b> & <a href=\"https://evil.example/\">safer</a><img src=\"https://evil.example/x.png\">");
    EXPECT_TRUE(alert->informativeText().startsWith(notes + QStringLiteral("\n\n")));
    // The label on screen shows the notes as they came, markup and all: no link, no picture.
    QLabel* informative = nullptr;
    for (QLabel* label : alert->findChildren<QLabel*>())
        if (label->text() == alert->informativeText())
            informative = label;
    ASSERT_NE(informative, nullptr);
    EXPECT_EQ(informative->textFormat(), Qt::PlainText);
    EXPECT_FALSE(informative->openExternalLinks());
    EXPECT_TRUE(informative->isVisibleTo(alert));
    h.press(alert, 0);
    QTest::qWait(50);
    ASSERT_EQ(h.opened.size(), 1);
    EXPECT_EQ(h.opened.first().toString(), QStringLiteral("https://morrowdial.qvr.com/downloads/Morrowdial-1.4.0.deb"));
    EXPECT_EQ(h.checker.currentAlert(), nullptr) << "no further alert when the link opens";
    EXPECT_FALSE(h.checker.isChecking());
}

TEST(AppUpdateChecker, LaterOpensNothingAndAFailedOpenShowsTheFailure)
{
    Harness h;
    h.server.setResponse({200, manifest(28)});
    h.checker.check();
    h.press(h.waitForAlert(), 1);
    QTest::qWait(50);
    EXPECT_TRUE(h.opened.isEmpty());
    EXPECT_FALSE(h.checker.isChecking());

    h.openSucceeds = false;
    h.checker.check();
    h.press(h.waitForAlert(), 0);
    QTest::qWait(50);
    QMessageBox* failure = h.checker.currentAlert();
    ASSERT_NE(failure, nullptr);
    EXPECT_EQ(failure->text(), QStringLiteral("无法检查更新"));
    EXPECT_TRUE(h.checker.isChecking());
    h.press(failure, 0);
    QTest::qWait(50);
    EXPECT_FALSE(h.checker.isChecking());
}

TEST(AppUpdateChecker, ServerErrorShowsTheFailureAlert)
{
    Harness h;
    h.server.setResponse({500, manifest(28)});
    h.checker.check();
    QMessageBox* alert = h.waitForAlert();
    ASSERT_NE(alert, nullptr);
    EXPECT_EQ(alert->text(), QStringLiteral("无法检查更新"));
    EXPECT_EQ(alert->informativeText(), QStringLiteral("请检查网络连接，稍后重试，也可前往官网下载最新版。"));
}
