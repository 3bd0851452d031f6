#include "UI/EasedValue.h"

#include "UI/Appearance.h"

#include <QVariantAnimation>
#include <QWidget>

EasedValue::EasedValue(qreal initial, int durationMs, const QEasingCurve& curve, QObject* parent)
    : QObject(parent)
    , m_value(initial)
    , m_target(initial)
    , m_animation(new QVariantAnimation(this))
{
    m_animation->setDuration(durationMs);
    m_animation->setEasingCurve(curve);
    connect(m_animation, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) { set(value.toReal()); });
}

bool EasedValue::isAnimating() const
{
    return m_animation->state() == QAbstractAnimation::Running;
}

bool EasedValue::shouldAnimate(const QWidget* widget)
{
    return widget && widget->isVisible() && !AppearanceManager::shared().reduceMotion();
}

void EasedValue::setTarget(qreal target, bool animate)
{
    if (target == m_target && (animate || !isAnimating()))
        return;
    m_target = target;
    m_animation->stop();
    if (!animate || target == m_value) {
        set(target);
        return;
    }
    m_animation->setStartValue(m_value);
    m_animation->setEndValue(target);
    m_animation->start();
}

void EasedValue::set(qreal value)
{
    if (value == m_value)
        return;
    m_value = value;
    Q_EMIT valueChanged(value);
}
