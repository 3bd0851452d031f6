#pragma once

#include <QString>
#include <QStringList>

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

    friend bool operator==(const AgentScanStatus&, const AgentScanStatus&) = default;

private:
    AgentScanStatus(Kind kind, QStringList names) : m_kind(kind), m_names(std::move(names)) {}

    Kind m_kind;
    QStringList m_names;
};
