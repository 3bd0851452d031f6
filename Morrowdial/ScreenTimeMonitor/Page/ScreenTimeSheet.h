#pragma once

#include "UI/PaletteLabel.h"

#include <QDialog>

class QLineEdit;
class QPushButton;
class QScrollArea;
class QVBoxLayout;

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
