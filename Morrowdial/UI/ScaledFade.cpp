#include "UI/ScaledFade.h"

#include <QGraphicsOpacityEffect>
#include <QPainter>
#include <QVariantAnimation>

ScaledFade::ScaledFade(QWidget* host, qreal scale)
    : HostOverlay(host)
    , m_scale(scale)
    , m_animation(new QVariantAnimation(this))
{
    setObjectName(QStringLiteral("scaledFade"));
    setAttribute(Qt::WA_NoSystemBackground);
    m_animation->setStartValue(0.0);
    m_animation->setEndValue(1.0);
    m_animation->setEasingCurve(easeOut());
    connect(m_animation, &QVariantAnimation::valueChanged, this, qOverload<>(&QWidget::update));
    connect(m_animation, &QVariantAnimation::finished, this, &ScaledFade::finish);
}

QEasingCurve ScaledFade::easeOut()
{
    QEasingCurve curve(QEasingCurve::BezierSpline);
    curve.addCubicBezierSegment(QPointF(0, 0), QPointF(0.58, 1), QPointF(1, 1));
    return curve;
}

ScaledFade::Picture ScaledFade::pictureOf(QWidget* widget) const
{
    if (!widget || !widget->isVisible())
        return {};
    return {widget->grab(), QRect(widget->mapTo(parentWidget(), QPoint(0, 0)), widget->size())};
}

void ScaledFade::capture(QWidget* leaving)
{
    finish();
    m_leaving = pictureOf(leaving);
}

void ScaledFade::start(QWidget* entering, int durationMs)
{
    m_entering = pictureOf(entering);
    if (m_leaving.pixmap.isNull() && m_entering.pixmap.isNull()) {
        finish();
        return;
    }
    if (!m_entering.pixmap.isNull()) {
        // Shown and working, but drawing nothing: a fully transparent effect skips the drawing.
        auto* effect = new QGraphicsOpacityEffect(entering);
        effect->setOpacity(0);
        entering->setGraphicsEffect(effect);
        m_hidden = entering;
    }
    cover();
    m_animation->setDuration(std::max(1, durationMs));
    m_animation->start();
}

void ScaledFade::finish()
{
    const bool wasShown = isVisible() || m_animation->state() == QAbstractAnimation::Running;
    m_animation->stop();
    if (m_hidden)
        m_hidden->setGraphicsEffect(nullptr);
    m_hidden = nullptr;
    m_leaving = {};
    m_entering = {};
    hide();
    if (wasShown)
        Q_EMIT finished();
}

bool ScaledFade::isRunning() const
{
    return m_animation->state() == QAbstractAnimation::Running;
}

qreal ScaledFade::progress() const
{
    return isRunning() ? m_animation->currentValue().toReal() : 1.0;
}

void ScaledFade::paintPicture(QPainter& painter, const Picture& picture, qreal opacity, qreal scale) const
{
    if (picture.pixmap.isNull() || opacity <= 0)
        return;
    painter.save();
    painter.setOpacity(opacity);
    const QPointF centre = QRectF(picture.rect).center();
    painter.translate(centre);
    painter.scale(scale, scale);
    painter.translate(-centre);
    painter.drawPixmap(picture.rect.topLeft(), picture.pixmap);
    painter.restore();
}

void ScaledFade::paintEvent(QPaintEvent*)
{
    const qreal done = progress();
    QPainter painter(this);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    paintPicture(painter, m_leaving, 1 - done, 1 + (m_scale - 1) * done);
    paintPicture(painter, m_entering, done, m_scale + (1 - m_scale) * done);
}
