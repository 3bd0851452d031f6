#pragma once

#include "ScreenTimeMonitor/Page/ScreenTimeSheetModels.h"
#include "ScreenTimeMonitor/Page/ScreenTimeSheetWidgets.h"

#include <QDialog>
#include <QList>
#include <QUuid>

class FittedLabel;
class QLineEdit;
class QPushButton;
class QScrollArea;
class QVBoxLayout;
class ScreenTimePageState;

// One span in the details list: icon, application, time range and duration.
class ScreenTimeDetailRowView : public QWidget {
    Q_OBJECT
public:
    explicit ScreenTimeDetailRowView(QWidget* parent = nullptr);
    void setRow(const ScreenTimeDetailRow& row);
    const ScreenTimeDetailRow& row() const { return m_row; }

private:
    ScreenTimeDetailRow m_row;
    ScreenTimeIconStack* m_icon = nullptr;
    FittedLabel* m_name = nullptr;
    ScreenTimeLabel* m_range = nullptr;
    ScreenTimeLabel* m_duration = nullptr;
};

// The activity-details sheet: a window-modal dialog over the page for the state's detail snapshot,
// with a search field, 20 spans per page and a paging bar. Construct it while a snapshot is set
// and call open(); it never blocks. Closing it ("完成", Return, Escape) closes the details in the
// state; it closes itself when the snapshot is reset or replaced, and deletes itself once closed.
class ScreenTimeDetailSheet : public QDialog {
    Q_OBJECT
public:
    ScreenTimeDetailSheet(ScreenTimePageState& state, QWidget* parent);

    const ScreenTimeDetailPage& page() const { return m_page; }
    QUuid snapshotId() const { return m_snapshotId; }

    // Parts the tests drive and read.
    QLineEdit* searchField() const { return m_search; }
    QPushButton* doneButton() const { return m_done; }
    QPushButton* previousButton() const { return m_previous; }
    QPushButton* nextButton() const { return m_next; }
    QList<ScreenTimeDetailRowView*> visibleRows() const;
    bool emptyTextShown() const;
    QString titleText() const;
    QString headerText() const;
    QString positionText() const;
    QString capturedText() const;

private:
    void refresh();
    void stateChanged();

    ScreenTimePageState& m_state;
    QUuid m_snapshotId;
    bool m_closing = false;
    ScreenTimeDetailPage m_page;
    ScreenTimeLabel* m_title = nullptr;
    ScreenTimeLabel* m_header = nullptr;
    QPushButton* m_done = nullptr;
    QLineEdit* m_search = nullptr;
    QScrollArea* m_scroll = nullptr;
    QVBoxLayout* m_list = nullptr;
    ScreenTimeLabel* m_empty = nullptr;
    QList<ScreenTimeDetailRowView*> m_rows;
    QList<ScreenTimeDivider*> m_dividers;
    ScreenTimeLabel* m_captured = nullptr;
    QPushButton* m_previous = nullptr;
    ScreenTimeLabel* m_position = nullptr;
    QPushButton* m_next = nullptr;
};
