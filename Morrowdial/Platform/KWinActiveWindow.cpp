#include "Platform/KWinActiveWindow.h"

#include "Platform/WindowApplication.h"

#include <QCoreApplication>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QTemporaryFile>
#include <QTimer>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <limits>
#include <sys/stat.h>
#include <unistd.h>

namespace {

const QString kKWinService = QStringLiteral("org.kde.KWin");
const QString kScriptingPath = QStringLiteral("/Scripting");
const QString kScriptingInterface = QStringLiteral("org.kde.kwin.Scripting");

std::atomic<int> g_instances{0};

// How often loading waits for KWin to let go of a script of the same name, and how long between:
// KWin deletes an unloaded script on a later turn of its event loop.
constexpr int kLoadTries = 30;
constexpr std::chrono::milliseconds kRetryInterval{100};

// The script files: QTemporaryFile puts six letters or digits between these.
const QString kScriptPrefix = QStringLiteral("morrowdial-kwin-");
const QString kScriptSuffix = QStringLiteral(".js");

} // namespace

// A run ended between writing its script and KWin's answer (a kill, a crash) leaves the file for
// good.
void KWinActiveWindow::removeLeftoverScripts(const QString& folder)
{
    const std::optional<double> started = processStartTime(::getpid());
    if (!started)
        return;
    const QDir dir(folder);
    // The name filter alone would match any letter case: "MORROWDIAL-KWIN-abc125.JS" is not ours.
    const QStringList names = dir.entryList({kScriptPrefix + QLatin1Char('*') + kScriptSuffix},
                                            QDir::Files | QDir::System | QDir::CaseSensitive);
    for (const QString& name : names) {
        if (!name.startsWith(kScriptPrefix, Qt::CaseSensitive) || !name.endsWith(kScriptSuffix, Qt::CaseSensitive))
            continue;
        const QStringView random = QStringView(name).mid(kScriptPrefix.size(), name.size() - kScriptPrefix.size() - kScriptSuffix.size());
        if (random.size() != 6 || !std::all_of(random.begin(), random.end(), [](QChar c) {
                return c.unicode() < 128 && c.isLetterOrNumber();
            }))
            continue;
        const QByteArray path = QFile::encodeName(dir.filePath(name));
        struct stat st{};
        if (::lstat(path.constData(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != ::getuid())
            continue;
        const double modified = static_cast<double>(st.st_mtim.tv_sec) + static_cast<double>(st.st_mtim.tv_nsec) / 1e9;
        if (modified < *started)
            ::unlink(path.constData());
    }
}

namespace {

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

// Sends `message` and calls `handle` with the reply on `context`'s thread, unless `context` is
// gone by then.
template<typename Reply, typename Handle>
void whenAnswered(QDBusConnection& bus, const QDBusMessage& message, QObject* context, Handle handle)
{
    auto* watcher = new QDBusPendingCallWatcher(bus.asyncCall(message), context);
    QObject::connect(watcher, &QDBusPendingCallWatcher::finished, context, [handle](QDBusPendingCallWatcher* call) {
        call->deleteLater();
        handle(Reply(*call));
    });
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
    if (!m_bus.isConnected()) {
        // Without a session bus no KWin can be asked.
        m_status = Status::NotOffered;
        return;
    }
    if (text.isEmpty() || !m_bus.registerObject(m_path, this, QDBusConnection::ExportScriptableSlots)) {
        m_status = Status::Failed;
        return;
    }
    // Any compositor without a window list of its own lands here, GNOME's too: ask whether KWin is
    // on the bus before writing a script for it.
    QDBusMessage hasOwner = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.DBus"), QStringLiteral("/org/freedesktop/DBus"),
        QStringLiteral("org.freedesktop.DBus"), QStringLiteral("NameHasOwner"));
    hasOwner << kKWinService;
    whenAnswered<QDBusPendingReply<bool>>(
        m_bus, hasOwner, this,
        [this, text, folder = scriptFolder.isEmpty() ? QDir::tempPath() : scriptFolder](const QDBusPendingReply<bool>& reply) {
            if (reply.isError() || !reply.value()) {
                fail(Status::NotOffered);
                return;
            }
            load(text, folder);
        });
}

void KWinActiveWindow::load(const QByteArray& text, const QString& folder)
{
    removeLeftoverScripts(folder);
    m_scriptFile = std::make_unique<QTemporaryFile>(folder + QLatin1Char('/') + kScriptPrefix + QStringLiteral("XXXXXX")
                                                    + kScriptSuffix);
    // KWin reads the file itself when it runs the script; it holds no secret.
    if (!m_scriptFile->open() || m_scriptFile->write(text) != text.size() || !m_scriptFile->flush()
        || !m_scriptFile->setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadGroup
                                         | QFileDevice::ReadOther)) {
        fail(Status::Failed);
        return;
    }

    // Unloaded while the event loop and the bus still run; at static destruction the bus may be
    // gone. A script left behind by a crash is replaced at the next start (below).
    if (QCoreApplication* app = QCoreApplication::instance())
        connect(app, &QCoreApplication::aboutToQuit, this, &KWinActiveWindow::unload);

    m_triesLeft = kLoadTries;
    unloadLeftover();
}

void KWinActiveWindow::unloadLeftover()
{
    // A script of this name left by a run that ended without unloading it makes loadScript fail.
    // KWin answers unloadScript before it has deleted the script, so loading waits until KWin
    // says the name is free.
    QDBusMessage message = kwinCall(kScriptingPath, kScriptingInterface, QStringLiteral("unloadScript"));
    message << m_pluginName;
    whenAnswered<QDBusPendingReply<>>(m_bus, message, this, [this](const QDBusPendingReply<>& reply) {
        if (reply.isError())
            fail(Status::Failed);
        else
            waitUntilUnloaded();
    });
}

void KWinActiveWindow::waitUntilUnloaded()
{
    QDBusMessage message = kwinCall(kScriptingPath, kScriptingInterface, QStringLiteral("isScriptLoaded"));
    message << m_pluginName;
    whenAnswered<QDBusPendingReply<bool>>(m_bus, message, this, [this](const QDBusPendingReply<bool>& reply) {
        if (reply.isError()) {
            fail(Status::Failed);
        } else if (!reply.value()) {
            loadScript();
        } else if (retry()) {
            QTimer::singleShot(kRetryInterval, this, &KWinActiveWindow::waitUntilUnloaded);
        } else {
            fail(Status::Failed);
        }
    });
}

void KWinActiveWindow::loadScript()
{
    QDBusMessage message = kwinCall(kScriptingPath, kScriptingInterface, QStringLiteral("loadScript"));
    message << m_scriptFile->fileName() << m_pluginName;
    m_loadRequested = true;
    whenAnswered<QDBusPendingReply<int>>(m_bus, message, this, [this](const QDBusPendingReply<int>& reply) {
        if (reply.isError()) {
            fail(Status::Failed);
        } else if (reply.value() >= 0) {
            m_kwin = reply.reply().service();
            run(reply.value());
        } else if (retry()) {
            // -1: the name is taken again (another start of the program, or KWin still holds
            // the old script); unload it and wait once more.
            unloadLeftover();
        } else {
            fail(Status::Failed);
        }
    });
}

bool KWinActiveWindow::retry()
{
    if (m_triesLeft <= 0)
        return false;
    --m_triesLeft;
    return true;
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
    whenAnswered<QDBusPendingReply<>>(m_bus, message, this, [this](const QDBusPendingReply<>& reply) {
        if (reply.isError()) {
            unload();
            fail(Status::Failed);
            return;
        }
        // KWin has read the file to run the script; it is not needed again.
        m_scriptFile.reset();
        m_status = Status::Running;
        Q_EMIT statusChanged();
    });
}

void KWinActiveWindow::unload()
{
    m_scriptFile.reset();
    if (m_unloaded || !m_loadRequested)
        return;
    m_unloaded = true;
    QDBusMessage message = kwinCall(kScriptingPath, kScriptingInterface, QStringLiteral("unloadScript"));
    message << m_pluginName;
    // Handed to the bus's own thread, which sends it at once; the quit waits for the answer only
    // after the final save, within the deadline they share (waitForUnloadAnswer()).
    m_unloading = std::make_unique<QDBusPendingCallWatcher>(m_bus.asyncCall(message));
}

bool KWinActiveWindow::waitForUnloadAnswer(QDeadlineTimer deadline)
{
    if (!m_unloading)
        return true;
    // The event loop runs meanwhile: D-Bus calls to this program, a second signal to end it.
    QEventLoop loop;
    connect(m_unloading.get(), &QDBusPendingCallWatcher::finished, &loop, &QEventLoop::quit);
    QTimer timer;
    timer.setSingleShot(true);
    timer.setTimerType(Qt::PreciseTimer);
    bool timedOut = false;
    connect(&timer, &QTimer::timeout, &loop, [&] {
        timedOut = true;
        loop.quit();
    });
    while (!m_unloading->isFinished() && !deadline.hasExpired()) {
        timedOut = false;
        if (!deadline.isForever())
            timer.start(static_cast<int>(std::min<qint64>(deadline.remainingTime(), std::numeric_limits<int>::max())));
        loop.exec();
        // Ended by neither: the program was told to end once more, and waits no longer.
        if (!timedOut && !m_unloading->isFinished())
            break;
    }
    return m_unloading->isFinished();
}

void KWinActiveWindow::fail(Status status)
{
    // Nothing is left loaded: either loading failed, or the script was unloaded just before.
    m_unloaded = true;
    m_status = status;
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
