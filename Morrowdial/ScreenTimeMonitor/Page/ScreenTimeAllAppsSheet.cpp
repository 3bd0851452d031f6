#include "ScreenTimeMonitor/Page/ScreenTimeAllAppsSheet.h"

#include "Core/L10n.h"
#include "ScreenTimeMonitor/Page/ScreenTimeAppRanking.h"
#include "ScreenTimeMonitor/Page/ScreenTimePageState.h"
#include "ScreenTimeMonitor/Page/ScreenTimeSheetModels.h"

#include <QLineEdit>

ScreenTimeAllAppsSheet::ScreenTimeAllAppsSheet(ScreenTimePageState& state, QWidget* parent)
    : ScreenTimeSheet(QStringLiteral("暂无应用记录"), 5, parent), m_state(state)
{
    setWindowTitle(L10n::string(QStringLiteral("全部应用")));
    title()->setText(L10n::string(QStringLiteral("全部应用")));

    connect(searchField(), &QLineEdit::textEdited, &m_state, &ScreenTimePageState::setAppSearch);
    connect(&m_state, &ScreenTimePageState::changed, this, &ScreenTimeAllAppsSheet::stateChanged);
    connect(&m_state, &ScreenTimePageState::summaryChanged, this, &ScreenTimeAllAppsSheet::refresh);
    connect(this, &QDialog::finished, this, [this] { m_state.setShowAllApps(false); });
    if (!m_state.showAllApps())
        dismissSoon();
    refresh();
}

void ScreenTimeAllAppsSheet::stateChanged()
{
    if (!m_state.showAllApps()) {
        dismiss();
        return;
    }
    refresh();
}

void ScreenTimeAllAppsSheet::refresh()
{
    showSearch(m_state.appSearch());
    const ActivitySummary& summary = m_state.summary();
    const double total = summary.total();
    const QList<ActivitySummary::AppTotal> apps = ScreenTimeAllApps::filtered(summary.apps, m_state.appSearch());
    for (qsizetype i = 0; i < m_rows.size() && i < apps.size(); ++i)
        m_rows[i]->setEntry(apps[i], total);
    while (m_rows.size() < apps.size()) {
        // Tab reaches the rows from the search field; Return there still closes the sheet.
        auto* row = new ScreenTimeRankingRow(apps[m_rows.size()], total, m_state, true, listWidget());
        appendToList(row);
        m_rows.append(row);
    }
    for (qsizetype i = 0; i < m_rows.size(); ++i)
        m_rows[i]->setVisible(i < apps.size());
    setEmptyTextShown(apps.isEmpty());
}

QList<ScreenTimeRankingRow*> ScreenTimeAllAppsSheet::visibleRows() const
{
    QList<ScreenTimeRankingRow*> rows;
    for (ScreenTimeRankingRow* row : m_rows)
        if (!row->isHidden())
            rows.append(row);
    return rows;
}
