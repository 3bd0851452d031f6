#include "FolderDialogs.h"
#include "FolderHome.h"
#include "UI/FileDialogFolderPicker.h"
#include "support/PrivateBus.h"
#include "support/WaitFor.h"

#include <QApplication>
#include <QDBusConnection>
#include <QDBusContext>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusPendingCall>
#include <QFileDialog>
#include <QLineEdit>
#include <QUrl>

#include <gtest/gtest.h>

#include <memory>

namespace {

const QString kPortalService = QStringLiteral("org.freedesktop.portal.Desktop");
const QString kPortalPath = QStringLiteral("/org/freedesktop/portal/desktop");

class FakeFileChooser;

// The request object the portal makes for each question: the asker may close it.
class FakeRequest : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.portal.Request")
public:
    FakeRequest(QStringList& closed, QString path, QObject* parent) : QObject(parent), m_closed(closed), m_path(std::move(path)) {}

public Q_SLOTS:
    void Close() { m_closed.append(m_path); }

private:
    QStringList& m_closed;
    QString m_path;
};

// The desktop portal's file chooser as xdg-desktop-portal serves it: OpenFile makes a request
// object at the path the caller's token names and returns it; the dialog's end comes later as
// that object's Response signal.
class FakeFileChooser : public QObject, protected QDBusContext {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.portal.FileChooser")
public:
    struct Question {
        QString parentWindow;
        QString title;
        QVariantMap options;
        QString request;
    };

    explicit FakeFileChooser(QDBusConnection bus) : m_bus(std::move(bus)) {}

    QList<Question> questions;
    QStringList closed;

    // Sends the answer to the last question, from the portal or from `other` on the same bus.
    void respond(uint response, const QVariantMap& results, std::optional<QDBusConnection> other = std::nullopt)
    {
        QDBusMessage signal = QDBusMessage::createSignal(questions.constLast().request, QStringLiteral("org.freedesktop.portal.Request"),
                                                         QStringLiteral("Response"));
        signal << response << results;
        (other ? *other : m_bus).send(signal);
    }

public Q_SLOTS:
    QDBusObjectPath OpenFile(const QString& parentWindow, const QString& title, const QVariantMap& options)
    {
        QString sender = message().service().mid(1);
        sender.replace(QLatin1Char('.'), QLatin1Char('_'));
        const QString path = QStringLiteral("/org/freedesktop/portal/desktop/request/%1/%2")
                                 .arg(sender, options.value(QStringLiteral("handle_token")).toString());
        m_bus.registerObject(path, new FakeRequest(closed, path, this), QDBusConnection::ExportAllSlots);
        questions.append({parentWindow, title, options, path});
        return QDBusObjectPath(path);
    }

private:
    QDBusConnection m_bus;
};

// Something at the portal's name and path that offers no file chooser, as a portal whose desktop
// has no file chooser backend.
class OtherPortal : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.portal.Settings")
public Q_SLOTS:
    uint ReadVersion() { return 1; }
};

// A connection of the test's own to the private bus, gone with it.
class Connection {
public:
    Connection(const QString& address, const QString& name) : m_name(name), m_bus(QDBusConnection::connectToBus(address, name)) {}
    ~Connection() { QDBusConnection::disconnectFromBus(m_name); }
    QDBusConnection& bus() { return m_bus; }

private:
    QString m_name;
    QDBusConnection m_bus;
};

// Waits until `to` has answered a call of `from`: what `to` sent before has been delivered then.
bool roundTrip(QDBusConnection& from, QDBusConnection& to)
{
    const QDBusPendingCall ping = from.asyncCall(
        QDBusMessage::createMethodCall(to.baseService(), QStringLiteral("/"), QStringLiteral("org.freedesktop.DBus.Peer"), QStringLiteral("Ping")));
    return waitFor([&] { return ping.isFinished(); }) && !ping.isError();
}

// The desktop portal's file chooser on a bus of the test's own, and the program's connection to it.
class FolderPickerPortal : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_FALSE(m_bus.address().isEmpty()) << "the test command provides dbus-daemon";
        m_server = std::make_unique<Connection>(m_bus.address(), QStringLiteral("file-chooser-portal"));
        m_portal = std::make_unique<FakeFileChooser>(m_server->bus());
        ASSERT_TRUE(m_server->bus().registerObject(kPortalPath, m_portal.get(), QDBusConnection::ExportAllSlots));
        ASSERT_TRUE(m_server->bus().registerService(kPortalService));
        m_client = std::make_unique<Connection>(m_bus.address(), QStringLiteral("file-chooser-client"));
    }

    PrivateBus m_bus;
    std::unique_ptr<Connection> m_server;
    std::unique_ptr<FakeFileChooser> m_portal;
    std::unique_ptr<Connection> m_client;
};

FolderPickerRequest codexRequest(const QString& start)
{
    return {QStringLiteral("连接 Codex"), QStringLiteral("已为你定位到 ~/.codex。确认无误后点“连接这个目录”。"),
            QStringLiteral("连接这个目录"), start};
}

} // namespace

// The desktop's own chooser is asked for one folder, opened in the agent's folder, with the
// confirm label and the message; its answer is the choice, and the program draws no dialog.
TEST_F(FolderPickerPortal, TheDesktopsChooserIsAskedAndItsAnswerIsTheChoice)
{
    FolderHome home;
    const QString codex = home.makeCodex();
    const QString spaced = home.mkdir(QStringLiteral("工作 logs/.codex"));
    const struct {
        const char* what;
        uint response;
        QVariantMap results;
        std::optional<QString> chosen;
    } cases[] = {
        {"chosen", 0, {{QStringLiteral("uris"), QStringList{QUrl::fromLocalFile(codex).toString(QUrl::FullyEncoded)}}}, codex},
        {"chosen, a name with spaces and Chinese", 0,
         {{QStringLiteral("uris"), QStringList{QUrl::fromLocalFile(spaced).toString(QUrl::FullyEncoded)}}}, spaced},
        {"cancelled", 1, {}, std::nullopt},
        {"ended otherwise", 2, {}, std::nullopt},
        {"confirmed without a folder", 0, {}, std::nullopt},
        {"not a local folder", 0, {{QStringLiteral("uris"), QStringList{QStringLiteral("sftp://host/home/u/.codex")}}}, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        FileDialogFolderPicker picker(m_client->bus());
        const FolderPickerRequest request = codexRequest(codex);
        const qsizetype asked = m_portal->questions.size();
        int answers = 0;
        std::optional<QString> chosen = QStringLiteral("unset");
        picker.pick(request, [&](std::optional<QString> folder) {
            ++answers;
            chosen = std::move(folder);
        });
        EXPECT_EQ(answers, 0);
        ASSERT_TRUE(waitFor([&] { return m_portal->questions.size() == asked + 1; }));

        const FakeFileChooser::Question& question = m_portal->questions.constLast();
        EXPECT_TRUE(question.title.contains(request.title)) << question.title.toStdString();
        EXPECT_TRUE(question.title.contains(request.message)) << question.title.toStdString();
        EXPECT_EQ(question.options.value(QStringLiteral("accept_label")).toString(), request.prompt);
        EXPECT_EQ(question.options.value(QStringLiteral("directory")), QVariant(true));
        EXPECT_EQ(question.options.value(QStringLiteral("multiple")), QVariant(false));
        EXPECT_EQ(question.options.value(QStringLiteral("modal")), QVariant(false));
        EXPECT_EQ(question.options.value(QStringLiteral("current_folder")).toByteArray(), QFile::encodeName(codex) + '\0');
        EXPECT_TRUE(openDialogs().isEmpty()) << "the desktop's chooser, not the program's own";

        m_portal->respond(c.response, c.results);
        ASSERT_TRUE(waitFor([&] { return answers > 0; }));
        EXPECT_EQ(chosen, c.chosen);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        EXPECT_EQ(answers, 1);
    }
    EXPECT_TRUE(m_portal->closed.isEmpty()) << "a chooser that ended is not closed again";
}

// The asker gives up (a tour ended) while the desktop's chooser is open: it is closed, and the
// answer is nothing chosen, once.
TEST_F(FolderPickerPortal, ClosingThePickerClosesTheDesktopsChooser)
{
    FolderHome home;
    FileDialogFolderPicker picker(m_client->bus());
    int answers = 0;
    std::optional<QString> chosen = QStringLiteral("unset");
    const FolderPicker::Cancel cancel = picker.pick(codexRequest(home.makeCodex()), [&](std::optional<QString> folder) {
        ++answers;
        chosen = std::move(folder);
    });
    ASSERT_TRUE(waitFor([&] { return m_portal->questions.size() == 1; }));

    cancel();
    EXPECT_EQ(answers, 1);
    EXPECT_EQ(chosen, std::nullopt);
    EXPECT_TRUE(waitFor([&] { return m_portal->closed == QStringList{m_portal->questions.constFirst().request}; }))
        << m_portal->closed.join(QLatin1Char(' ')).toStdString();

    // A late answer of the portal, and a second close, change nothing.
    m_portal->respond(0, {{QStringLiteral("uris"), QStringList{QUrl::fromLocalFile(home.home()).toString()}}});
    cancel();
    ASSERT_TRUE(roundTrip(m_client->bus(), m_server->bus()));
    EXPECT_EQ(answers, 1);
}

// Another program on the bus cannot answer for the portal: only the portal's own answer counts.
TEST_F(FolderPickerPortal, AnAnswerFromAnotherProgramIsIgnored)
{
    FolderHome home;
    const QString codex = home.makeCodex();
    Connection stranger(m_bus.address(), QStringLiteral("stranger"));
    FileDialogFolderPicker picker(m_client->bus());
    int answers = 0;
    std::optional<QString> chosen = QStringLiteral("unset");
    picker.pick(codexRequest(codex), [&](std::optional<QString> folder) {
        ++answers;
        chosen = std::move(folder);
    });
    ASSERT_TRUE(waitFor([&] { return m_portal->questions.size() == 1; }));

    m_portal->respond(0, {{QStringLiteral("uris"), QStringList{QUrl::fromLocalFile(home.home()).toString()}}}, stranger.bus());
    ASSERT_TRUE(roundTrip(m_client->bus(), stranger.bus()));
    EXPECT_EQ(answers, 0);

    m_portal->respond(0, {{QStringLiteral("uris"), QStringList{QUrl::fromLocalFile(codex).toString()}}});
    ASSERT_TRUE(waitFor([&] { return answers > 0; }));
    EXPECT_EQ(chosen, codex);
}

// Where the session offers no chooser of the desktop's, the program's own dialog opens, showing
// the agent's folder.
TEST(FolderPickerWithoutPortal, TheProgramsOwnDialogOpens)
{
    PrivateBus bus;
    ASSERT_FALSE(bus.address().isEmpty()) << "the test command provides dbus-daemon";
    for (bool otherPortal : {false, true}) {
        SCOPED_TRACE(otherPortal ? "a portal without a file chooser" : "no portal");
        Connection server(bus.address(), QStringLiteral("other-portal"));
        OtherPortal other;
        if (otherPortal) {
            ASSERT_TRUE(server.bus().registerObject(kPortalPath, &other, QDBusConnection::ExportAllSlots));
            ASSERT_TRUE(server.bus().registerService(kPortalService));
        }
        Connection client(bus.address(), QStringLiteral("file-chooser-client"));
        FolderHome home;
        const QString codex = home.makeCodex();
        FileDialogFolderPicker picker(client.bus());
        int answers = 0;
        std::optional<QString> chosen = QStringLiteral("unset");
        picker.pick(codexRequest(codex), [&](std::optional<QString> folder) {
            ++answers;
            chosen = std::move(folder);
        });
        ASSERT_TRUE(waitFor([] { return openDialog() != nullptr; }));
        QFileDialog* dialog = openDialog();
        auto* field = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
        ASSERT_NE(field, nullptr);
        EXPECT_EQ(field->text(), codex);
        EXPECT_EQ(answers, 0);
        QMetaObject::invokeMethod(dialog, "accept");
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        EXPECT_EQ(answers, 1);
        EXPECT_EQ(chosen, codex);
        if (otherPortal)
            server.bus().unregisterService(kPortalService);
    }
}

#include "FolderPickerPortal_test.moc"
