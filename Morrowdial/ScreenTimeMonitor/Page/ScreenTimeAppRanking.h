#pragma once

#include "ScreenTimeMonitor/ActivitySummary.h"
#include "UI/RowButton.h"

#include <QAbstractButton>
#include <QList>
#include <QString>
#include <QWidget>

class QLabel;
class QPushButton;
class QVBoxLayout;
class ScreenTimeIconStack;
class PaletteLabel;
class ScreenTimePageState;
class ScreenTimeSymbol;

namespace ScreenTimeRanking {

// "33.3%": the share of the range's total, one decimal, a full stop whatever the locale; 0.0%
// for an empty range.
QString shareText(double seconds, double total);
// The bar's share of the track: relative to the total, never to the first application.
double barFraction(double seconds, double total);
// The rows the card shows: the first five, in the summary's order.
QList<ActivitySummary::AppTotal> topApps(const QList<ActivitySummary::AppTotal>& apps);

} // namespace ScreenTimeRanking

// One application's row: icon, name, duration, share and a bar. A click (or Space or Enter)
// toggles the timeline's application filter, which the row shows as its checked state; in the
// all-applications sheet (`dismissOnSelect`) it also closes the sheet.
class ScreenTimeRankingRow : public RowButton {
    Q_OBJECT
public:
    // The side of the chevron at the row's end; the timeline's rows end in the same.
    static constexpr int chevronSize = 14;

    ScreenTimeRankingRow(const ActivitySummary::AppTotal& entry, double total, ScreenTimePageState& state,
                         bool dismissOnSelect, QWidget* parent = nullptr);

    // New figures for the same application; the icon and name stay.
    void setFigures(double seconds, double total);
    // Another application (or the same one) in this row, so a list can keep its rows.
    void setEntry(const ActivitySummary::AppTotal& entry, double total);
    // Follows the page's selection.
    void refreshSelection();
    // Follows the letters the page gives the application's tile.
    void showIcon();

    const ActivitySummary::AppTotal& entry() const { return m_entry; }
    bool isSelectedRow() const { return m_selected; }
    double barFraction() const { return m_fraction; }
    QString durationText() const;
    QString shareText() const;
    QString markSymbol() const;
    QString iconInitials() const;

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void drawSelection();
    void elideName();

    ActivitySummary::AppTotal m_entry;
    ScreenTimePageState& m_state;
    bool m_selected = false;
    double m_fraction = 0;
    ScreenTimeIconStack* m_icon = nullptr;
    PaletteLabel* m_name = nullptr;
    PaletteLabel* m_duration = nullptr;
    PaletteLabel* m_share = nullptr;
    QWidget* m_bar = nullptr;
    ScreenTimeSymbol* m_mark = nullptr;
};

// The ranking card content: heading, the top five rows and the show-all button.
class ScreenTimeAppRanking : public QWidget {
    Q_OBJECT
public:
    explicit ScreenTimeAppRanking(ScreenTimePageState& state, QWidget* parent = nullptr);

    // Follows the summary and the selection; rows are rebuilt only when the applications shown
    // (or their names) changed, otherwise their figures are updated in place.
    void refresh();

    QList<ScreenTimeRankingRow*> rows() const { return m_rows; }
    QLabel* emptyNote() const { return m_empty; }
    QPushButton* showAllButton() const { return m_showAll; }

private:
    ScreenTimePageState& m_state;
    QVBoxLayout* m_layout = nullptr;
    QLabel* m_empty = nullptr;
    QList<ScreenTimeRankingRow*> m_rows;
    QPushButton* m_showAll = nullptr;
};
