#pragma once

#include <QWidget>

// A hairline between rows: the text colour, faint.
class ScreenTimeDivider : public QWidget {
    Q_OBJECT
public:
    explicit ScreenTimeDivider(QWidget* parent = nullptr);
    QSize sizeHint() const override { return QSize(1, 1); }

protected:
    void paintEvent(QPaintEvent* event) override;
};
