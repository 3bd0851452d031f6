#pragma once

#include <QPainterPath>
#include <QRectF>
#include <QSizeF>
#include <QWidget>

class QVariantAnimation;

// The broom glyph of the memory card's clean-up button, drawn on a 24-unit grid stretched into
// `rect`; it is meant to be stroked.
namespace BroomIcon {
QPainterPath path(const QRectF& rect);
}

namespace CleanupVisualsModel {

// The sweep's band in a space of `size`: 0.6 of the width wide, full height. With reduce motion it
// stands in the middle (left edge at 0.2 of the width); otherwise `travel` (0…1) moves its left
// edge from −0.6 of the width to the full width.
QRectF sweepBand(const QSizeF& size, qreal travel, bool reduceMotion);

} // namespace CleanupVisualsModel

// Three mint arcs that turn clockwise once every 1.1 seconds while shown; they stand still with
// reduce motion on. Mouse events pass through.
class MemoryCleanupRing : public QWidget {
    Q_OBJECT
public:
    explicit MemoryCleanupRing(QWidget* parent = nullptr);
    bool isSpinning() const;
    qreal angle() const { return m_angle; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    qreal m_angle = 0;
    QVariantAnimation* m_spin;
};

// A band of mint light that runs across its space every 0.9 seconds while a clean-up runs,
// clipped to a rounded rectangle of `cornerRadius`. Mouse events pass through.
class MemoryCleanupSweep : public QWidget {
    Q_OBJECT
public:
    explicit MemoryCleanupSweep(QWidget* parent = nullptr);
    void setCleaning(bool cleaning);
    bool isCleaning() const { return m_cleaning; }
    void setCornerRadius(qreal radius);
    bool isTraveling() const;
    // The band as drawn now; empty while no clean-up runs.
    QRectF bandRect() const;

protected:
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void updateAnimation();

    bool m_cleaning = false;
    qreal m_radius = 0;
    qreal m_travel = 0;
    QVariantAnimation* m_travelAnimation;
};
