#pragma once

#include "ScreenTimeMonitor/Page/ScreenTimeSheet.h"

#include <QList>

class ScreenTimePageState;
class ScreenTimeRankingRow;

// The all-applications sheet: every application of the page's current summary in the ranking's
// rows, narrowed by the search field. Construct it while the state shows it and call open(); it
// never blocks. Picking a row sets or clears the timeline's application filter and closes the
// sheet; closing it otherwise leaves the filter as it is. It closes itself when the state stops
// showing it.
class ScreenTimeAllAppsSheet : public ScreenTimeSheet {
    Q_OBJECT
public:
    ScreenTimeAllAppsSheet(ScreenTimePageState& state, QWidget* parent);

    // Part the tests read.
    QList<ScreenTimeRankingRow*> visibleRows() const;

private:
    void stateChanged();
    void refresh();

    ScreenTimePageState& m_state;
    QList<ScreenTimeRankingRow*> m_rows;
};
