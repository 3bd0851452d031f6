#pragma once

#include "AgentUsage/AgentLogProvider.h"
#include "AgentUsage/FolderPicker.h"
#include "AgentUsage/ScopedFolderAccess.h"

#include <QHash>
#include <QList>
#include <QObject>
#include <QSet>

#include <functional>
#include <memory>
#include <optional>

class UserDefaults;

// Where an agent stands in a run that connects several agents one after another.
struct AgentBatchProgress {
    int step = 1; // 1-based
    int total = 1;
};

// Keeps the user's folder grants, one stored record per agent, turns them back into validated
// locations, detects which agents are present, runs the folder picker that grants a folder and
// removes grants again. The only writer of the bookmark keys. Main thread only; the collector
// gets locations by value and the gate from folderAccessGate().
class AgentLogAccessManager : public QObject {
    Q_OBJECT
public:
    // No error: the agent has a location now.
    using AccessCompletion = std::function<void(std::optional<AgentLogAccessError>)>;

    // The process-wide manager: the standard settings and the real home directory.
    static AgentLogAccessManager& shared();

    // `defaults` null: UserDefaults::standard() at each use. `homeDirectory` empty: the real
    // user's home directory, where detection looks and the picker starts.
    explicit AgentLogAccessManager(UserDefaults* defaults = nullptr, QString homeDirectory = {},
                                   QObject* parent = nullptr);
    ~AgentLogAccessManager() override;

    // The picker requestAccess() shows; without one every request ends as cancelled.
    void setFolderPicker(std::shared_ptr<FolderPicker> picker);

    // The agents with a usable granted folder or that look installed, in catalogue order.
    QList<AgentLogProvider> detectedProviders();
    // The agent's validated folder, from this process's cache or resolved from its record.
    std::optional<AgentLogLocation> location(AgentLogProvider provider);
    // Shows the picker for the agent, in front of `askingWindow` when given, stores the record of
    // the accepted folder and resolves it once. Returns at once with what closes the picker; `done`
    // runs later, and only while `receiver` (when given) lives.
    FolderPicker::Cancel requestAccess(AgentLogProvider provider, std::optional<AgentBatchProgress> batchProgress,
                                       QObject* receiver, AccessCompletion done, QWindow* askingWindow = nullptr);
    // Forgets the agent's grant and sends accessRemoved.
    void removeAccess(AgentLogProvider provider);

    // What the picker shows for the agent.
    FolderPickerRequest pickerRequest(AgentLogProvider provider, std::optional<AgentBatchProgress> batchProgress) const;

    // A gate for the collector that grants a folder only while a stored record names it, it is
    // still the folder the record was made for, and it can be read and listed. Safe to use from
    // the agent thread: it reads only the settings store.
    std::shared_ptr<FolderAccessGate> folderAccessGate() const;

Q_SIGNALS:
    // The agent's identifier (its raw value).
    void accessRemoved(const QString& agentId);

private:
    UserDefaults& defaults() const;
    QString homeDirectory() const;
    void forgetUnavailableBookmark(AgentLogProvider provider);
    void finishRequest(AgentLogProvider provider, const FolderPickerResult& chosen, AccessCompletion done);

    UserDefaults* m_defaults;
    QString m_homeDirectory;
    QHash<AgentLogProvider, AgentLogLocation> m_cachedLocations;
    QSet<AgentLogProvider> m_declinedProviders;
    std::shared_ptr<FolderPicker> m_picker;
};
