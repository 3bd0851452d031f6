#pragma once

#include <QString>
#include <QStringList>

#include <optional>

// How far the agents got towards being counted: found on this machine, of those switched on, and
// of those with a usable log folder.
struct AgentSourceCounts {
    int detected = 0;
    int enabled = 0;
    int ready = 0;
};

// Why a scan result is incomplete or empty. Three cases carry agent display names; cappedLogs
// names the agents some of whose files were left unread because a reader reads only the newest
// so many.
class AgentScanStatus {
public:
    enum class Kind { missingAuthorization, incompleteLogs, cappedLogs, reading, monitoringDisabled, noLogs };

    static AgentScanStatus missingAuthorization(QStringList names) { return {Kind::missingAuthorization, std::move(names)}; }
    static AgentScanStatus incompleteLogs(QStringList names) { return {Kind::incompleteLogs, std::move(names)}; }
    static AgentScanStatus cappedLogs(QStringList names) { return {Kind::cappedLogs, std::move(names)}; }
    static AgentScanStatus reading() { return {Kind::reading, {}}; }
    static AgentScanStatus monitoringDisabled() { return {Kind::monitoringDisabled, {}}; }
    static AgentScanStatus noLogs() { return {Kind::noLogs, {}}; }

    Kind kind() const { return m_kind; }
    // The names of missingAuthorization, incompleteLogs and cappedLogs; empty for the other cases.
    const QStringList& names() const { return m_names; }

    // The localised description, built anew on every call so that it follows the language.
    QString message() const;

    // The scan's sentence in words true to the sources it had. A scan that read nothing reports
    // noLogs, "no logs in the chosen folders", also when no folder was chosen or no agent was
    // switched on; then the sentence says what is really missing (with sources switched off, the
    // situation only: the next step is the connection controls' it stands beside). Nothing when
    // there is no status and every detected agent is switched on. One source for the dashboard's agent page
    // and the settings' scan line, so both say the same.
    static std::optional<QString> sentence(const std::optional<AgentScanStatus>& status, const AgentSourceCounts& counts);

    friend bool operator==(const AgentScanStatus&, const AgentScanStatus&) = default;

private:
    AgentScanStatus(Kind kind, QStringList names) : m_kind(kind), m_names(std::move(names)) {}

    Kind m_kind;
    QStringList m_names;
};
