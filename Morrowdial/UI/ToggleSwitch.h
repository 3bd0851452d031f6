#pragma once

#include <QAbstractButton>

// An on/off switch: a 34 by 20 track with a margin around it, where the kit's focus ring goes
// when Tab reaches it (on the blue track of a switch that is on, a ring would not show).
class ToggleSwitch : public QAbstractButton {
    Q_OBJECT
public:
    static constexpr int ringMargin = 3;
    explicit ToggleSwitch(QWidget* parent = nullptr);
    QSize sizeHint() const override { return {34 + 2 * ringMargin, 20 + 2 * ringMargin}; }

protected:
    void paintEvent(QPaintEvent* event) override;
};
