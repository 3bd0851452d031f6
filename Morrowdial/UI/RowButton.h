#pragma once

#include "UI/KeyboardFocus.h"

#include <QAbstractButton>

class QPainter;

// A whole row that acts as one button. Tab reaches it, Up and Down (or Left and Right, for a
// list laid out across) move to the neighbouring rows of the same list (its visible sibling
// rows), Space and Enter press it. A ring marks it while the
// keyboard holds the focus there; a click neither takes the focus nor shows the ring, and a click
// anywhere takes the ring away. A checkable
// row shows the state its owner gives it: pressing it never flips the mark by itself. Screen
// readers see a button, a check box when checkable, or a radio button when it is one choice of
// its list (`setExclusive`), named by its accessible name or else its text.
class RowButton : public QAbstractButton {
    Q_OBJECT
public:
    explicit RowButton(QWidget* parent = nullptr);

    bool showsFocusRing() const { return m_focusMark.shows(this); }
    // The ring's corner radius; it follows the row's own shape.
    void setFocusRingRadius(qreal radius) { m_ringRadius = radius; }
    // One checked row of its list at a time, as the owner keeps it.
    void setExclusive(bool exclusive) { m_exclusive = exclusive; }
    bool isExclusive() const { return m_exclusive; }

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    void nextCheckState() override;
    // Draws only the focus ring; a row that paints more calls paintFocusRing() last.
    void paintEvent(QPaintEvent* event) override;
    void paintFocusRing(QPainter& painter) const;

private:
    void moveFocus(int step);

    KeyboardFocus::Mark m_focusMark;
    bool m_exclusive = false;
    qreal m_ringRadius = 8;
};
