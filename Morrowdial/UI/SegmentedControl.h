#pragma once

#include "UI/KeyboardFocus.h"

#include <QStringList>
#include <QWidget>

// A segmented picker. Only the user's choice reports a change (a click, or Space or Enter on the
// segment the keyboard marks); setCurrentIndex() never does. Tab reaches it, the arrow keys move
// the keyboard's mark between segments, and screen readers see a list of tabs with the chosen one
// selected.
class SegmentedControl : public QWidget {
    Q_OBJECT
public:
    SegmentedControl(const QStringList& options, QWidget* parent = nullptr);
    int currentIndex() const { return m_current; }
    void setCurrentIndex(int index);
    QRect segmentRect(int index) const;
    QSize sizeHint() const override { return {276, 26}; }

    const QStringList& options() const { return m_options; }
    // The segment the keyboard marks while the control has the focus.
    int focusIndex() const { return m_focus; }
    bool showsFocusRing() const { return m_focusMark.shows(this); }

Q_SIGNALS:
    void activated(int index);

protected:
    void paintEvent(QPaintEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;

private:
    void choose(int index);
    void setFocusIndex(int index);

    QStringList m_options;
    int m_current = 0;
    int m_focus = 0;
    KeyboardFocus::Mark m_focusMark;
};
