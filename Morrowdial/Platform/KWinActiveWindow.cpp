#include "Platform/KWinActiveWindow.h"

#include <QCoreApplication>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDir>
#include <QTemporaryFile>

#include <atomic>

namespace {

const QString kKWinService = QStringLiteral("org.kde.KWin");
const QString kScriptingPath = QStringLiteral("/Scripting");
const QString kScriptingInterface = QStringLiteral("org.kde.kwin.Scripting");

std::atomic<int> g_instances{0};

// Bus names and object paths consist of these; anything else is refused rather than escaped.
bool safeInScript(const QString& text)
{
    if (text.isEmpty())
        return false;
    for (const QChar c : text) {
        if (!(c.isLetterOrNumber() && c.unicode() < 128) && c != QLatin1Char(':') && c != QLatin1Char('.')
            && c != QLatin1Char('_') && c != QLatin1Char('-') && c != QLatin1Char('/'))
            return false;
    }
    return true;
}

QDBusMessage kwinCall(const QString& path, const QString& interface, const QString& method)
{
    QDBusMessage message = QDBusMessage::createMethodCall(kKWinService, path, interface, method);
    // KWin is the session's compositor or not there at all; never have the bus start one.
    message.setAutoStartService(false);
    return message;
}

} // namespace

QByteArray KWinActiveWindow::script(const QString& service, const QString& path)
{
    if (!safeInScript(service) || !safeInScript(path))
        return {};
    return QByteArrayLiteral(
               "// Morrowdial: reports the active window for screen time (never its caption).\n"
               "function report(window) {\n"
               "    callDBus(\"")
        + service.toLatin1() + QByteArrayLiteral("\", \"") + path.toLatin1()
        + QByteArrayLiteral(
               "\", \"com.qvr.Morrowdial.KWinActiveWindow\", \"activated\",\n"
               "             window ? String(window.desktopFileName || \"\") : \"\",\n"
               "             window ? String(window.resourceClass || \"\") : \"\",\n"
               "             window ? String(window.pid || 0) : \"0\");\n"
               "}\n"
               "workspace.clientActivated.connect(report);\n"
               "report(workspace.activeClient);\n");
}

KWinActiveWindow::KWinActiveWindow(const QDBusConnection& bus, const QString& pluginName, const QString& scriptFolder,
                                   QObject* parent)
    : QObject(parent)
    , m_bus(bus)
    , m_pluginName(pluginName)
    , m_path(QStringLiteral("/com/qvr/Morrowdial/KWinActiveWindow/%1").arg(g_instances++))
{
    const QByteArray text = script(m_bus.baseService(), m_path);
    if (!m_bus.isConnected() || text.isEmpty()
        || !m_bus.registerObject(m_path, this, QDBusConnection::ExportScriptableSlots)) {
        m_status = Status::Failed;
        return;
    }
    // Any compositor without a window list of its own lands here, GNOME's too: ask whether KWin is
    // on the bus before writing a script for it.
    QDBusMessage hasOwner = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.DBus"), QStringLiteral("/org/freedesktop/DBus"),
        QStringLiteral("org.freedesktop.DBus"), QStringLiteral("NameHasOwner"));
    hasOwner << kKWinService;
    auto* watcher = new QDBusPendingCallWatcher(m_bus.asyncCall(hasOwner), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this,
            [this, text, folder = scriptFolder.isEmpty() ? QDir::tempPath() : scriptFolder](QDBusPendingCallWatcher* call) {
                call->deleteLater();
                const QDBusPendingReply<bool> reply = *call;
                if (reply.isError() || !reply.value()) {
                    fail();
                    return;
                }
                load(text, folder);
            });
}

void KWinActiveWindow::load(const QByteArray& text, const QString& folder)
{
    m_scriptFile = std::make_unique<QTemporaryFile>(folder + QStringLiteral("/morrowdial-kwin-XXXXXX.js"));
    // KWin reads the file itself, possibly after run() has returned; it holds no secret.
    if (!m_scriptFile->open() || m_scriptFile->write(text) != text.size() || !m_scriptFile->flush()
        || !m_scriptFile->setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadGroup
                                         | QFileDevice::ReadOther)) {
        fail();
        return;
    }

    // A script of this name left by a run that ended without unloading it would make loadScript
    // fail; messages on one connection arrive in order, so this goes first.
    QDBusMessage unloadOld = kwinCall(kScriptingPath, kScriptingInterface, QStringLiteral("unloadScript"));
    unloadOld << m_pluginName;
    m_bus.send(unloadOld);

    // Unloaded while the event loop and the bus still run; at static destruction the bus may be
    // gone. A script left behind by a crash is replaced at the next start (above).
    if (QCoreApplication* app = QCoreApplication::instance())
        connect(app, &QCoreApplication::aboutToQuit, this, &KWinActiveWindow::unload);

    QDBusMessage loadScript = kwinCall(kScriptingPath, kScriptingInterface, QStringLiteral("loadScript"));
    loadScript << m_scriptFile->fileName() << m_pluginName;
    auto* watcher = new QDBusPendingCallWatcher(m_bus.asyncCall(loadScript), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher* call) {
        call->deleteLater();
        const QDBusPendingReply<int> reply = *call;
        if (reply.isError() || reply.value() < 0) {
            fail();
            return;
        }
        m_kwin = reply.reply().service();
        run(reply.value());
    });
}

KWinActiveWindow::~KWinActiveWindow()
{
    unload();
    m_bus.unregisterObject(m_path);
}

void KWinActiveWindow::run(int scriptId)
{
    QDBusMessage message = kwinCall(QStringLiteral("/%1").arg(scriptId), QStringLiteral("org.kde.kwin.Script"),
                                    QStringLiteral("run"));
    auto* watcher = new QDBusPendingCallWatcher(m_bus.asyncCall(message), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher* call) {
        call->deleteLater();
        if (QDBusPendingReply<>(*call).isError()) {
            unload();
            fail();
            return;
        }
        m_status = Status::Running;
        Q_EMIT statusChanged();
    });
}

void KWinActiveWindow::unload()
{
    if (m_unloaded || !m_scriptFile)
        return;
    m_unloaded = true;
    QDBusMessage message = kwinCall(kScriptingPath, kScriptingInterface, QStringLiteral("unloadScript"));
    message << m_pluginName;
    m_bus.send(message);
}

void KWinActiveWindow::fail()
{
    // Nothing is left loaded: either loading failed, or the script was unloaded just before.
    m_unloaded = true;
    m_status = Status::Failed;
    m_active.reset();
    m_scriptFile.reset();
    Q_EMIT statusChanged();
}

void KWinActiveWindow::activated(const QString& desktopFileName, const QString& resourceClass, const QString& pid)
{
    if (!calledFromDBus() || m_kwin.isEmpty() || message().service() != m_kwin || m_status == Status::Failed)
        return;
    std::optional<KWinWindow> window;
    bool ok = false;
    const qint64 number = pid.toLongLong(&ok);
    const qint64 process = ok && number > 0 ? number : 0;
    if (!desktopFileName.isEmpty() || !resourceClass.isEmpty() || process > 0)
        window = KWinWindow{desktopFileName, resourceClass, process};
    if (window == m_active)
        return;
    m_active = window;
    Q_EMIT activeWindowChanged();
}
