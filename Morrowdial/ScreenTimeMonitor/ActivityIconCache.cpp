#include "ScreenTimeMonitor/ActivityIconCache.h"

#include "Platform/DesktopEntries.h"

#include <QCache>
#include <QGuiApplication>
#include <QMutex>
#include <QSet>

namespace ActivityIconCache {
namespace {

struct State {
    QMutex mutex;
    QCache<QString, QIcon> cache{512};
    // Ids that neither a running nor an installed application answered: a look-up may ask the
    // window system about every open window, so it is not repeated at every request.
    QSet<QString> misses;
    QString ownIdentifier = QStringLiteral("com.qvr.Morrowdial");
    std::function<QIcon(const QString&)> running;
    std::function<std::optional<QIcon>(const QString&)> installed = [](const QString& id) -> std::optional<QIcon> {
        // While the entries are still being read this is a miss; it is forgotten once they are
        // (the presence reports that as a change of the applications).
        const std::optional<DesktopEntries::Entry> entry = DesktopEntries::shared().entry(id).entry;
        if (!entry)
            return std::nullopt;
        return DesktopEntries::iconFor(*entry);
    };
};

State& state()
{
    static State* s = new State; // never released, like the cache it holds
    return *s;
}

void store(State& s, const QString& identifier, const QIcon& icon)
{
    QMutexLocker lock(&s.mutex);
    s.misses.remove(identifier);
    s.cache.insert(identifier, new QIcon(icon));
}

} // namespace

void remember(const RunningApplication& application, const QString& identifier)
{
    State& s = state();
    {
        QMutexLocker lock(&s.mutex);
        if (s.cache.contains(identifier))
            return;
    }
    if (!application.icon)
        return;
    const QIcon icon = application.icon();
    if (!icon.isNull())
        store(s, identifier, icon);
}

std::optional<QIcon> image(const QString& identifier)
{
    State& s = state();
    if (!s.ownIdentifier.isEmpty() && identifier == s.ownIdentifier) {
        QIcon own = qobject_cast<QGuiApplication*>(QCoreApplication::instance()) ? QGuiApplication::windowIcon() : QIcon();
        if (own.isNull())
            own = QIcon::fromTheme(identifier);
        if (!own.isNull()) {
            store(s, identifier, own);
            return own;
        }
    }
    {
        QMutexLocker lock(&s.mutex);
        if (const QIcon* cached = s.cache.object(identifier))
            return *cached;
        if (s.misses.contains(identifier))
            return std::nullopt;
    }
    if (s.running) {
        const QIcon icon = s.running(identifier);
        if (!icon.isNull()) {
            store(s, identifier, icon);
            return icon;
        }
    }
    if (s.installed) {
        if (auto icon = s.installed(identifier)) {
            store(s, identifier, *icon);
            return icon;
        }
    }
    QMutexLocker lock(&s.mutex);
    s.misses.insert(identifier);
    return std::nullopt;
}

void forgetMisses()
{
    State& s = state();
    QMutexLocker lock(&s.mutex);
    s.misses.clear();
}

void setOwnIdentifier(const QString& identifier)
{
    state().ownIdentifier = identifier;
}

// A new way to look up may answer what the old one did not.
void setRunningApplicationLookup(std::function<QIcon(const QString&)> lookup)
{
    state().running = std::move(lookup);
    forgetMisses();
}

void setInstalledApplicationLookup(std::function<std::optional<QIcon>(const QString&)> lookup)
{
    state().installed = std::move(lookup);
    forgetMisses();
}

void reset()
{
    State& s = state();
    QMutexLocker lock(&s.mutex);
    s.cache.clear();
    s.misses.clear();
}

bool contains(const QString& identifier)
{
    State& s = state();
    QMutexLocker lock(&s.mutex);
    return s.cache.contains(identifier);
}

} // namespace ActivityIconCache
