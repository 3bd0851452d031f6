#pragma once

#include "ScreenTimeMonitor/Page/ScreenTimeSheetModels.h"
#include "ScreenTimeMonitor/Page/ScreenTimeSheetWidgets.h"

#include <QAbstractButton>
#include <QDialog>
#include <QList>

class FittedLabel;
class QLineEdit;
class QPushButton;
class QScrollArea;
class QVBoxLayout;
class ScreenTimePageState;

// One application of the range: icon, name, duration, share of the range and a share bar, with
// a mark when it is the timeline's application filter.
class ScreenTimeAppRowButton : public QAbstractButton {
    Q_OBJECT
public:
    explicit ScreenTimeAppRowButton(QWidget* parent = nullptr);
    void setRow(const ScreenTimeAppRow& row);
    const ScreenTimeAppRow& row() const { return m_row; }
    QString markSymbol() const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    ScreenTimeAppRow m_row;
    bool m_filled = false;
    ScreenTimeIconStack* m_icon = nullptr;
    FittedLabel* m_name = nullptr;
    ScreenTimeLabel* m_duration = nullptr;
    ScreenTimeLabel* m_share = nullptr;
    QWidget* m_bar = nullptr;
    ScreenTimeSymbol* m_mark = nullptr;
};

// The all-applications sheet: a window-modal dialog listing every application of the page's
// current summary, narrowed by a search field. Construct it while the state shows it and call
// open(); it never blocks. Picking a row sets or clears the timeline's application filter and
// closes the sheet; "完成", Return and Escape close it without changing the filter. It closes itself
// when the state stops showing it, and deletes itself once closed.
class ScreenTimeAllAppsSheet : public QDialog {
    Q_OBJECT
public:
    ScreenTimeAllAppsSheet(ScreenTimePageState& state, QWidget* parent);

    const QList<ScreenTimeAppRow>& rows() const { return m_shown; }

    // Parts the tests drive and read.
    QLineEdit* searchField() const { return m_search; }
    QPushButton* doneButton() const { return m_done; }
    QList<ScreenTimeAppRowButton*> visibleRows() const;
    bool emptyTextShown() const;

private:
    void stateChanged();
    void refresh();

    ScreenTimePageState& m_state;
    bool m_closing = false;
    QList<ScreenTimeAppRow> m_shown;
    QPushButton* m_done = nullptr;
    QLineEdit* m_search = nullptr;
    QScrollArea* m_scroll = nullptr;
    QVBoxLayout* m_list = nullptr;
    ScreenTimeLabel* m_empty = nullptr;
    QList<ScreenTimeAppRowButton*> m_rows;
};
