#include "UI/CrossFade.h"

#include "UI/EasedValue.h"

#include <QPainter>

CrossFade::CrossFade(QWidget* host, int durationMs)
    : HostOverlay(host)
    , m_fade(new EasedValue(0, durationMs, QEasingCurve::OutCubic, this))
{
    connect(m_fade, &EasedValue::valueChanged, this, [this](qreal opacity) {
        if (opacity <= 0)
            finish();
        else
            update();
    });
}

void CrossFade::capture()
{
    finish();
    QWidget* host = parentWidget();
    m_picture = host->grab();
}

void CrossFade::start()
{
    if (m_picture.isNull())
        return;
    cover();
    m_fade->setTarget(1, false);
    m_fade->setTarget(0, true);
}

void CrossFade::finish()
{
    if (m_fade->value() > 0)
        m_fade->setTarget(0, false);
    m_picture = QPixmap();
    hide();
}

bool CrossFade::isRunning() const
{
    return m_fade->isAnimating();
}

void CrossFade::paintEvent(QPaintEvent*)
{
    if (m_picture.isNull())
        return;
    QPainter painter(this);
    painter.setOpacity(m_fade->value());
    painter.drawPixmap(QPointF(0, 0), m_picture);
}
