#include "ScreenTimeMonitor/Page/ScreenTimeCalendarPopup.h"

#include "Core/L10n.h"
#include "UI/Appearance.h"
#include "UI/ButtonStyles.h"
#include "UI/ControlText.h"
#include "UI/KitControlStyle.h"
#include "UI/OnePalette.h"
#include "UI/SymbolIcon.h"
#include "UI/UiFonts.h"

#include <QCalendarWidget>
#include <QEvent>
#include <QHBoxLayout>
#include <QIcon>
#include <QPainter>
#include <QProxyStyle>
#include <QPushButton>
#include <QStyleOptionToolButton>
#include <QTextCharFormat>
#include <QToolButton>
#include <QVBoxLayout>

#include <optional>

namespace {

// The month button opens the list of months. Qt draws its menu arrow in the button's bottom
// corner, under the month name's last letter; here the name is followed by the kit's chevron,
// centred on the text, and the button is that much wider. No base style of its own: it draws over
// the application's.
class MonthButtonStyle : public QProxyStyle {
public:
    static constexpr int kChevron = 10;
    static constexpr int kGap = 4;

    QSize sizeFromContents(ContentsType type, const QStyleOption* option, const QSize& size, const QWidget* widget) const override
    {
        QSize result = QProxyStyle::sizeFromContents(type, option, size, widget);
        if (type == CT_ToolButton)
            result.rwidth() += kGap + kChevron;
        return result;
    }

    void drawComplexControl(ComplexControl control, const QStyleOptionComplex* option, QPainter* painter,
                            const QWidget* widget) const override
    {
        const auto* button = qstyleoption_cast<const QStyleOptionToolButton*>(option);
        if (control != CC_ToolButton || !button) {
            QProxyStyle::drawComplexControl(control, option, painter, widget);
            return;
        }
        // The button's own look (raised under the pointer) without its label and arrow.
        QStyleOptionToolButton panel(*button);
        panel.features &= ~QStyleOptionToolButton::HasMenu;
        panel.text.clear();
        panel.icon = QIcon();
        QProxyStyle::drawComplexControl(control, &panel, painter, widget);

        const QFontMetrics metrics(button->font);
        const int textWidth = metrics.horizontalAdvance(button->text);
        const QRect r = button->rect;
        const int left = r.left() + (r.width() - (textWidth + kGap + kChevron)) / 2;
        const QColor ink = button->palette.color(QPalette::ButtonText);
        painter->save();
        painter->setRenderHint(QPainter::Antialiasing);
        painter->setFont(button->font);
        painter->setPen(ink);
        painter->drawText(QRect(left, r.top(), textWidth, r.height()), int(Qt::AlignLeft | Qt::AlignVCenter) | Qt::TextSingleLine,
                          button->text);
        SymbolIcon::paint(*painter, QRectF(left + textWidth + kGap, r.top() + (r.height() - kChevron) / 2.0, kChevron, kChevron),
                          QStringLiteral("chevron.down"), ink);
        painter->restore();
    }
};

// The stock calendar writes a day of a neighbouring month in the disabled colour whatever its
// format says, and a day out of range like any other; every day is drawn here instead.
class DayCalendar : public QCalendarWidget {
public:
    explicit DayCalendar(QWidget* parent) : QCalendarWidget(parent)
    {
        setVerticalHeaderFormat(QCalendarWidget::NoVerticalHeader);
        if (auto* month = findChild<QToolButton*>(QStringLiteral("qt_calendar_monthbutton"))) {
            // A child of the calendar made after its buttons, so it outlives them.
            auto* style = new MonthButtonStyle;
            style->setParent(this);
            month->setStyle(style);
        }
        applyLooks();
    }

    void setFirstWeekday(Qt::DayOfWeek day)
    {
        m_firstWeekday = day;
        if (firstDayOfWeek() != day)
            setFirstDayOfWeek(day);
    }

    // The day names over the columns and the month chevrons, in the current palette.
    void applyLooks()
    {
        // The day names on the card itself in the secondary text colour, every day alike: the stock
        // header is a band of the alternate base (the sidebar's green-grey) with weekends in red.
        QTextCharFormat names;
        names.setBackground(ScreenTimeCalendarPopup::headerBackground(palette()));
        names.setForeground(ScreenTimeCalendarPopup::headerTextColor(palette()));
        setHeaderTextFormat(names);
        for (int day = Qt::Monday; day <= Qt::Sunday; ++day)
            setWeekdayTextFormat(Qt::DayOfWeek(day), names);
        // The stock bar is a band of the highlight with its buttons in the highlighted text; here it
        // is the popover's card, written in the text colour. The year button takes its text from
        // the highlighted text whenever it paints, and its bar's palette under the pointer.
        const QColor ink = palette().color(QPalette::Text);
        const auto inkIn = [&ink](QWidget* widget) {
            QPalette inked = widget->palette();
            for (QPalette::ColorRole role : {QPalette::WindowText, QPalette::ButtonText, QPalette::HighlightedText})
                inked.setColor(role, ink);
            widget->setPalette(inked);
        };
        if (auto* bar = findChild<QWidget*>(QStringLiteral("qt_calendar_navigationbar"))) {
            bar->setBackgroundRole(QPalette::Base);
            inkIn(bar);
        }
        for (const char* name : {"qt_calendar_prevmonth", "qt_calendar_nextmonth", "qt_calendar_monthbutton", "qt_calendar_yearbutton"}) {
            if (auto* button = findChild<QToolButton*>(QLatin1String(name)))
                inkIn(button);
        }
        const bool rightToLeft = isRightToLeft();
        setChevron(QStringLiteral("qt_calendar_prevmonth"), rightToLeft ? QStringLiteral("chevron.right") : QStringLiteral("chevron.left"), ink);
        setChevron(QStringLiteral("qt_calendar_nextmonth"), rightToLeft ? QStringLiteral("chevron.left") : QStringLiteral("chevron.right"), ink);
    }

protected:
    void paintCell(QPainter* painter, const QRect& rect, QDate date) const override
    {
        using Popup = ScreenTimeCalendarPopup;
        const Popup::DayKind kind
            = Popup::dayKind(date, QDate(yearShown(), monthShown(), 1), selectedDate(), minimumDate(), maximumDate());
        painter->save();
        if (kind == Popup::DayKind::picked)
            painter->fillRect(rect, Popup::dayBackground(kind, palette()));
        painter->setPen(Popup::dayTextColor(kind, palette()));
        QFont number = font();
        if (kind == Popup::DayKind::today)
            number.setWeight(QFont::Bold);
        painter->setFont(number);
        painter->drawText(rect, Qt::AlignCenter, locale().toString(date.day()));
        painter->restore();
    }

    void changeEvent(QEvent* event) override
    {
        QCalendarWidget::changeEvent(event);
        // The stock calendar puts its own arrows back on these.
        switch (event->type()) {
        case QEvent::PaletteChange:
        case QEvent::LocaleChange:
        case QEvent::LayoutDirectionChange:
        case QEvent::StyleChange:
            applyLooks();
            break;
        default:
            break;
        }
        // The stock calendar takes the first weekday of every new locale.
        if (event->type() == QEvent::LocaleChange && m_firstWeekday && firstDayOfWeek() != *m_firstWeekday)
            setFirstDayOfWeek(*m_firstWeekday);
    }

private:
    void setChevron(const QString& button, const QString& symbol, const QColor& ink)
    {
        auto* arrow = findChild<QToolButton*>(button);
        if (!arrow)
            return;
        const int side = 14;
        const QPixmap pixmap = SymbolIcon::pixmap(symbol, ink, side, devicePixelRatioF());
        if (!pixmap.isNull()) {
            arrow->setIconSize(QSize(side, side));
            arrow->setIcon(QIcon(pixmap));
        }
    }

    std::optional<Qt::DayOfWeek> m_firstWeekday;
};

} // namespace

ScreenTimeCalendarPopup::ScreenTimeCalendarPopup(QWidget* parent) : QFrame(parent, Qt::Popup)
{
    setObjectName(QStringLiteral("calendarPopup"));
    // Its rounded card is painted below, in place of the stock frame.
    setFrameShape(QFrame::NoFrame);
    // At least 270 wide, and as wide as the calendar asks: its day names in the chosen language
    // and the desktop's font may need more, and a narrower popover would cut off a column.
    setMinimumWidth(270);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(14, 14, 14, 14);
    column->setSpacing(12);
    m_calendar = new DayCalendar(this);
    m_calendar->setAccessibleName(L10n::string(QStringLiteral("日期")));
    column->addWidget(m_calendar, 0, Qt::AlignHCenter);

    auto* buttons = new QHBoxLayout;
    m_today = new QPushButton(ControlText::literal(L10n::string(QStringLiteral("今天"))), this);
    m_today->setObjectName(QStringLiteral("calendarTodayButton"));
    m_done = new QPushButton(ControlText::literal(L10n::string(QStringLiteral("完成"))), this);
    m_done->setObjectName(QStringLiteral("calendarDoneButton"));
    m_done->setDefault(true);
    for (QPushButton* button : {m_today, m_done}) {
        button->setFont(UiFonts::sans(11));
        ButtonStyles::bordered(button);
    }
    buttons->addWidget(m_today);
    buttons->addStretch(1);
    buttons->addWidget(m_done);
    column->addLayout(buttons);

    connect(m_today, &QPushButton::clicked, this, &ScreenTimeCalendarPopup::todayPressed);
    connect(m_done, &QPushButton::clicked, this, &ScreenTimeCalendarPopup::donePressed);
    connect(m_calendar, &QCalendarWidget::clicked, this, &ScreenTimeCalendarPopup::dayPicked);
    // A window of its own takes no palette from the page: it follows the appearance itself.
    connect(&AppearanceManager::shared(), &AppearanceManager::changed, this, &ScreenTimeCalendarPopup::applyAppearance);
    applyAppearance();
}

void ScreenTimeCalendarPopup::setDays(QDate first, QDate last)
{
    if (m_calendar->minimumDate() != first || m_calendar->maximumDate() != last)
        m_calendar->setDateRange(first, last);
}

void ScreenTimeCalendarPopup::setFirstDayOfWeek(Qt::DayOfWeek day)
{
    static_cast<DayCalendar*>(m_calendar)->setFirstWeekday(day);
}

void ScreenTimeCalendarPopup::setPicked(QDate day)
{
    if (m_calendar->selectedDate() != day)
        m_calendar->setSelectedDate(day);
}

ScreenTimeCalendarPopup::DayKind ScreenTimeCalendarPopup::dayKind(QDate date, QDate shown, QDate picked, QDate first,
                                                                  QDate last)
{
    if (date < first || date > last)
        return DayKind::refused;
    if (date == picked)
        return DayKind::picked;
    if (date.year() != shown.year() || date.month() != shown.month())
        return DayKind::otherMonth;
    if (date == last)
        return DayKind::today;
    return DayKind::day;
}

QColor ScreenTimeCalendarPopup::dayTextColor(DayKind kind, const QPalette& palette)
{
    switch (kind) {
    case DayKind::picked: return palette.color(QPalette::HighlightedText);
    case DayKind::refused: return palette.color(QPalette::Disabled, QPalette::Text);
    case DayKind::otherMonth: return palette.color(QPalette::PlaceholderText);
    case DayKind::today: return palette.color(QPalette::Link);
    case DayKind::day: break;
    }
    return palette.color(QPalette::Text);
}

QColor ScreenTimeCalendarPopup::headerBackground(const QPalette& palette)
{
    return palette.color(QPalette::Base);
}

QColor ScreenTimeCalendarPopup::headerTextColor(const QPalette& palette)
{
    return palette.color(QPalette::PlaceholderText);
}

QColor ScreenTimeCalendarPopup::dayBackground(DayKind kind, const QPalette& palette)
{
    return palette.color(kind == DayKind::picked ? QPalette::Highlight : QPalette::Base);
}

void ScreenTimeCalendarPopup::applyAppearance()
{
    setPalette(OnePalette::applicationPalette(AppearanceManager::shared().current()));
}

void ScreenTimeCalendarPopup::changeEvent(QEvent* event)
{
    QFrame::changeEvent(event);
    // Day and month names of another language need another width, and a window keeps the size it
    // was given: the page fits the popover before showing it, and the chosen language's locale
    // may reach it only as it is shown.
    if (event->type() == QEvent::LocaleChange)
        adjustSize();
}

void ScreenTimeCalendarPopup::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    KitControlStyle::paintPopup(painter, QRectF(rect()), AppearanceManager::shared().current());
}

void ScreenTimeCalendarPopup::resizeEvent(QResizeEvent* event)
{
    QFrame::resizeEvent(event);
    setMask(KitControlStyle::popupMask(rect()));
}

void ScreenTimeCalendarPopup::hideEvent(QHideEvent* event)
{
    QFrame::hideEvent(event);
    Q_EMIT hidden();
}
