#pragma once

#include <QString>
#include <QStringList>

// Why a scan result is incomplete or empty. Two cases carry agent display names.
class AgentScanStatus {
public:
    enum class Kind { missingAuthorization, incompleteLogs, reading, monitoringDisabled, noLogs };

    static AgentScanStatus missingAuthorization(QStringList names) { return {Kind::missingAuthorization, std::move(names)}; }
    static AgentScanStatus incompleteLogs(QStringList names) { return {Kind::incompleteLogs, std::move(names)}; }
    static AgentScanStatus reading() { return {Kind::reading, {}}; }
    static AgentScanStatus monitoringDisabled() { return {Kind::monitoringDisabled, {}}; }
    static AgentScanStatus noLogs() { return {Kind::noLogs, {}}; }

    Kind kind() const { return m_kind; }
    // The names of missingAuthorization and incompleteLogs; empty for the other cases.
    const QStringList& names() const { return m_names; }

    // The localised description, built anew on every call so that it follows the language.
    QString message() const;

    friend bool operator==(const AgentScanStatus&, const AgentScanStatus&) = default;

private:
    AgentScanStatus(Kind kind, QStringList names) : m_kind(kind), m_names(std::move(names)) {}

    Kind m_kind;
    QStringList m_names;
};
