#include "UI/Spinner.h"

#include "UI/Appearance.h"

#include <QPainter>

#include <cmath>

namespace {
constexpr int kSpokes = 8;
}

Spinner::Spinner(int diameter, QWidget* parent)
    : QWidget(parent)
    , m_diameter(diameter)
{
    setFixedSize(diameter, diameter);
    m_timer.setInterval(90);
    connect(&m_timer, &QTimer::timeout, this, [this] {
        m_step = (m_step + 1) % kSpokes;
        update();
    });
    connect(&AppearanceManager::shared(), &AppearanceManager::changed, this, &Spinner::updateTimer);
}

void Spinner::setColor(const QColor& color)
{
    m_color = color;
    update();
}

void Spinner::showEvent(QShowEvent*)
{
    updateTimer();
}

void Spinner::hideEvent(QHideEvent*)
{
    m_timer.stop();
}

void Spinner::updateTimer()
{
    if (isVisible() && !AppearanceManager::shared().reduceMotion())
        m_timer.start();
    else
        m_timer.stop();
}

void Spinner::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QColor base = m_color.isValid() ? m_color : palette().color(QPalette::WindowText);
    const QPointF centre = QRectF(rect()).center();
    const qreal outer = m_diameter / 2.0;
    const qreal inner = outer * 0.45;
    for (int i = 0; i < kSpokes; ++i) {
        QColor c = base;
        const int age = (m_step - i + kSpokes) % kSpokes;
        c.setAlphaF(base.alphaF() * (1.0 - age / double(kSpokes)) * 0.9 + 0.1);
        const qreal angle = 2 * M_PI * i / kSpokes;
        QPen pen(c, std::max(1.5, m_diameter / 9.0), Qt::SolidLine, Qt::RoundCap);
        painter.setPen(pen);
        painter.drawLine(centre + QPointF(std::cos(angle) * inner, std::sin(angle) * inner),
                         centre + QPointF(std::cos(angle) * (outer - 1), std::sin(angle) * (outer - 1)));
    }
}
