#include "AgentUsage/AgentAuthorizationCoordinator.h"
#include "AgentUsage/AgentLogAccessManager.h"
#include "Core/L10n.h"
#include "Dashboard/DashboardSidebar.h"
#include "Dashboard/DashboardWindow.h"
#include "FolderDialogs.h"
#include "FolderHome.h"
#include "Dashboard/AgentUsagePage.h"
#include "Settings/AgentSettingsPage.h"
#include "Settings/SettingsView.h"
#include "Store/StoreHarness.h"
#include "UI/FileDialogFolderPicker.h"
#include "support/PrivateBus.h"
#include "support/ServiceProcess.h"
#include "support/WaitFor.h"

#include <QApplication>
#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusPendingCall>
#include <QDBusVariant>
#include <QDBusVirtualObject>
#include <QFileDialog>
#include <QFileInfo>
#include <QLineEdit>
#include <QProcess>
#include <QTemporaryDir>
#include <QUrl>

#include <gtest/gtest.h>

#include <memory>
#include <sys/stat.h>
#include <unistd.h>

namespace {

const QString kPortalService = QStringLiteral("org.freedesktop.portal.Desktop");
const QString kPortalPath = QStringLiteral("/org/freedesktop/portal/desktop");
const QString kFileChooser = QStringLiteral("org.freedesktop.portal.FileChooser");

// A pick's answer handler that counts the answers and keeps the last.
auto keepingAnswers(int& answers, std::optional<FolderPickerResult>& chosen)
{
    return [&answers, &chosen](FolderPickerResult result) {
        ++answers;
        chosen = std::move(result);
    };
}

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
// that object's Response signal. It answers its calls itself, so that its `version` goes out as
// whatever type a test gives it, as a portal's own property would.
class FakeFileChooser : public QDBusVirtualObject {
public:
    struct Question {
        QString parentWindow;
        QString title;
        QVariantMap options;
        QString request;
    };

    explicit FakeFileChooser(QDBusConnection bus) : m_bus(std::move(bus)) {}

    // The chooser's interface version, a `u`: 3 is xdg-desktop-portal 1.16's (Debian 12), which
    // drops current_folder; 4 takes it. Another type goes out as it is; none: no such property.
    QVariant chooserVersion = uint(4);
    // OpenFile makes its request at once but answers the call only when replyLate() is called,
    // as a portal started by the bus on a busy machine.
    bool answerLate = false;
    QList<Question> questions;
    QStringList closed;

    // At the portal's path and name on the bus.
    bool publish() { return m_bus.registerVirtualObject(kPortalPath, this) && m_bus.registerService(kPortalService); }

    void replyLate()
    {
        m_bus.send(m_lateCall.createReply(QVariant::fromValue(QDBusObjectPath(questions.constLast().request))));
    }

    // Sends the answer to the last question, from the portal or from `other` on the same bus.
    void respond(uint response, const QVariantMap& results, std::optional<QDBusConnection> other = std::nullopt)
    {
        QDBusMessage signal = QDBusMessage::createSignal(questions.constLast().request, QStringLiteral("org.freedesktop.portal.Request"),
                                                         QStringLiteral("Response"));
        signal << response << results;
        (other ? *other : m_bus).send(signal);
    }

    QString introspect(const QString&) const override { return {}; }

    bool handleMessage(const QDBusMessage& message, const QDBusConnection&) override
    {
        const QList<QVariant> arguments = message.arguments();
        if (message.interface() == QLatin1String("org.freedesktop.DBus.Properties") && message.member() == QLatin1String("Get")
            && message.signature() == QLatin1String("ss")) {
            if (arguments.at(0).toString() == kFileChooser && arguments.at(1).toString() == QLatin1String("version")
                && chooserVersion.isValid())
                m_bus.send(message.createReply(QVariant::fromValue(QDBusVariant(chooserVersion))));
            else
                m_bus.send(message.createErrorReply(QDBusError::InvalidArgs, QStringLiteral("No such property")));
            return true;
        }
        if (message.interface() == kFileChooser && message.member() == QLatin1String("OpenFile")
            && message.signature() == QLatin1String("ssa{sv}")) {
            openFile(message, arguments.at(0).toString(), arguments.at(1).toString(), qdbus_cast<QVariantMap>(arguments.at(2)));
            return true;
        }
        return false;
    }

private:
    void openFile(const QDBusMessage& message, const QString& parentWindow, const QString& title, const QVariantMap& options)
    {
        QString sender = message.service().mid(1);
        sender.replace(QLatin1Char('.'), QLatin1Char('_'));
        const QString path = QStringLiteral("/org/freedesktop/portal/desktop/request/%1/%2")
                                 .arg(sender, options.value(QStringLiteral("handle_token")).toString());
        m_bus.registerObject(path, new FakeRequest(closed, path, this), QDBusConnection::ExportAllSlots);
        questions.append({parentWindow, title, options, path});
        if (answerLate)
            m_lateCall = message;
        else
            m_bus.send(message.createReply(QVariant::fromValue(QDBusObjectPath(path))));
    }

    QDBusConnection m_bus;
    QDBusMessage m_lateCall;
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
        ASSERT_TRUE(m_portal->publish());
        m_client = std::make_unique<Connection>(m_bus.address(), QStringLiteral("file-chooser-client"));
    }

    PrivateBus m_bus;
    std::unique_ptr<Connection> m_server;
    std::unique_ptr<FakeFileChooser> m_portal;
    std::unique_ptr<Connection> m_client;
};

// A Codex folder inside a folder whose name holds the byte 0xFF, which is not UTF-8, and beside it
// a Codex folder inside the folder that name turns into when the byte is read as U+FFFD.
class NotUtf8Codex {
public:
    explicit NotUtf8Codex(const FolderHome& home)
        : m_parent(QFile::encodeName(home.home()) + "/logs\xff"), decoy(home.makeCodex(QStringLiteral("logs\uFFFD/.codex")))
    {
        for (const QByteArray& folder : {m_parent, m_parent + "/.codex", m_parent + "/.codex/sessions"})
            made &= ::mkdir(folder.constData(), 0700) == 0;
    }
    // Removed by its bytes: the temporary home's removal goes by names Qt decodes, and misses it.
    ~NotUtf8Codex()
    {
        ::rmdir((m_parent + "/.codex/sessions").constData());
        ::rmdir((m_parent + "/.codex").constData());
        ::rmdir(m_parent.constData());
    }
    // The chosen Codex folder as the portal names it.
    QString uri() const { return QStringLiteral("file://") + QString::fromLatin1((m_parent + "/.codex").toPercentEncoding("/")); }

private:
    QByteArray m_parent;

public:
    bool made = true;
    const QString decoy;
};

FolderPickerRequest codexRequest(const QString& start)
{
    return {QStringLiteral("连接 Codex"), QStringLiteral("已为你定位到 ~/.codex。确认无误后点“连接这个目录”。"),
            QStringLiteral("连接这个目录"), start};
}

} // namespace

// The desktop's own chooser is asked for one folder, opened in the agent's folder, with the
// confirm label and a title a header bar holds; its answer is the choice, and the program draws
// no dialog.
TEST_F(FolderPickerPortal, TheDesktopsChooserIsAskedAndItsAnswerIsTheChoice)
{
    FolderHome home;
    const QString codex = home.makeCodex();
    const QString spaced = home.mkdir(QStringLiteral("工作 logs/.codex"));
    const QString marked = home.mkdir(QStringLiteral("100% #1?/.codex"));
    // A folder whose name is not UTF-8, beside the Codex folder its name turns into: the one chosen
    // is not the other.
    const NotUtf8Codex notUtf8(home);
    ASSERT_TRUE(notUtf8.made);
    const struct {
        const char* what;
        uint response;
        QVariantMap results;
        FolderPickerResult result;
    } cases[] = {
        {"chosen", 0, {{QStringLiteral("uris"), QStringList{QUrl::fromLocalFile(codex).toString(QUrl::FullyEncoded)}}},
         FolderPickerResult::chosen(codex)},
        {"chosen, a name with spaces and Chinese", 0,
         {{QStringLiteral("uris"), QStringList{QUrl::fromLocalFile(spaced).toString(QUrl::FullyEncoded)}}},
         FolderPickerResult::chosen(spaced)},
        {"chosen, a name with a percent sign, a hash and a question mark", 0,
         {{QStringLiteral("uris"), QStringList{QUrl::fromLocalFile(marked).toString(QUrl::FullyEncoded)}}},
         FolderPickerResult::chosen(marked)},
        {"chosen, a name that is not UTF-8", 0, {{QStringLiteral("uris"), QStringList{notUtf8.uri()}}},
         FolderPickerResult::unreadableName()},
        {"cancelled", 1, {}, FolderPickerResult::cancelled()},
        {"ended otherwise", 2, {}, FolderPickerResult::cancelled()},
        {"confirmed without a folder", 0, {}, FolderPickerResult::cancelled()},
        {"not a local folder", 0, {{QStringLiteral("uris"), QStringList{QStringLiteral("sftp://host/home/u/.codex")}}},
         FolderPickerResult::cancelled()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        FileDialogFolderPicker picker(m_client->bus());
        const FolderPickerRequest request = codexRequest(codex);
        const qsizetype asked = m_portal->questions.size();
        int answers = 0;
        std::optional<FolderPickerResult> chosen;
        picker.pick(request, keepingAnswers(answers, chosen));
        EXPECT_EQ(answers, 0);
        ASSERT_TRUE(waitFor([&] { return m_portal->questions.size() == asked + 1; }));

        const FakeFileChooser::Question& question = m_portal->questions.constLast();
        EXPECT_EQ(question.title, request.title);
        EXPECT_EQ(question.options.value(QStringLiteral("accept_label")).toString(), request.prompt);
        EXPECT_EQ(question.options.value(QStringLiteral("directory")), QVariant(true));
        EXPECT_EQ(question.options.value(QStringLiteral("multiple")), QVariant(false));
        EXPECT_EQ(question.options.value(QStringLiteral("modal")), QVariant(false));
        EXPECT_EQ(question.options.value(QStringLiteral("current_folder")).toByteArray(), QFile::encodeName(codex) + '\0');
        EXPECT_TRUE(openDialogs().isEmpty()) << "the desktop's chooser, not the program's own";

        m_portal->respond(c.response, c.results);
        ASSERT_TRUE(waitFor([&] { return answers > 0; }));
        EXPECT_EQ(chosen, c.result);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        EXPECT_EQ(answers, 1);
    }
    EXPECT_TRUE(m_portal->closed.isEmpty()) << "a chooser that ended is not closed again";
}

// A folder whose name is not UTF-8 can be chosen in the desktop's chooser, but this program holds
// names as text and cannot read it: connecting it fails with that reason, in the interface's
// language, and the Codex folder its name turns into is not connected in its stead.
TEST_F(FolderPickerPortal, AFolderWhoseNameIsNotUtf8IsRefusedWithTheReason)
{
    const struct {
        const char* language;
        QString text;
    } cases[] = {
        {"zh-Hans", QStringLiteral("Morrowdial 无法读取这个文件夹的名称（不是 UTF-8 编码）。请给它改个名字，或选择其他文件夹。")},
        {"en", QStringLiteral("Morrowdial cannot read this folder's name (it is not UTF-8). Rename the folder, or choose another one.")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.language);
        FolderHome home(QString::fromLatin1(c.language));
        if (QByteArrayView(c.language) == "en" && L10n::string(QStringLiteral("刚刚")) == QStringLiteral("刚刚"))
            GTEST_SKIP() << "the English table is not in effect";
        const NotUtf8Codex chosen(home);
        ASSERT_TRUE(chosen.made);
        AgentLogAccessManager manager(nullptr, home.home());
        manager.setFolderPicker(std::make_shared<FileDialogFolderPicker>(m_client->bus()));
        AgentAuthorizationCoordinator coordinator(manager);
        const qsizetype asked = m_portal->questions.size();
        std::optional<bool> connected;
        coordinator.connect(AgentLogProvider::codex, [&](bool ok) { connected = ok; });
        ASSERT_TRUE(waitFor([&] { return m_portal->questions.size() == asked + 1; }));

        m_portal->respond(0, {{QStringLiteral("uris"), QStringList{chosen.uri()}}});
        ASSERT_TRUE(waitFor([&] { return connected.has_value(); }));
        EXPECT_EQ(connected, false);
        ASSERT_TRUE(coordinator.feedback().has_value());
        EXPECT_EQ(coordinator.feedback()->kind, AgentAuthorizationFeedbackKind::error);
        EXPECT_EQ(coordinator.feedback()->message(), c.text);
        EXPECT_FALSE(manager.location(AgentLogProvider::codex).has_value()) << "the decoy " << chosen.decoy.toStdString();
        EXPECT_FALSE(FolderHome::storedGrant(AgentLogProvider::codex).has_value());
        EXPECT_TRUE(openDialogs().isEmpty()) << "the program's own dialog does not open instead";
    }
}

// The asker gives up (a tour ended) while the desktop's chooser is open: it is closed, and the
// answer is nothing chosen, once.
TEST_F(FolderPickerPortal, ClosingThePickerClosesTheDesktopsChooser)
{
    FolderHome home;
    FileDialogFolderPicker picker(m_client->bus());
    int answers = 0;
    std::optional<FolderPickerResult> chosen;
    const FolderPicker::Cancel cancel = picker.pick(codexRequest(home.makeCodex()), keepingAnswers(answers, chosen));
    ASSERT_TRUE(waitFor([&] { return m_portal->questions.size() == 1; }));

    cancel();
    EXPECT_EQ(answers, 1);
    EXPECT_EQ(chosen, FolderPickerResult::cancelled());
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
    std::optional<FolderPickerResult> chosen;
    picker.pick(codexRequest(codex), keepingAnswers(answers, chosen));
    ASSERT_TRUE(waitFor([&] { return m_portal->questions.size() == 1; }));

    m_portal->respond(0, {{QStringLiteral("uris"), QStringList{QUrl::fromLocalFile(home.home()).toString()}}}, stranger.bus());
    ASSERT_TRUE(roundTrip(m_client->bus(), stranger.bus()));
    EXPECT_EQ(answers, 0);

    m_portal->respond(0, {{QStringLiteral("uris"), QStringList{QUrl::fromLocalFile(codex).toString()}}});
    ASSERT_TRUE(waitFor([&] { return answers > 0; }));
    EXPECT_EQ(chosen, FolderPickerResult::chosen(codex));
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
        std::optional<FolderPickerResult> chosen;
        picker.pick(codexRequest(codex), keepingAnswers(answers, chosen));
        ASSERT_TRUE(waitFor([] { return openDialog() != nullptr; }));
        QFileDialog* dialog = openDialog();
        auto* field = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
        ASSERT_NE(field, nullptr);
        EXPECT_EQ(field->text(), codex);
        EXPECT_EQ(answers, 0);
        QMetaObject::invokeMethod(dialog, "accept");
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        EXPECT_EQ(answers, 1);
        EXPECT_EQ(chosen, FolderPickerResult::chosen(codex));
        if (otherPortal)
            server.bus().unregisterService(kPortalService);
    }
}

namespace {

// The tour's connection flow as the program wires it: the dashboard asks the coordinator, whose
// folder picker asks the portal on the test's bus.
struct TourFlow {
    TourFlow(QDBusConnection& portalBus, const QString& home, int replyBoundMs) : manager(nullptr, home)
    {
        // The tour itself is not under test: it does not start over the flow.
        UserDefaults::standard().setInteger(SettingsKeys::onboardingVersion, SettingsKeys::currentOnboardingVersion);
        manager.setFolderPicker(std::make_shared<FileDialogFolderPicker>(portalBus, replyBoundMs));
        DashboardServices services;
        services.cancelConnection = [this] { coordinator.cancel(); };
        window = std::make_unique<DashboardWindow>(std::move(services));
        window->show();
        coordinator.setAskingWindow(window->windowHandle());
    }
    ~TourFlow()
    {
        for (QFileDialog* dialog : openDialogs())
            delete dialog;
    }

    AgentLogAccessManager manager;
    AgentAuthorizationCoordinator coordinator{manager};
    std::unique_ptr<DashboardWindow> window;
};

} // namespace

// Which chooser opens for the tour's "connect Codex", by what the session's portal is and does:
// the desktop's only where it opens in the agent's folder, and every question the program stops
// waiting for is closed at the portal, once. The chooser's version is a `u`: one of another type
// is unknown, however it reads as a number.
TEST(FolderPickerPortalTable, TheDesktopsChooserOnlyWhereItOpensInTheAgentsFolderAndNoneOutlivesItsAsker)
{
    enum class Portal { none, chooser };
    enum class Then { answer, waitPastTheBound, closeTheWindow };
    const struct {
        const char* what;
        Portal portal;
        QVariant version;
        Then then;
        bool ownDialog;
        bool asked;
        int closes;
    } rows[] = {
        {"version u 3 (Debian 12), which drops the start folder", Portal::chooser, uint(3), Then::answer, true, false, 0},
        {"version u 4, which honours it", Portal::chooser, uint(4), Then::answer, false, true, 0},
        {"version s \"4\"", Portal::chooser, QStringLiteral("4"), Then::answer, true, false, 0},
        {"version i -1, which reads as 4294967295 unsigned", Portal::chooser, -1, Then::answer, true, false, 0},
        {"version i 4", Portal::chooser, 4, Then::answer, true, false, 0},
        {"version d 4.7", Portal::chooser, 4.7, Then::answer, true, false, 0},
        {"no version", Portal::chooser, QVariant(), Then::answer, true, false, 0},
        {"no portal", Portal::none, uint(0), Then::answer, true, false, 0},
        {"the portal answers after the bound", Portal::chooser, uint(4), Then::waitPastTheBound, true, true, 1},
        {"the dashboard is closed while the chooser is open", Portal::chooser, uint(4), Then::closeTheWindow, false, true, 1},
    };
    // Long enough for a private bus on a busy machine to answer; only the late row waits it out.
    constexpr int replyBoundMs = 5000;
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        FolderHome home;
        const QString codex = home.makeCodex();
        PrivateBus bus;
        ASSERT_FALSE(bus.address().isEmpty()) << "the test command provides dbus-daemon";
        Connection server(bus.address(), QStringLiteral("file-chooser-portal"));
        FakeFileChooser portal(server.bus());
        portal.chooserVersion = row.version;
        portal.answerLate = row.then == Then::waitPastTheBound;
        if (row.portal == Portal::chooser) {
            ASSERT_TRUE(portal.publish());
        }
        Connection client(bus.address(), QStringLiteral("file-chooser-client"));
        TourFlow flow(client.bus(), home.home(), replyBoundMs);
        std::optional<bool> connected;
        flow.coordinator.connect(AgentLogProvider::codex, [&](bool ok) { connected = ok; });

        if (row.asked) {
            ASSERT_TRUE(waitFor([&] { return portal.questions.size() == 1; }));
            const FakeFileChooser::Question& question = portal.questions.constFirst();
            EXPECT_EQ(question.options.value(QStringLiteral("current_folder")).toByteArray(), QFile::encodeName(codex) + '\0');
            EXPECT_EQ(question.title, QStringLiteral("连接 Codex")) << "the title claims no start folder, and fits a header bar";
        }
        switch (row.then) {
        case Then::answer:
            // Whichever chooser opened is answered, so that the wrong one fails its row alone.
            ASSERT_TRUE(waitFor([&] { return openDialog() != nullptr || !portal.questions.isEmpty(); }));
            if (openDialog()) {
                EXPECT_TRUE(row.ownDialog) << "the program's own dialog opened";
                EXPECT_EQ(QDir::cleanPath(openDialog()->directory().absolutePath()), codex);
                QMetaObject::invokeMethod(openDialog(), "accept");
            } else {
                EXPECT_FALSE(row.ownDialog) << "the desktop's chooser opened";
                portal.respond(0, {{QStringLiteral("uris"), QStringList{QUrl::fromLocalFile(codex).toString()}}});
            }
            ASSERT_TRUE(waitFor([&] { return connected.has_value(); }));
            EXPECT_EQ(connected, true);
            break;
        case Then::waitPastTheBound:
            // The program's own dialog opens, and the portal's, which would open beside it, is closed.
            ASSERT_TRUE(waitFor([] { return openDialog() != nullptr; }));
            EXPECT_TRUE(waitFor([&] { return portal.closed == QStringList{portal.questions.constFirst().request}; }))
                << portal.closed.join(QLatin1Char(' ')).toStdString();
            // The late reply and an answer of the closed chooser change nothing: the folder is
            // chosen in the dialog that is open.
            portal.replyLate();
            portal.respond(1, {});
            ASSERT_TRUE(roundTrip(client.bus(), server.bus()));
            EXPECT_FALSE(connected.has_value());
            QMetaObject::invokeMethod(openDialog(), "accept");
            ASSERT_TRUE(waitFor([&] { return connected.has_value(); }));
            EXPECT_EQ(connected, true);
            break;
        case Then::closeTheWindow:
            flow.window->close();
            EXPECT_TRUE(waitFor([&] { return portal.closed == QStringList{portal.questions.constFirst().request}; }))
                << portal.closed.join(QLatin1Char(' ')).toStdString();
            EXPECT_EQ(connected, false);
            EXPECT_FALSE(flow.coordinator.isConnecting());
            break;
        }
        ASSERT_TRUE(roundTrip(client.bus(), server.bus()));
        EXPECT_EQ(portal.questions.size(), row.asked ? 1 : 0);
        EXPECT_EQ(portal.closed.size(), row.closes) << portal.closed.join(QLatin1Char(' ')).toStdString();
        EXPECT_TRUE(openDialogs().isEmpty()) << "one dialog, and none left";
        if (row.portal == Portal::chooser)
            server.bus().unregisterService(kPortalService);
    }
}

namespace {

// The agents page of the dashboard or of the settings window in its window, over a store and a
// folder access manager whose picker asks the portal on the test's bus.
class AgentPageWindow {
public:
    enum class Kind { dashboard, settings };

    AgentPageWindow(Kind kind, QDBusConnection& portalBus, int replyBoundMs)
        : m_kind(kind), manager(nullptr, harness.home.home())
    {
        manager.setFolderPicker(std::make_shared<FileDialogFolderPicker>(portalBus, replyBoundMs));
        MonitorStore& store = harness.make();
        if (kind == Kind::dashboard) {
            // The tour is not under test: it does not start over the page.
            UserDefaults::standard().setInteger(SettingsKeys::onboardingVersion, SettingsKeys::currentOnboardingVersion);
            auto dashboard = std::make_unique<DashboardWindow>();
            AgentUsagePageContext context;
            context.accessManager = &manager;
            context.homeDirectory = harness.home.home();
            dashboard->setPageFactory(DashboardDestination::agents,
                                      [&store, context] { return new AgentUsagePage(store, context); });
            dashboard->state().setSelection(DashboardDestination::agents);
            window = std::move(dashboard);
        } else {
            UserDefaults::standard().setString(SettingsKeys::settingsPage, SettingsPages::rawValue(SettingsPage::agents));
            SettingsServices services;
            services.store = &store;
            services.agentAccess = &manager;
            window = std::make_unique<SettingsView>(std::move(services));
        }
        window->show();
    }
    ~AgentPageWindow()
    {
        window.reset();
        for (QFileDialog* dialog : openDialogs())
            delete dialog;
    }

    // Asks for Codex's folder from the page on screen.
    bool connectCodex()
    {
        QWidget* page = m_kind == Kind::dashboard ? static_cast<DashboardWindow*>(window.get())->currentPage()
                                                  : static_cast<SettingsView*>(window.get())->currentPage();
        if (auto* usage = qobject_cast<AgentUsagePage*>(page))
            usage->authorize(AgentLogProvider::codex, true);
        else if (auto* settings = qobject_cast<AgentSettingsPage*>(page))
            settings->authorize(AgentLogProvider::codex);
        else
            return false;
        return true;
    }

    // Another page in the same window, which stays open.
    void leaveThePage()
    {
        if (m_kind == Kind::dashboard)
            static_cast<DashboardWindow*>(window.get())->state().setSelection(DashboardDestination::overview);
        else
            UserDefaults::standard().setString(SettingsKeys::settingsPage, SettingsPages::rawValue(SettingsPage::general));
    }

private:
    Kind m_kind;

public:
    StoreHarness harness;
    AgentLogAccessManager manager;
    std::unique_ptr<QWidget> window;
};

} // namespace

// The question belongs to the window that asked it: when the user closes the dashboard or the
// settings window (or it goes), the chooser it opened closes, at the portal or on screen, and
// none opens later alone. Another page in a window that stays open lets the question go on.
TEST(FolderPickerPortalTable, TheChooserOfAnAgentsPageGoesWithItsWindow)
{
    using Kind = AgentPageWindow::Kind;
    enum class Chooser { portal, slowPortal, ownDialog };
    enum class Then { closeTheWindow, hideTheWindow, destroyTheWindow, leaveThePage };
    const struct {
        const char* what;
        Kind window;
        Chooser chooser;
        Then then;
    } rows[] = {
        {"the dashboard closed, the desktop's chooser open", Kind::dashboard, Chooser::portal, Then::closeTheWindow},
        {"the dashboard closed, the program's own dialog open", Kind::dashboard, Chooser::ownDialog, Then::closeTheWindow},
        {"the dashboard destroyed, the desktop's chooser open", Kind::dashboard, Chooser::portal, Then::destroyTheWindow},
        {"the dashboard closed before the portal answered", Kind::dashboard, Chooser::slowPortal, Then::closeTheWindow},
        {"the settings closed, the desktop's chooser open", Kind::settings, Chooser::portal, Then::closeTheWindow},
        {"the settings hidden, the program's own dialog open", Kind::settings, Chooser::ownDialog, Then::hideTheWindow},
        {"the settings destroyed, the program's own dialog open", Kind::settings, Chooser::ownDialog, Then::destroyTheWindow},
        {"the settings closed before the portal answered", Kind::settings, Chooser::slowPortal, Then::closeTheWindow},
        {"another page of the dashboard, the desktop's chooser open", Kind::dashboard, Chooser::portal, Then::leaveThePage},
        {"another page of the settings, the program's own dialog open", Kind::settings, Chooser::ownDialog, Then::leaveThePage},
    };
    // Long enough for a private bus on a busy machine to answer; only the slow portal's rows wait it out.
    constexpr int replyBoundMs = 5000;
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        PrivateBus bus;
        ASSERT_FALSE(bus.address().isEmpty()) << "the test command provides dbus-daemon";
        Connection server(bus.address(), QStringLiteral("file-chooser-portal"));
        FakeFileChooser portal(server.bus());
        portal.answerLate = row.chooser == Chooser::slowPortal;
        if (row.chooser != Chooser::ownDialog) {
            ASSERT_TRUE(portal.publish());
        }
        Connection client(bus.address(), QStringLiteral("file-chooser-client"));
        AgentPageWindow asker(row.window, client.bus(), replyBoundMs);
        const QString codex = asker.harness.home.home() + QStringLiteral("/.codex");
        ASSERT_TRUE(QDir().mkpath(codex + QStringLiteral("/sessions")));
        ASSERT_TRUE(waitFor([&] { return asker.connectCodex(); }));
        if (row.chooser == Chooser::ownDialog)
            ASSERT_TRUE(waitFor([] { return openDialog() != nullptr; }));
        else
            ASSERT_TRUE(waitFor([&] { return portal.questions.size() == 1; }));

        switch (row.then) {
        case Then::closeTheWindow: asker.window->close(); break;
        case Then::hideTheWindow: asker.window->hide(); break;
        case Then::destroyTheWindow: asker.window.reset(); break;
        case Then::leaveThePage: asker.leaveThePage(); break;
        }

        if (row.then == Then::leaveThePage) {
            // The question goes on, and its answer connects the folder.
            ASSERT_TRUE(roundTrip(client.bus(), server.bus()));
            EXPECT_TRUE(portal.closed.isEmpty()) << portal.closed.join(QLatin1Char(' ')).toStdString();
            if (row.chooser == Chooser::ownDialog) {
                ASSERT_NE(openDialog(), nullptr);
                QMetaObject::invokeMethod(openDialog(), "accept");
            } else {
                portal.respond(0, {{QStringLiteral("uris"), QStringList{QUrl::fromLocalFile(codex).toString()}}});
            }
            EXPECT_TRUE(waitFor([&] { return asker.manager.location(AgentLogProvider::codex).has_value(); }));
            continue;
        }
        if (row.chooser == Chooser::ownDialog) {
            EXPECT_TRUE(waitFor([] { return openDialogs().isEmpty(); })) << "the program's own dialog closes";
        } else {
            // The slow portal's request is closed once its call has given up: a dialog it puts up
            // that late would stand alone.
            EXPECT_TRUE(waitFor([&] { return portal.closed == QStringList{portal.questions.constFirst().request}; },
                                std::chrono::milliseconds(replyBoundMs) + std::chrono::seconds(30)))
                << portal.closed.join(QLatin1Char(' ')).toStdString();
            // A choice the desktop's chooser sends on its way out connects nothing.
            portal.respond(0, {{QStringLiteral("uris"), QStringList{QUrl::fromLocalFile(codex).toString()}}});
        }
        ASSERT_TRUE(roundTrip(client.bus(), server.bus()));
        QCoreApplication::processEvents();
        EXPECT_TRUE(openDialogs().isEmpty()) << "no dialog opens after its window has gone";
        EXPECT_EQ(portal.closed.size(), row.chooser == Chooser::ownDialog ? 0 : 1);
        EXPECT_FALSE(asker.manager.location(AgentLogProvider::codex).has_value());
        if (row.chooser != Chooser::ownDialog)
            server.bus().unregisterService(kPortalService);
    }
}

namespace {

// A program of the host started for the test with the test's bus as its session bus and as its
// system bus: nothing it does reaches the host's buses.
class HostProgram {
public:
    HostProgram(const QString& program, const QStringList& arguments, const QString& busAddress, const QString& log)
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), busAddress);
        env.insert(QStringLiteral("DBUS_SYSTEM_BUS_ADDRESS"), busAddress);
        env.insert(QStringLiteral("XDG_CURRENT_DESKTOP"), QStringLiteral("GNOME"));
        env.insert(QStringLiteral("NO_AT_BRIDGE"), QStringLiteral("1"));
        env.insert(QStringLiteral("GSETTINGS_BACKEND"), QStringLiteral("memory"));
        m_process.setProcessEnvironment(env);
        m_process.setStandardOutputFile(QProcess::nullDevice());
        m_process.setStandardErrorFile(log);
        m_process.start(program, arguments);
    }
    ~HostProgram() { stopProcess(m_process, 5000); }

private:
    QProcess m_process;
};

bool hasOwner(QDBusConnection& bus, const QString& name)
{
    return bus.interface()->isServiceRegistered(name).value();
}

} // namespace

// Debian 12's own portal, xdg-desktop-portal 1.16 with its GTK back end, on a bus of the test's
// own: its chooser is of version 3 and would open away from the agent's folder, so the program's
// own dialog opens, and the portal is never asked to show a chooser.
TEST(FolderPickerDesktopPortal, Debian12sPortalIgnoresTheStartFolderSoTheProgramsOwnDialogOpens)
{
    const QString portalProgram = QStringLiteral("/usr/libexec/xdg-desktop-portal");
    const QString gtkProgram = QStringLiteral("/usr/libexec/xdg-desktop-portal-gtk");
    if (!QFileInfo(portalProgram).isExecutable() || !QFileInfo(gtkProgram).isExecutable())
        GTEST_SKIP() << "xdg-desktop-portal and xdg-desktop-portal-gtk are not installed";
    if (qEnvironmentVariableIsEmpty("DISPLAY"))
        GTEST_SKIP() << "the GTK back end needs an X server (the test command starts Xvfb)";
    PrivateBus bus;
    ASSERT_FALSE(bus.address().isEmpty()) << "the test command provides dbus-daemon";
    QTemporaryDir logs;
    ASSERT_TRUE(logs.isValid());
    Connection client(bus.address(), QStringLiteral("desktop-portal-client"));
    // The back end first: the portal offers a chooser only when it finds one, and the test's bus
    // starts no service.
    HostProgram gtk(gtkProgram, {}, bus.address(), logs.filePath(QStringLiteral("gtk.log")));
    ASSERT_TRUE(waitFor([&] { return hasOwner(client.bus(), QStringLiteral("org.freedesktop.impl.portal.desktop.gtk")); },
                        std::chrono::seconds(60)));
    const QString portalLog = logs.filePath(QStringLiteral("portal.log"));
    HostProgram portal(portalProgram, {QStringLiteral("--verbose")}, bus.address(), portalLog);
    ASSERT_TRUE(waitFor([&] { return hasOwner(client.bus(), kPortalService); }, std::chrono::seconds(60)));

    const QDBusMessage get = client.bus().call(
        QDBusMessage::createMethodCall(kPortalService, kPortalPath, QStringLiteral("org.freedesktop.DBus.Properties"),
                                       QStringLiteral("Get"))
        << QStringLiteral("org.freedesktop.portal.FileChooser") << QStringLiteral("version"));
    ASSERT_EQ(get.type(), QDBusMessage::ReplyMessage) << get.errorMessage().toStdString();
    const uint version = get.arguments().constFirst().value<QDBusVariant>().variant().toUInt();
    if (version >= PortalFolderChooser::startFolderVersion)
        GTEST_SKIP() << "this portal's chooser (version " << version << ") honours the start folder";

    FolderHome home;
    const QString codex = home.makeCodex();
    FileDialogFolderPicker picker(client.bus());
    int answers = 0;
    std::optional<FolderPickerResult> chosen;
    picker.pick(codexRequest(codex), keepingAnswers(answers, chosen));
    ASSERT_TRUE(waitFor([] { return openDialog() != nullptr; }));
    EXPECT_EQ(QDir::cleanPath(openDialog()->directory().absolutePath()), codex);
    QMetaObject::invokeMethod(openDialog(), "accept");
    EXPECT_EQ(answers, 1);
    EXPECT_EQ(chosen, FolderPickerResult::chosen(codex));
    QFile log(portalLog);
    ASSERT_TRUE(log.open(QIODevice::ReadOnly));
    EXPECT_FALSE(log.readAll().contains("Handling OpenFile")) << "the portal's chooser was asked for";
}

#include "FolderPickerPortal_test.moc"
