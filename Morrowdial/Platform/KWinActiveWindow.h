#pragma once

#include <QDBusConnection>
#include <QDBusContext>
#include <QDeadlineTimer>
#include <QObject>
#include <QString>

#include <memory>
#include <optional>

class QDBusPendingCallWatcher;
class QTemporaryFile;

// The active window as KWin's script reported it.
struct KWinWindow {
    QString desktopFileName;
    QString resourceClass;
    qint64 pid = 0;

    friend bool operator==(const KWinWindow&, const KWinWindow&) = default;
};

// KWin does not offer its window list to ordinary Wayland clients, so a small KWin script, loaded
// over D-Bus (org.kde.KWin /Scripting), reports every activation to this object through
// callDBus: the window's desktop file name, resource class and process, never its caption. The
// script's file is removed once KWin has run it (KWin reads it then, not when it is loaded), and
// the script is unloaded again at quit or when this object goes. Script files left by a run that
// ended before KWin had read them are removed when the next run writes its own.
//
// No call here waits on the calling thread: every answer comes back through the event loop.
class KWinActiveWindow final : public QObject, protected QDBusContext {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "com.qvr.Morrowdial.KWinActiveWindow")
public:
    // NotOffered: no KWin on the bus, so this desktop has no window list to offer. Failed: KWin is
    // there, but this program could not write, load or run its script.
    enum class Status { Loading, Running, NotOffered, Failed };

    // `pluginName` names the script inside KWin; a script of that name left behind by an earlier
    // run (a crash) is unloaded first, and loading waits until KWin has let it go.
    // `scriptFolder` must be readable by KWin; empty: the temporary folder.
    explicit KWinActiveWindow(const QDBusConnection& bus, const QString& pluginName = QStringLiteral("morrowdial-active-window"),
                              const QString& scriptFolder = {}, QObject* parent = nullptr);
    ~KWinActiveWindow() override;

    Status status() const { return m_status; }
    // Where the script reports, on this object's bus.
    QString objectPath() const { return m_path; }
    // Nothing before the first report and while no window is active.
    const std::optional<KWinWindow>& activeWindow() const { return m_active; }

    // The script's text, reporting to `service` at `path`; empty when the names cannot be put
    // into a script safely.
    static QByteArray script(const QString& service, const QString& path);

    // Asks KWin to unload the script, if one was asked to load, without waiting for its answer.
    // Done at quit (aboutToQuit) and when this object goes, once.
    void unload();
    // At quit, after the rest of it: runs the event loop until KWin has answered the unload, or
    // until `deadline` (the quit's one deadline). True when there is no answer left to wait for.
    bool waitForUnloadAnswer(QDeadlineTimer deadline);

    // Removes the script files in `folder` that a run ended before KWin had read them left behind:
    // regular files of this user named exactly as this class names them, letter case included,
    // and older than this process (a younger one may be another running instance's).
    static void removeLeftoverScripts(const QString& folder);

public Q_SLOTS:
    // Called by the script only; calls from any other sender than KWin are ignored.
    Q_SCRIPTABLE void activated(const QString& desktopFileName, const QString& resourceClass, const QString& pid);

Q_SIGNALS:
    void statusChanged();
    void activeWindowChanged();

private:
    void fail(Status status);
    void load(const QByteArray& text, const QString& folder);
    void unloadLeftover();
    void waitUntilUnloaded();
    void loadScript();
    // True while another try at loading is allowed; spends one.
    bool retry();
    void run(int scriptId);

    QDBusConnection m_bus;
    QString m_pluginName;
    QString m_path;
    // KWin's unique bus name, from its answer to loadScript.
    QString m_kwin;
    Status m_status = Status::Loading;
    // loadScript was asked for, so there may be a script of ours to unload.
    bool m_loadRequested = false;
    bool m_unloaded = false;
    int m_triesLeft = 0;
    std::optional<KWinWindow> m_active;
    std::unique_ptr<QTemporaryFile> m_scriptFile;
    // KWin's answer to the unload, until it comes.
    std::unique_ptr<QDBusPendingCallWatcher> m_unloading;
};
