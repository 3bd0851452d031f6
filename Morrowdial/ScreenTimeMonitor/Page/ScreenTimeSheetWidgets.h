#pragma once

#include "ScreenTimeMonitor/ActivityRecorder.h"
#include "UI/Appearance.h"
#include "UI/PaletteLabel.h"

#include <QComboBox>
#include <QDialog>
#include <QLabel>
#include <QLayout>
#include <QList>
#include <QStringList>
#include <QVariant>
#include <QWidget>

#include <optional>

class QLineEdit;
class QPushButton;
class QScrollArea;
class QVBoxLayout;

// Small pieces shared by the timeline card and the two sheets. Colours given as pairs resolve
// again whenever the appearance changes.

// A named symbol as a fixed-size picture in one tint.
class ScreenTimeSymbol : public QWidget {
    Q_OBJECT
public:
    ScreenTimeSymbol(const QString& name, int size, const ColorPair& tint, QWidget* parent = nullptr);
    void setSymbol(const QString& name, const ColorPair& tint);
    QString symbol() const { return m_name; }
    QSize sizeHint() const override { return QSize(m_size, m_size); }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString m_name;
    int m_size;
    ColorPair m_tint;
};

// Application icons side by side, each `size` square, overlapping by `overlap`.
class ScreenTimeIconStack : public QWidget {
    Q_OBJECT
public:
    ScreenTimeIconStack(int size, int overlap, QWidget* parent = nullptr);
    void setApps(const QList<ActivityApp>& apps);
    const QList<ActivityApp>& apps() const { return m_apps; }
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    int m_size;
    int m_overlap;
    QList<ActivityApp> m_apps;
};

// A hairline between rows: the text colour, faint.
class ScreenTimeDivider : public QWidget {
    Q_OBJECT
public:
    explicit ScreenTimeDivider(QWidget* parent = nullptr);
    QSize sizeHint() const override { return QSize(1, 1); }

protected:
    void paintEvent(QPaintEvent* event) override;
};

// A picker that never refills its list while the list is open, and never when the options are
// the same: a refill closes the popup and loses the user's place. A change that arrives while it
// is open waits until it has closed. Each option carries the value it stands for.
class ScreenTimePicker : public QComboBox {
    Q_OBJECT
public:
    struct Option {
        QString text;
        QVariant value;
        friend bool operator==(const Option&, const Option&) = default;
    };

    explicit ScreenTimePicker(QWidget* parent = nullptr);
    // The options and the shown index (-1: none of them).
    void setOptions(const QList<Option>& options, int index);
    QList<Option> options() const;
    bool isPopupOpen() const { return m_open; }
    // How many times the list was filled anew.
    int refillCount() const { return m_refills; }

    void showPopup() override;
    void hidePopup() override;

private:
    void apply(const QList<Option>& options, int index);

    bool m_open = false;
    std::optional<std::pair<QList<Option>, int>> m_pending;
    int m_refills = 0;
};

// Lays its items out in one row when they fit the width, otherwise one below the other,
// leading-aligned. The row's items are vertically centred.
class ScreenTimeFirstFitLayout : public QLayout {
public:
    ScreenTimeFirstFitLayout(int rowSpacing, int columnSpacing, QWidget* parent = nullptr);
    ~ScreenTimeFirstFitLayout() override;

    void addItem(QLayoutItem* item) override;
    QLayoutItem* itemAt(int index) const override;
    QLayoutItem* takeAt(int index) override;
    int count() const override { return int(m_items.size()); }
    QSize sizeHint() const override;
    QSize minimumSize() const override;
    Qt::Orientations expandingDirections() const override { return {}; }
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    void setGeometry(const QRect& rect) override;

    // Whether the items fit side by side in `width` (without margins).
    bool fitsInRow(int width) const;

private:
    QList<QLayoutItem*> visibleItems() const;
    int rowWidth() const;

    QList<QLayoutItem*> m_items;
    int m_rowSpacing;
    int m_columnSpacing;
};

// The frame of a page card: the card fill in a radius-20 rectangle with a faint shadow, its
// content padded 18 inside the fill.
class ScreenTimeCardFrame : public QWidget {
    Q_OBJECT
public:
    explicit ScreenTimeCardFrame(QWidget* parent = nullptr);
    // Room kept below the fill for the shadow.
    static int shadowMargin();
    // The rectangle the fill occupies.
    QRectF fillRect() const;

protected:
    void paintEvent(QPaintEvent* event) override;
};

// The frame both sheets of the page share: a window-modal dialog, 640 wide, on the page's canvas,
// that deletes itself once closed. A title row ends in the default "完成" button, so Return closes
// the sheet as Escape does; the application search field follows, then a fixed-height list whose
// empty text stands in for rows. The sheet adds its rows to the list and any footer below it.
class ScreenTimeSheet : public QDialog {
    Q_OBJECT
public:
    // Parts the tests drive and read.
    QLineEdit* searchField() const { return m_search; }
    QPushButton* doneButton() const { return m_done; }
    bool emptyTextShown() const;

protected:
    // `emptyKey` is the source text of the empty list; `rowSpacing` separates the list's rows.
    ScreenTimeSheet(const QString& emptyKey, int rowSpacing, QWidget* parent);

    PaletteLabel* title() const { return m_title; }
    // Lines under the title go here.
    QVBoxLayout* titleColumn() const { return m_titles; }
    // Everything below the list goes here.
    QVBoxLayout* column() const { return m_column; }
    // The parent for the list's rows.
    QWidget* listWidget() const;
    // Adds a row after the list's other rows.
    void appendToList(QWidget* row);
    void setEmptyTextShown(bool shown);
    void scrollToTop();
    // Shows the state's search text; the field keeps its cursor when it holds that text already.
    void showSearch(const QString& text);
    // Closes the sheet, unless it is closing already: what the sheet tells the state on closing
    // makes the state change again.
    void dismiss();
    // Closes the sheet as soon as the caller has opened it: it has nothing to show.
    void dismissSoon();

private:
    void paintCanvas();

    bool m_closing = false;
    QVBoxLayout* m_column = nullptr;
    QVBoxLayout* m_titles = nullptr;
    PaletteLabel* m_title = nullptr;
    QPushButton* m_done = nullptr;
    QLineEdit* m_search = nullptr;
    QScrollArea* m_scroll = nullptr;
    QVBoxLayout* m_list = nullptr;
    PaletteLabel* m_empty = nullptr;
};

// Gives the widget and its standard controls (fields, buttons, pickers) the page's colours in the
// current appearance: `window` behind them, the card colour inside fields and buttons.
void applyScreenTimeControlColors(QWidget* widget, const ColorPair& window);
