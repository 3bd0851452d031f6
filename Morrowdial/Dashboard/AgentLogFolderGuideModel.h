#pragma once

#include "AgentUsage/AgentAuthorizationCoordinator.h"
#include "AgentUsage/AgentLogProvider.h"
#include "Dashboard/AgentUsagePageModel.h"

#include <QList>
#include <QString>

#include <functional>
#include <optional>

// Colours of the guide, resolved by the view: muted follows the appearance, the rest are accents.
enum class GuideTone { muted, mint, blue, coral };

// One agent's line in the guide: its state, its folder and what its button does.
struct AgentLogFolderGuideRow {
    enum class State { disabled, notConnected, connected };

    AgentLogProvider provider;
    // Counted from 1 down the detected rows, then on down the manual list.
    int step = 1;
    bool isEnabled = false;
    State state = State::disabled;
    QString stepText;
    QString statusText;
    // Empty: the status is text only.
    QString statusSymbol;
    GuideTone statusTone = GuideTone::muted;
    // The chosen folder with the home abbreviated, or the agent's usual folder.
    QString folderText;
    QString buttonTitle;
    // The button switches the agent on before asking for its folder.
    bool enablesOnPress = false;

    friend bool operator==(const AgentLogFolderGuideRow&, const AgentLogFolderGuideRow&) = default;
};

// Everything the guide shows, decided without widgets.
struct AgentLogFolderGuideModel {
    // The element at the right of the header.
    enum class Trailing { availableCount, progress, allConnected, readyCount, connectOne, connectSequence };
    enum class Footer { none, feedback, scanMessage };

    struct Inputs {
        AgentProviderSets sets;
        std::function<bool(AgentLogProvider)> isEnabled;
        std::function<std::optional<AgentLogLocation>(AgentLogProvider)> location;
        bool isConnecting = false;
        std::optional<QString> progressText;
        std::optional<AgentAuthorizationFeedback> feedback;
        std::optional<QString> scanMessage;
        // Where "~" points; empty: nothing is abbreviated.
        QString homeDirectory;
    };

    QString iconSymbol;
    GuideTone iconTone = GuideTone::mint;
    QString title;
    QString sentence;

    Trailing trailing = Trailing::availableCount;
    QString trailingText;
    // Empty when the element has no symbol.
    QString trailingSymbol;
    GuideTone trailingTone = GuideTone::blue;
    // The agent the header's connect button connects.
    std::optional<AgentLogProvider> connectTarget;

    // False while a flow runs: no button can start another.
    bool buttonsEnabled = true;

    QList<AgentLogFolderGuideRow> rows;
    QString manualTitle;
    QList<AgentLogFolderGuideRow> manualRows;

    Footer footer = Footer::none;
    QString footerText;
    QString footerSymbol;
    GuideTone footerTone = GuideTone::muted;

    friend bool operator==(const AgentLogFolderGuideModel&, const AgentLogFolderGuideModel&) = default;

    static AgentLogFolderGuideModel make(const Inputs& inputs);
    static AgentLogFolderGuideRow row(AgentLogProvider provider, int step, bool isEnabled,
                                      const std::optional<AgentLogLocation>& location, const QString& homeDirectory);
};

// `path` with a leading home folder written as "~". Only whole path components count: with the
// home "/home/al", "/home/alice" stays as it is.
QString abbreviatingWithTilde(const QString& path, const QString& homeDirectory);
