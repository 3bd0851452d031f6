#pragma once

#include "AgentUsage/AgentLogAccessManager.h"
#include "AgentUsage/AgentLogProvider.h"

#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QWindow>

#include <functional>
#include <optional>
#include <variant>

enum class AgentAuthorizationFeedbackKind { success, notice, error };

// The outcome of the last connect flow, for the page to show.
struct AgentAuthorizationFeedback {
    // The parts of a text, rendered in the current language whenever it is read.
    class Message {
    public:
        static Message localized(const QString& text) { return Message(Localized{text}); }
        static Message provider(const QString& format, AgentLogProvider agent) { return Message(Provider{format, agent}); }
        static Message count(const QString& format, int number) { return Message(Count{format, number}); }
        static Message accessError(const AgentLogAccessError& error) { return Message(AccessError{error}); }

        QString localized() const;

        friend bool operator==(const Message&, const Message&) = default;

    private:
        struct Localized {
            QString text;
            friend bool operator==(const Localized&, const Localized&) = default;
        };
        struct Provider {
            QString format;
            AgentLogProvider agent;
            friend bool operator==(const Provider&, const Provider&) = default;
        };
        struct Count {
            QString format;
            int number;
            friend bool operator==(const Count&, const Count&) = default;
        };
        struct AccessError {
            AgentLogAccessError error;
            friend bool operator==(const AccessError&, const AccessError&) = default;
        };
        using Content = std::variant<Localized, Provider, Count, AccessError>;

        explicit Message(Content content) : m_content(std::move(content)) {}
        Content m_content;
    };

    AgentAuthorizationFeedbackKind kind;
    Message content;

    QString message() const { return content.localized(); }
    friend bool operator==(const AgentAuthorizationFeedback&, const AgentAuthorizationFeedback&) = default;
};

// Drives the flows that connect agent folders: one agent, or every agent still without a
// folder, one picker after another. Each page that connects folders owns one; destroying it
// while a picker is open drops the flow's report, never the grant the user gives. A flow ends
// as cancelled when its asking window closes. Main thread.
class AgentAuthorizationCoordinator : public QObject {
    Q_OBJECT
public:
    // The result of a flow: whether the agent (or every pending agent) was connected.
    using Completion = std::function<void(bool)>;

    explicit AgentAuthorizationCoordinator(QObject* parent = nullptr);
    explicit AgentAuthorizationCoordinator(AgentLogAccessManager& accessManager, QObject* parent = nullptr);

    bool isConnecting() const { return m_isConnecting; }
    std::optional<AgentLogProvider> currentProvider() const { return m_currentProvider; }
    int completedCount() const { return m_completedCount; }
    int totalCount() const { return m_totalCount; }
    // Goes up by one whenever a flow ends.
    int revision() const { return m_revision; }
    const std::optional<AgentAuthorizationFeedback>& feedback() const { return m_feedback; }

    void clearFeedback();
    // "Connecting <agent> (n/total)" while a flow runs with an agent in hand.
    std::optional<QString> progressText() const;

    // Both return at once; `done` runs when the flow ends (at once, with false, when a flow is
    // already running) and never after this coordinator is destroyed.
    void connect(AgentLogProvider provider, Completion done = {});
    void connectInSequence(const QList<AgentLogProvider>& providers, Completion done = {});
    // The window whose flows these are: their pickers stay in front of it, and close with it.
    // Closing the window (hiding it, or destroying it) cancels a running flow; a page of it that
    // goes while the window stays open does not.
    void setAskingWindow(QWindow* window);
    // Closes the picker of a running flow, which then ends as if the user had cancelled it.
    void cancel();

Q_SIGNALS:
    // Any of the published values changed.
    void changed();

private:
    void begin(int total);
    void finish();
    void setFeedback(std::optional<AgentAuthorizationFeedback> feedback);
    void requestNext(QList<AgentLogProvider> pending, int step, Completion done);
    static AgentAuthorizationFeedback errorFeedback(const AgentLogAccessError& error);

    bool m_isConnecting = false;
    std::optional<AgentLogProvider> m_currentProvider;
    int m_completedCount = 0;
    int m_totalCount = 0;
    int m_revision = 0;
    std::optional<AgentAuthorizationFeedback> m_feedback;
    AgentLogAccessManager& m_accessManager;
    QPointer<QWindow> m_askingWindow;
    FolderPicker::Cancel m_cancelPicker;
};
