#pragma once

#include "ScreenTimeMonitor/Page/ScreenTimeSheetModels.h"
#include "ScreenTimeMonitor/Page/ScreenTimeDivider.h"
#include "ScreenTimeMonitor/Page/ScreenTimeIconStack.h"
#include "ScreenTimeMonitor/Page/ScreenTimeSheet.h"

#include <QList>
#include <QUuid>

class FittedLabel;
class QPushButton;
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
    PaletteLabel* m_range = nullptr;
    PaletteLabel* m_duration = nullptr;
};

// The activity-details sheet over the page for the state's detail snapshot, with 20 spans per page
// and a paging bar. Construct it while a snapshot is set and call open(); it never blocks. Closing
// it closes the details in the state; it closes itself when the snapshot is reset or replaced.
class ScreenTimeDetailSheet : public ScreenTimeSheet {
    Q_OBJECT
public:
    ScreenTimeDetailSheet(ScreenTimePageState& state, QWidget* parent);

    const ScreenTimeDetailPage& page() const { return m_page; }
    QUuid snapshotId() const { return m_snapshotId; }

    // Parts the tests drive and read.
    QPushButton* previousButton() const { return m_previous; }
    QPushButton* nextButton() const { return m_next; }
    QList<ScreenTimeDetailRowView*> visibleRows() const;
    QString titleText() const;
    QString headerText() const;
    QString positionText() const;
    QString capturedText() const;

private:
    void refresh();
    void stateChanged();

    ScreenTimePageState& m_state;
    QUuid m_snapshotId;
    ScreenTimeDetailPage m_page;
    PaletteLabel* m_header = nullptr;
    QList<ScreenTimeDetailRowView*> m_rows;
    QList<ScreenTimeDivider*> m_dividers;
    PaletteLabel* m_captured = nullptr;
    QPushButton* m_previous = nullptr;
    PaletteLabel* m_position = nullptr;
    QPushButton* m_next = nullptr;
};
