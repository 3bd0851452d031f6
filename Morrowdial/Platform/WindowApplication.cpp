#include "Platform/WindowApplication.h"

#include "Platform/DesktopEntries.h"

#include <QFile>

#include <memory>
#include <unistd.h>

std::optional<double> processStartTime(qint64 pid)
{
    // /proc/<pid>/stat's start time in clock ticks after boot, plus the boot time from /proc/stat.
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return std::nullopt;
    const QByteArray line = stat.readAll();
    const qsizetype close = line.lastIndexOf(')');
    if (close < 0)
        return std::nullopt;
    const QList<QByteArray> fields = line.mid(close + 2).split(' ');
    // Field 22 of the file is the 20th after the command name.
    if (fields.size() < 20)
        return std::nullopt;
    bool ok = false;
    const double ticks = fields.at(19).toDouble(&ok);
    if (!ok)
        return std::nullopt;
    QFile procStat(QStringLiteral("/proc/stat"));
    if (!procStat.open(QIODevice::ReadOnly))
        return std::nullopt;
    for (const QByteArray& row : procStat.readAll().split('\n')) {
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
    QFile comm(QStringLiteral("/proc/%1/comm").arg(pid));
    if (!comm.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(comm.readAll()).trimmed();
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

    std::optional<DesktopEntries::Entry> entry;
    if (!facts.desktopId.isEmpty())
        entry = entries.entry(facts.desktopId);
    if (!entry && (!facts.windowClass.isEmpty() || !facts.instance.isEmpty()))
        entry = entries.entryForWindowClass(facts.instance, facts.windowClass);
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
