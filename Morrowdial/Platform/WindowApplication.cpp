#include "Platform/WindowApplication.h"

#include "Platform/DesktopEntries.h"
#include "Platform/RegularFile.h"

#include <QPointer>

#include <memory>
#include <unistd.h>

namespace {

// /proc files report no size; these hold a line each.
constexpr qint64 kProcLimit = 64 * 1024;

std::optional<QByteArray> readProc(const QString& path)
{
    return RegularFile::open(path, RegularFile::Links::follow).readAll(kProcLimit);
}

} // namespace

std::optional<double> processStartTime(qint64 pid)
{
    // /proc/<pid>/stat's start time in clock ticks after boot, plus the boot time from /proc/stat.
    const std::optional<QByteArray> line = readProc(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!line)
        return std::nullopt;
    const qsizetype close = line->lastIndexOf(')');
    if (close < 0)
        return std::nullopt;
    const QList<QByteArray> fields = line->mid(close + 2).split(' ');
    // Field 22 of the file is the 20th after the command name.
    if (fields.size() < 20)
        return std::nullopt;
    bool ok = false;
    const double ticks = fields.at(19).toDouble(&ok);
    if (!ok)
        return std::nullopt;
    const std::optional<QByteArray> procStat = readProc(QStringLiteral("/proc/stat"));
    if (!procStat)
        return std::nullopt;
    for (const QByteArray& row : procStat->split('\n')) {
        if (row.startsWith("btime ")) {
            const double boot = row.mid(6).trimmed().toDouble(&ok);
            const long hz = ::sysconf(_SC_CLK_TCK);
            if (ok && hz > 0)
                return boot + ticks / static_cast<double>(hz);
        }
    }
    return std::nullopt;
}

QString processName(qint64 pid)
{
    const std::optional<QByteArray> comm = readProc(QStringLiteral("/proc/%1/comm").arg(pid));
    return comm ? QString::fromUtf8(*comm).trimmed() : QString();
}

std::optional<RunningApplication> applicationOfWindow(DesktopEntries& entries, const WindowFacts& facts,
                                                      std::function<QIcon()> windowIcon)
{
    if (facts.desktopId.isEmpty() && facts.windowClass.isEmpty() && facts.instance.isEmpty() && facts.pid <= 0)
        return std::nullopt;

    RunningApplication application;
    if (facts.pid > 0) {
        application.pid = facts.pid;
        application.launchTime = processStartTime(facts.pid);
    }

    DesktopEntries::Match match;
    if (!facts.desktopId.isEmpty())
        match = entries.entry(facts.desktopId);
    if (!match.entry && (!facts.windowClass.isEmpty() || !facts.instance.isEmpty())) {
        const bool pending = match.pending;
        match = entries.entryForWindowClass(facts.instance, facts.windowClass);
        match.pending = match.pending || pending;
    }
    const std::optional<DesktopEntries::Entry>& entry = match.entry;
    application.identityPending = !entry && match.pending;
    if (entry) {
        application.identifier = entry->id;
        if (!entry->name.isEmpty())
            application.name = entry->name;
    } else if (!facts.desktopId.isEmpty()) {
        application.identifier = facts.desktopId;
    } else if (!facts.windowClass.isEmpty()) {
        application.identifier = facts.windowClass;
    }
    if (!application.name) {
        if (!facts.windowClass.isEmpty())
            application.name = facts.windowClass;
        else if (!facts.desktopId.isEmpty())
            application.name = facts.desktopId;
        else if (application.pid > 0) {
            const QString name = processName(application.pid);
            if (!name.isEmpty())
                application.name = name;
        }
    }
    if (application.identityPending) {
        application.settle = [entries = QPointer<DesktopEntries>(&entries), facts, windowIcon, unsettled = application] {
            if (entries) {
                if (std::optional<RunningApplication> again = applicationOfWindow(*entries, facts, windowIcon))
                    return *again;
            }
            RunningApplication settled = unsettled;
            settled.identityPending = false;
            return settled;
        };
    }
    // Fetched at most once per application object: a window without an icon would otherwise be
    // asked for one on every tick.
    auto fetched = std::make_shared<std::optional<QIcon>>();
    application.icon = [entry, windowIcon = std::move(windowIcon), fetched]() -> QIcon {
        if (!*fetched) {
            QIcon icon;
            if (entry)
                icon = DesktopEntries::iconFor(*entry);
            if (icon.isNull() && windowIcon)
                icon = windowIcon();
            *fetched = icon;
        }
        return **fetched;
    };
    return application;
}
