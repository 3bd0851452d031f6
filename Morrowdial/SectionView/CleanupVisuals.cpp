#include "SectionView/CleanupVisuals.h"

#include "UI/Appearance.h"
#include "UI/OnePalette.h"

#include <QConicalGradient>
#include <QLinearGradient>
#include <QPainter>
#include <QVariantAnimation>

#include <cmath>

namespace BroomIcon {

QPainterPath path(const QRectF& rect)
{
    const auto at = [&rect](qreal x, qreal y) {
        return QPointF(rect.left() + rect.width() * x / 24.0, rect.top() + rect.height() * y / 24.0);
    };
    QPainterPath path;
    path.moveTo(at(12, 11));
    path.lineTo(at(20, 3));
    path.moveTo(at(10, 9));
    path.lineTo(at(15, 14));
    path.lineTo(at(10, 21));
    path.quadTo(at(5, 20), at(3, 14));
    path.closeSubpath();
    path.moveTo(at(7, 14));
    path.lineTo(at(11, 18));
    path.moveTo(at(9, 12));
    path.lineTo(at(13, 16));
    return path;
}

} // namespace BroomIcon

namespace CleanupVisualsModel {

QRectF sweepBand(const QSizeF& size, qreal travel, bool reduceMotion)
{
    const qreal width = size.width();
    const qreal t = std::isfinite(travel) ? std::clamp<qreal>(travel, 0, 1) : 0;
    const qreal left = reduceMotion ? 0.2 * width : -0.6 * width + t * 1.6 * width;
    return QRectF(left, 0, 0.6 * width, size.height());
}

} // namespace CleanupVisualsModel

namespace {

// An arc of the circle inscribed in `rect` from fraction `from` to `to` of its outline, which starts
// at three o'clock and runs clockwise.
void strokeArc(QPainter& painter, const QRectF& rect, qreal from, qreal to, const QPen& pen)
{
    painter.setPen(pen);
    painter.setBrush(Qt::NoBrush);
    // Qt counts angles anticlockwise in sixteenths of a degree.
    painter.drawArc(rect, int(std::lround(-from * 360 * 16)), int(std::lround(-(to - from) * 360 * 16)));
}

QColor withAlpha(QColor color, qreal alpha)
{
    color.setAlphaF(float(alpha));
    return color;
}

} // namespace

MemoryCleanupRing::MemoryCleanupRing(QWidget* parent)
    : QWidget(parent)
    , m_spin(new QVariantAnimation(this))
{
    setAttribute(Qt::WA_TransparentForMouseEvents);
    m_spin->setStartValue(0.0);
    m_spin->setEndValue(360.0);
    m_spin->setDuration(1100);
    m_spin->setLoopCount(-1);
    connect(m_spin, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) {
        m_angle = value.toReal();
        update();
    });
}

bool MemoryCleanupRing::isSpinning() const
{
    return m_spin->state() == QAbstractAnimation::Running;
}

void MemoryCleanupRing::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    m_angle = 0;
    if (!AppearanceManager::shared().reduceMotion())
        m_spin->start();
}

void MemoryCleanupRing::hideEvent(QHideEvent* event)
{
    m_spin->stop();
    m_angle = 0;
    QWidget::hideEvent(event);
}

void MemoryCleanupRing::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const qreal side = std::min(width(), height());
    const QPointF centre = QRectF(rect()).center();
    painter.translate(centre);
    painter.rotate(m_angle);
    // Inset by half the widest line so the strokes stay inside the widget.
    const QRectF circle(-side / 2 + 2, -side / 2 + 2, side - 4, side - 4);

    const QColor mint = OnePalette::mint();
    // The gradient runs clockwise from three o'clock; Qt's conical gradient runs anticlockwise,
    // so the stops are mirrored.
    QConicalGradient gradient(QPointF(0, 0), 0);
    gradient.setColorAt(0.0, mint);
    gradient.setColorAt(0.5, withAlpha(mint, 0.35));
    gradient.setColorAt(1.0, withAlpha(mint, 0.0));
    QPen sweep(QBrush(gradient), 3, Qt::SolidLine, Qt::RoundCap, Qt::MiterJoin);
    strokeArc(painter, circle, 0.03, 0.80, sweep);
    strokeArc(painter, circle, 0.84, 0.87, QPen(mint, 4, Qt::SolidLine, Qt::RoundCap, Qt::MiterJoin));
    strokeArc(painter, circle, 0.92, 0.93, QPen(withAlpha(mint, 0.6), 3, Qt::SolidLine, Qt::RoundCap, Qt::MiterJoin));
}

MemoryCleanupSweep::MemoryCleanupSweep(QWidget* parent)
    : QWidget(parent)
    , m_travelAnimation(new QVariantAnimation(this))
{
    setAttribute(Qt::WA_TransparentForMouseEvents);
    m_travelAnimation->setStartValue(0.0);
    m_travelAnimation->setEndValue(1.0);
    m_travelAnimation->setDuration(900);
    m_travelAnimation->setLoopCount(-1);
    connect(m_travelAnimation, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) {
        m_travel = value.toReal();
        update();
    });
}

void MemoryCleanupSweep::setCleaning(bool cleaning)
{
    if (m_cleaning == cleaning)
        return;
    m_cleaning = cleaning;
    updateAnimation();
    update();
}

void MemoryCleanupSweep::setCornerRadius(qreal radius)
{
    m_radius = radius;
    update();
}

bool MemoryCleanupSweep::isTraveling() const
{
    return m_travelAnimation->state() == QAbstractAnimation::Running;
}

QRectF MemoryCleanupSweep::bandRect() const
{
    if (!m_cleaning)
        return QRectF();
    return CleanupVisualsModel::sweepBand(size(), m_travel, AppearanceManager::shared().reduceMotion());
}

void MemoryCleanupSweep::updateAnimation()
{
    // Every clean-up, and every showing, starts the band again from the left.
    const bool run = m_cleaning && isVisible() && !AppearanceManager::shared().reduceMotion();
    if (run && !isTraveling()) {
        m_travel = 0;
        m_travelAnimation->start();
    } else if (!run) {
        m_travelAnimation->stop();
        m_travel = 0;
    }
}

void MemoryCleanupSweep::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    updateAnimation();
}

void MemoryCleanupSweep::hideEvent(QHideEvent* event)
{
    m_travelAnimation->stop();
    m_travel = 0;
    QWidget::hideEvent(event);
}

void MemoryCleanupSweep::paintEvent(QPaintEvent*)
{
    const QRectF band = bandRect();
    if (band.isEmpty())
        return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath clip;
    clip.addRoundedRect(QRectF(rect()), m_radius, m_radius);
    painter.setClipPath(clip);
    const QColor mint = OnePalette::mint();
    QLinearGradient gradient(band.topLeft(), band.topRight());
    gradient.setColorAt(0.0, withAlpha(mint, 0.0));
    gradient.setColorAt(0.5, withAlpha(mint, 0.18));
    gradient.setColorAt(1.0, withAlpha(mint, 0.0));
    painter.fillRect(band, gradient);
}
