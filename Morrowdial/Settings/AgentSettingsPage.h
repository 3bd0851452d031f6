#pragma once

#include "AgentUsage/AgentLogProvider.h"
#include "Settings/AgentSettingsModel.h"
#include "UI/KeyboardFocus.h"

#include <QAbstractButton>
#include <QHash>
#include <QList>
#include <QPointer>
#include <QWidget>

class AgentAuthorizationCoordinator;
class AgentLogAccessManager;
class MonitorStore;
class QLabel;
class QVBoxLayout;
class ActionButton;
class SettingsBadge;
class SettingsDivider;
class SettingsLabel;
class SettingsRow;
class ToggleSwitch;
class Spinner;

// A flat button showing one symbol, with hover help.
class SettingsSymbolButton : public QAbstractButton {
    Q_OBJECT
public:
    SettingsSymbolButton(const QString& symbol, QWidget* parent = nullptr);
    QSize sizeHint() const override { return {22, 22}; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString m_symbol;
};

// One agent's row: badge, name with its connection state, folder line, remove and connect
// buttons and the agent's switch.
class AgentProviderRow : public QWidget {
    Q_OBJECT
public:
    AgentProviderRow(AgentLogProvider provider, QWidget* parent = nullptr);

    void setRow(const AgentSettingsModel::ProviderRow& row, bool switchOn, bool monitoringOn);

    AgentLogProvider provider() const { return m_provider; }
    const AgentSettingsModel::ProviderRow& model() const { return m_model; }
    QLabel* stateLabel() const;
    QLabel* folderLabel() const;
    SettingsSymbolButton* removeButton() const { return m_remove; }
    ActionButton* connectButton() const { return m_connect; }
    ToggleSwitch* enabledSwitch() const { return m_switch; }

Q_SIGNALS:
    void removeRequested(AgentLogProvider provider);
    void connectRequested(AgentLogProvider provider);
    void switchToggled(AgentLogProvider provider, bool on);

private:
    AgentLogProvider m_provider;
    AgentSettingsModel::ProviderRow m_model;
    SettingsLabel* m_state;
    SettingsLabel* m_folder;
    SettingsSymbolButton* m_remove;
    ActionButton* m_connect;
    ToggleSwitch* m_switch;
};

// The agents page: the master switch, the agents with their folders and switches, the manual
// list of agents that were not found, the connection summary and feedback, and the rescan.
//
// Every switch writes its key at once, and any change of the nine keys asks the store for a scan.
// The page owns its authorization coordinator; a connection flow that is still running when
// the page goes away keeps its coordinator until it ends and still asks for a scan at its end.
// Closing the settings window cancels the flow: its chooser does not outlive the window.
// Without a store nothing counts as detected and nothing is scanned.
class AgentSettingsPage : public QWidget {
    Q_OBJECT
public:
    explicit AgentSettingsPage(MonitorStore* store, AgentLogAccessManager& accessManager, QWidget* parent = nullptr);
    explicit AgentSettingsPage(MonitorStore* store, QWidget* parent = nullptr);
    ~AgentSettingsPage() override;

    QList<AgentLogProvider> detectedProviders() const;
    QList<AgentLogProvider> enabledProviders() const;
    QList<AgentLogProvider> missingProviders() const;
    QList<AgentLogProvider> undetectedProviders() const;
    QString scanStatus() const;

    // Connects one agent's folder, or every enabled agent's that is missing, one after another.
    // Both return at once; the store is asked for a scan when the flow ends, whatever its result.
    void authorize(AgentLogProvider provider);
    void authorizePendingProviders();

    AgentAuthorizationCoordinator& authorization() const { return *m_authorization; }
    ToggleSwitch* monitoringSwitch() const { return m_monitoringSwitch; }
    SettingsRow* monitoringRow() const { return m_monitoringRow; }
    AgentProviderRow* providerRow(AgentLogProvider provider) const { return m_rows.value(provider); }
    // The rows in the detected list and in the manual-add list, top to bottom.
    QList<AgentProviderRow*> detectedRows() const;
    QList<AgentProviderRow*> manualRows() const;
    QWidget* manualList() const { return m_manual; }
    QAbstractButton* manualToggle() const { return m_manualToggle; }
    QWidget* manualContent() const { return m_manualContent; }
    const AgentSettingsModel::Summary& summary() const { return m_summary; }
    QWidget* summaryRow() const { return m_summaryRow; }
    SettingsBadge* summaryBadge() const { return m_summaryBadge; }
    ActionButton* summaryButton() const { return m_summaryButton; }
    QWidget* summaryProgress() const { return m_summaryProgress; }
    QLabel* summaryTrailingLabel() const;
    QWidget* feedbackLine() const { return m_feedback; }
    QLabel* feedbackLabel() const;
    QString feedbackSymbol() const { return m_feedbackSymbol; }
    ActionButton* rescanButton() const { return m_rescan; }
    QLabel* scanStatusLabel() const;
    // Opacity of a row that follows the master switch: 1, or 0.5 while monitoring is off.
    static qreal opacityOf(const QWidget* row);

private:
    void build();
    QWidget* buildSummaryRow();
    QWidget* buildManualList();
    QWidget* buildFeedbackLine();
    QWidget* buildPrivacyRow();
    void refresh();
    void arrangeRows();
    void updateScanStatus();
    void onSettingChanged(const QString& key);
    void removeAccess(AgentLogProvider provider);
    void setManualOpen(bool open);
    void requestScan();

    QPointer<MonitorStore> m_store;
    AgentLogAccessManager& m_accessManager;
    AgentAuthorizationCoordinator* m_authorization;
    QString m_homeDirectory;

    ToggleSwitch* m_monitoringSwitch = nullptr;
    SettingsRow* m_monitoringRow = nullptr;
    QWidget* m_summaryRow = nullptr;
    SettingsBadge* m_summaryBadge = nullptr;
    SettingsLabel* m_summaryTitle = nullptr;
    SettingsLabel* m_summaryDetail = nullptr;
    SettingsLabel* m_summaryText = nullptr;
    QWidget* m_summaryProgress = nullptr;
    SettingsLabel* m_summaryProgressText = nullptr;
    ActionButton* m_summaryButton = nullptr;
    AgentSettingsModel::Summary m_summary;

    QWidget* m_detectedBox = nullptr;
    QVBoxLayout* m_detectedLayout = nullptr;
    QHash<AgentLogProvider, AgentProviderRow*> m_rows;
    QHash<AgentLogProvider, SettingsDivider*> m_rowDividers;
    QList<AgentLogProvider> m_arrangedDetected;
    bool m_arranged = false;

    SettingsDivider* m_manualDivider = nullptr;
    QWidget* m_manual = nullptr;
    QAbstractButton* m_manualToggle = nullptr;
    QWidget* m_manualContent = nullptr;
    QVBoxLayout* m_manualLayout = nullptr;

    SettingsDivider* m_feedbackDivider = nullptr;
    QWidget* m_feedback = nullptr;
    SettingsLabel* m_feedbackText = nullptr;
    QWidget* m_feedbackIcon = nullptr;
    QString m_feedbackSymbol;

    ActionButton* m_rescan = nullptr;
    SettingsLabel* m_scanStatus = nullptr;

    // The way back from the folder dialogs that a connect button opens.
    KeyboardFocus::FocusReturn m_connectReturn;
};
