#pragma once

#include <QWidget>

// The frame of a page card: the card fill in a radius-20 rectangle with a faint shadow around it
// (inside the frame: place it with ScreenTimePageCard::shadowBleed()), its content padded 18 inside
// the fill.
class ScreenTimeCardFrame : public QWidget {
    Q_OBJECT
public:
    explicit ScreenTimeCardFrame(QWidget* parent = nullptr);
    // The rectangle the fill occupies.
    QRectF fillRect() const;

protected:
    void paintEvent(QPaintEvent* event) override;
};
