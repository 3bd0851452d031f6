#pragma once

#include <QEasingCurve>
#include <QObject>

class QVariantAnimation;
class QWidget;

// A number on screen that eases to each new target. Its animation runs on the application's
// shared animation driver, which ticks only while some animation runs, so a value at rest costs
// no timer. A value whose widget is hidden, or with reduce motion on, lands at once.
class EasedValue : public QObject {
    Q_OBJECT
public:
    EasedValue(qreal initial, int durationMs, const QEasingCurve& curve, QObject* parent = nullptr);

    qreal value() const { return m_value; }
    qreal target() const { return m_target; }
    bool isAnimating() const;
    // Eases from the value shown now when `animate`, else lands at once.
    void setTarget(qreal target, bool animate);
    // Whether a change drawn by `widget` should move: shown, and reduce motion off.
    static bool shouldAnimate(const QWidget* widget);
    // The running animation, for tests that step its time.
    QVariantAnimation* animation() const { return m_animation; }

Q_SIGNALS:
    void valueChanged(qreal value);

private:
    void set(qreal value);

    qreal m_value;
    qreal m_target;
    QVariantAnimation* m_animation;
};
