#pragma once

#include <QString>
#include <QStringList>

#include <array>
#include <optional>
#include <variant>

class AgentLogAccessError;

// The closed list of the eight coding agents whose usage is counted, with what is fixed per
// agent. Pure data and functions over the file system; nothing is stored.
class AgentLogProvider {
public:
    enum Value { codex, claude, qwenOffice, workBuddy, opencode, hermes, openclaw, pi };

    constexpr AgentLogProvider(Value value) : m_value(value) {}

    // The eight agents in catalogue order; detection and every list built from it keep it.
    static const std::array<AgentLogProvider, 8>& allCases();
    // Exactly the eight identifiers, case-sensitively.
    static std::optional<AgentLogProvider> fromRawValue(const QString& rawValue);

    constexpr Value value() const { return m_value; }
    QString rawValue() const;
    QString id() const { return rawValue(); }
    // Product names; only Qwen Office's title is translated.
    QString title() const;
    QString symbol() const;
    // "~/.codex" and so on: shown to the user and the only source of the folder's location.
    QString expectedFolder() const;
    QString recommendedFolder() const { return expectedFolder(); }
    QString monitoringSettingsKey() const;
    QString bookmarkKey() const;

    // The user's home directory: $HOME, else (unset or empty) the password database's entry.
    static QString userHomeDirectory();
    // The folder a folder picker starts in; it need not exist.
    QString pickerStartURL() const;

    // Whether the agent looks installed: its folder in `homeDirectory`, else an executable of its
    // name in one of `executableDirectories`, else (Codex and WorkBuddy) a desktop entry
    // "codex.desktop" or "workbuddy.desktop" in one of `applicationDirectories`.
    bool isInstalled(const QString& homeDirectory, const QStringList& executableDirectories,
                     const QStringList& applicationDirectories) const;
    // $PATH's absolute pieces in order, then the four fixed directories.
    static QStringList executableSearchDirectories(const QString& home);
    // $XDG_DATA_HOME then each of $XDG_DATA_DIRS, each followed by "applications".
    static QStringList applicationSearchDirectories(const QString& home);

    // Validates a folder the user chose for this agent; the folder the readers scan, or why it
    // is refused. The chosen path is used as given, links unresolved.
    std::variant<QString, AgentLogAccessError> scanRoot(const QString& chosenFolder) const;
    // The folder read beside the scan root: for Codex "archived_sessions" in the chosen folder,
    // where Codex moves the conversations the user archives (one flat folder of rollouts); none
    // for the other agents. It need not exist.
    std::optional<QString> archiveFolder(const QString& chosenFolder) const;

    // The databases in OpenCode's data folder, as its reader reads them: "opencode.db" alone
    // when it is there; otherwise every channel database "opencode-<channel>.db" (a channel of
    // ASCII letters, digits, "-" and "_", as non-stable builds name theirs), in byte order of
    // their names. Anything of such a name counts, except a link that names nothing: that is what
    // an agent that moved its data leaves, and it must not hide the older message files.
    static QStringList openCodeDatabases(const QString& folder);

    friend constexpr bool operator==(AgentLogProvider a, AgentLogProvider b) { return a.m_value == b.m_value; }

private:
    Value m_value;
};

inline std::size_t qHash(AgentLogProvider provider, std::size_t seed = 0) noexcept
{
    return seed ^ std::size_t(provider.value());
}

// A folder the user authorised, and the part of it the readers scan.
struct AgentLogLocation {
    QString selectedURL;
    QString scanRoot;
    friend bool operator==(const AgentLogLocation&, const AgentLogLocation&) = default;
};

// The collector's input for one agent; no location when the agent has no usable folder.
struct AgentLogSource {
    AgentLogProvider provider;
    std::optional<AgentLogLocation> location;
};

// Folder validation and authorization errors.
class AgentLogAccessError {
public:
    enum class Kind { unexpectedFolder, missingLogFolder, selectionCancelled, bookmarkCreationFailed, unreadableFolderName };

    static AgentLogAccessError unexpectedFolder(AgentLogProvider provider) { return {Kind::unexpectedFolder, provider}; }
    static AgentLogAccessError missingLogFolder(AgentLogProvider provider) { return {Kind::missingLogFolder, provider}; }
    static AgentLogAccessError selectionCancelled() { return {Kind::selectionCancelled, std::nullopt}; }
    static AgentLogAccessError bookmarkCreationFailed() { return {Kind::bookmarkCreationFailed, std::nullopt}; }
    // The chosen folder's name is not UTF-8: the program cannot name it to read it.
    static AgentLogAccessError unreadableFolderName() { return {Kind::unreadableFolderName, std::nullopt}; }

    Kind kind() const { return m_kind; }
    std::optional<AgentLogProvider> provider() const { return m_provider; }
    // The localised message; none for a cancelled selection.
    std::optional<QString> errorDescription() const;

    friend bool operator==(const AgentLogAccessError&, const AgentLogAccessError&) = default;

private:
    AgentLogAccessError(Kind kind, std::optional<AgentLogProvider> provider) : m_kind(kind), m_provider(provider) {}

    Kind m_kind;
    std::optional<AgentLogProvider> m_provider;
};
