#pragma once

#include <QColor>
#include <QDate>
#include <QFrame>

class QCalendarWidget;
class QPushButton;

// The day button's calendar popover: a month calendar that offers only the days the monitor
// keeps, with "今天" and "完成" under it. A window of its own (a popup), so a click outside
// closes it.
//
// The calendar is drawn in the program's colours rather than the stock ones: the day names on the
// card in the secondary text colour (no band, no red weekends), the days it refuses in grey, the days of the neighbouring months that can
// be picked in the secondary text colour (still readable, but told apart from the shown month's
// on either side of it), today in the link colour while another day is picked, and the program's
// chevrons for the months and after the month's name. The month and year sit on the popover's
// card in the text colour, not on the stock calendar's highlight band, and the popover is a
// rounded card like the program's menus and tooltips.
class ScreenTimeCalendarPopup : public QFrame {
    Q_OBJECT
public:
    explicit ScreenTimeCalendarPopup(QWidget* parent = nullptr);

    // The days that can be picked, the last of them today, and the one shown as picked.
    void setDays(QDate first, QDate last);
    void setPicked(QDate day);
    // The weekday of the first column: the user's, as the agents' week range starts its weeks,
    // whatever the chosen language's locale would say. Kept across changes of the locale.
    void setFirstDayOfWeek(Qt::DayOfWeek day);

    QCalendarWidget* calendar() const { return m_calendar; }
    QPushButton* todayButton() const { return m_today; }
    QPushButton* doneButton() const { return m_done; }

    // How the calendar writes the number of `date` on the page of the month of `shown`: picked,
    // refused (grey), a day of another month that can be picked, today (the last day that can be
    // picked, when it is not the picked one) or any other day, weekends alike.
    enum class DayKind { picked, refused, otherMonth, today, day };
    static DayKind dayKind(QDate date, QDate shown, QDate picked, QDate first, QDate last);
    // Its colours in the calendar's palette (the program's palette of the appearance): the
    // highlight for the picked day, the disabled text for a refused one, the secondary text for a
    // day of another month, the link colour for today, the text colour for the rest.
    static QColor dayTextColor(DayKind kind, const QPalette& palette);
    static QColor dayBackground(DayKind kind, const QPalette& palette);
    // The row of day names over the columns: the card, and the secondary text colour.
    static QColor headerBackground(const QPalette& palette);
    static QColor headerTextColor(const QPalette& palette);

Q_SIGNALS:
    void dayPicked(QDate date);
    void todayPressed();
    void donePressed();
    // Closed by a click outside, or hidden by the page.
    void hidden();

protected:
    void changeEvent(QEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void applyAppearance();

    QCalendarWidget* m_calendar = nullptr;
    QPushButton* m_today = nullptr;
    QPushButton* m_done = nullptr;
};
