#pragma once

#include <QColor>
#include <QTimer>
#include <QWidget>

// A small indeterminate progress indicator. It stands still with reduce motion on.
class Spinner : public QWidget {
    Q_OBJECT
public:
    explicit Spinner(int diameter = 14, QWidget* parent = nullptr);

    void setColor(const QColor& color);
    bool isAnimating() const { return m_timer.isActive(); }
    QSize sizeHint() const override { return QSize(m_diameter, m_diameter); }

protected:
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void updateTimer();

    int m_diameter;
    int m_step = 0;
    QColor m_color;
    QTimer m_timer;
};
