#pragma once

#include "Dashboard/AgentLogFolderGuideModel.h"
#include "UI/Appearance.h"
#include "UI/KeyboardFocus.h"

#include <QWidget>

#include <functional>
#include <optional>

class QPushButton;
class QToolButton;
class QVBoxLayout;

// The card in the agent page's "日志连接" section: how far the agents' log folders are connected
// and the next step. It paints a model and reports presses; the page decides what they do.
// Built anew for every model that differs from the one shown; the "手动添加 Agent" list stays as
// the user left it until the revision changes (a flow ended), when it starts collapsed again. The
// control that holds the focus keeps it across a rebuild, by its place in the guide.
class AgentLogFolderGuide : public QWidget {
    Q_OBJECT
public:
    struct Actions {
        // A row's button, and whether it switches the agent on first.
        std::function<void(AgentLogProvider, bool enablingIfNeeded)> authorize;
        // The header's "连接 %@" and "依次连接 %d 个".
        std::function<void(AgentLogProvider)> connectOne;
        std::function<void()> connectPending;
    };

    explicit AgentLogFolderGuide(Actions actions, QWidget* parent = nullptr);

    void setModel(const AgentLogFolderGuideModel& model, int revision);

    const AgentLogFolderGuideModel& model() const { return m_model; }
    bool isManualListExpanded() const { return m_manualExpanded; }
    // The header's connect button; null when the header shows a text.
    QPushButton* trailingButton() const { return m_trailingButton; }
    QPushButton* rowButton(AgentLogProvider provider) const;
    QToolButton* manualToggle() const { return m_manualToggle; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    // Where a control sits in the guide: its row's object name (none for the header and the
    // manual list's toggle) and its own.
    struct ControlPlace {
        QString row;
        QString control;
    };

    std::optional<ControlPlace> placeOf(const QWidget* widget) const;
    QWidget* controlAt(const ControlPlace& place) const;
    // The agent's row button, or the manual list's toggle while that list hides the row.
    QWidget* rowControl(AgentLogProvider provider) const;
    QWidget* buildHeader();
    QWidget* buildTrailing(QWidget* parent);
    QWidget* buildRow(const AgentLogFolderGuideRow& row, QWidget* parent);
    QWidget* buildFooter();
    void setManualExpanded(bool expanded);

    Actions m_actions;
    AgentLogFolderGuideModel m_model;
    int m_revision = -1;
    std::optional<Appearance> m_builtAppearance;
    // The control that held the focus when a rebuild took it away (a flow disables every button),
    // and whether the keyboard had brought it there: given back once the control is there again.
    std::optional<ControlPlace> m_focusPlace;
    bool m_focusByKeyboard = false;
    bool m_manualExpanded = false;
    QWidget* m_body = nullptr;
    QPushButton* m_trailingButton = nullptr;
    QToolButton* m_manualToggle = nullptr;
    QWidget* m_manualList = nullptr;
    QList<QPair<AgentLogProvider, QPushButton*>> m_rowButtons;
    // The way back from the folder dialogs that the guide's buttons open; the focus waits on the
    // guide itself meanwhile.
    KeyboardFocus::FocusReturn m_connectReturn;
};
