#pragma once

#include "ScreenTimeMonitor/Page/ScreenTimeCardFrame.h"
#include "ScreenTimeMonitor/Page/ScreenTimeDivider.h"
#include "ScreenTimeMonitor/Page/ScreenTimeFirstFitLayout.h"
#include "ScreenTimeMonitor/Page/ScreenTimeIconStack.h"
#include "ScreenTimeMonitor/Page/ScreenTimePicker.h"
#include "ScreenTimeMonitor/Page/ScreenTimeSheetModels.h"
#include "UI/RowButton.h"

#include <QAbstractButton>
#include <QList>
#include <QTimeZone>

class FittedLabel;
class PaletteLabel;
class QPushButton;
class QVBoxLayout;
class ScreenTimePageState;
class ScreenTimeSymbol;

// One period of the timeline: title, the first applications, duration and span count. A click
// (or Space or Enter) opens the period's spans in the details sheet.
class ScreenTimePeriodRowButton : public RowButton {
    Q_OBJECT
public:
    explicit ScreenTimePeriodRowButton(QWidget* parent = nullptr);
    void setRow(const ScreenTimePeriodRow& row);
    const ScreenTimePeriodRow& row() const { return m_row; }

    // Parts the tests read.
    QString titleText() const;
    QString namesText() const;
    QString moreAppsText() const;
    bool moreAppsShown() const;
    int iconCount() const;
    QStringList iconInitials() const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    ScreenTimePeriodRow m_row;
    PaletteLabel* m_title = nullptr;
    ScreenTimeIconStack* m_icons = nullptr;
    FittedLabel* m_names = nullptr;
    PaletteLabel* m_more = nullptr;
    PaletteLabel* m_duration = nullptr;
    PaletteLabel* m_spanCount = nullptr;
};

// The screen-time page's activity timeline card: heading, the application and period filters,
// the newest five periods with recorded use, and a footer that counts all periods and opens every
// span of the timeline. It follows the page state and updates its widgets in place; nothing is
// rebuilt or refilled when what it shows is the same. The card draws its own card surface.
class ScreenTimeTimelineCard : public ScreenTimeCardFrame {
    Q_OBJECT
public:
    explicit ScreenTimeTimelineCard(ScreenTimePageState& state, QWidget* parent = nullptr);

    // A period's title: the abbreviated date in the 7-day view; the start and end times of the
    // hour joined by an en dash in the day view.
    static QString periodTitle(ActivityInstant start, ActivityInstant end, bool weekly, const QTimeZone& zone);

    const ScreenTimeTimelineModel& model() const { return m_model; }

    // Parts the tests drive and read.
    ScreenTimePicker* appPicker() const { return m_appPicker; }
    ScreenTimePicker* bucketPicker() const { return m_bucketPicker; }
    QPushButton* resetButton() const { return m_reset; }
    QPushButton* detailsButton() const { return m_detailsButton; }
    QList<ScreenTimePeriodRowButton*> visibleRows() const;
    bool emptyTextShown() const;
    bool footerShown() const;
    QString footerCountText() const;
    QWidget* filterRow() const { return m_filterRow; }
    QString headingDetail() const { return m_headingKey; }

private:
    void refresh();
    void pickApp(int index);
    void pickBucket(int index);

    ScreenTimePageState& m_state;
    ScreenTimeTimelineModel m_model;
    QVBoxLayout* m_column = nullptr;
    QWidget* m_heading = nullptr;
    QString m_headingKey;
    QWidget* m_filterRow = nullptr;
    ScreenTimeFirstFitLayout* m_filterLayout = nullptr;
    ScreenTimePicker* m_appPicker = nullptr;
    ScreenTimePicker* m_bucketPicker = nullptr;
    QPushButton* m_reset = nullptr;
    PaletteLabel* m_empty = nullptr;
    QList<ScreenTimePeriodRowButton*> m_rows;
    QList<ScreenTimeDivider*> m_dividers;
    QWidget* m_footer = nullptr;
    PaletteLabel* m_footerCount = nullptr;
    QPushButton* m_detailsButton = nullptr;
};
