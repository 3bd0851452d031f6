#pragma once
#include "Settings/ComponentLayoutEditor.h"

#include <QWidget>

#include <optional>

class QAbstractButton;
class QComboBox;
class QVBoxLayout;
class SettingsGroup;
class SettingsRow;
class SegmentedControl;
class ToggleSwitch;

// The components page: picks the dashboard or the popover layout and edits its cards.
class ComponentSettingsPage : public QWidget {
    Q_OBJECT
public:
    explicit ComponentSettingsPage(UserDefaults& defaults, QWidget* parent = nullptr);

    ComponentLayoutEditor& editor() { return m_editor; }
    SegmentedControl* surfacePicker() const { return m_picker; }
    SettingsGroup* cardsGroup() const { return m_cards; }
    // The widgets of the card row at a position, for tests.
    QWidget* cardRow(int index) const;
    QComboBox* sizeMenu(int index) const;
    ToggleSwitch* cardSwitch(int index) const;
    QAbstractButton* moveButton(int index, int offset) const;
    QAbstractButton* restoreButton() const { return m_restore; }

protected:
    void showEvent(QShowEvent* event) override;

private:
    // The control of a card row that holds the focus: the row's and the control's object names,
    // and whether the keyboard brought the focus there.
    struct FocusedControl {
        QString row;
        QString control;
        bool byKeyboard = false;
    };

    void scheduleRebuild();
    void rebuild();
    std::optional<FocusedControl> focusedControl() const;
    void restoreFocus(const FocusedControl& focused);
    ComponentLayoutEditor m_editor;
    SegmentedControl* m_picker = nullptr;
    SettingsRow* m_surfaceRow = nullptr;
    SettingsGroup* m_cards = nullptr;
    QWidget* m_rows = nullptr;
    QVBoxLayout* m_rowsLayout = nullptr;
    QAbstractButton* m_restore = nullptr;
    bool m_loaded = false;
    bool m_rebuildPending = false;
};
