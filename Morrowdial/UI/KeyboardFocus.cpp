#include "UI/KeyboardFocus.h"

#include "UI/OnePalette.h"

#include <QEvent>
#include <QFocusEvent>
#include <QPainter>
#include <QPen>
#include <QRectF>
#include <QWidget>

namespace {

// Follows the focus of the widget it is made for, and draws the ring once the widget's own
// painting is done: it takes the paint event first, hands it to the widget, then paints over the
// result, still inside that paint event. A stock control needs no subclass for it.
class RingPainter : public QObject {
public:
    RingPainter(QWidget* widget, qreal radius) : QObject(widget), m_widget(widget), m_radius(radius)
    {
        setObjectName(QStringLiteral("keyboardFocusRing"));
        widget->installEventFilter(this);
    }

    void setRadius(qreal radius)
    {
        m_radius = radius;
        m_widget->update();
    }
    bool shows() const { return m_keyboard && m_widget->hasFocus(); }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (watched != m_widget)
            return false;
        switch (event->type()) {
        case QEvent::FocusIn:
            m_keyboard = KeyboardFocus::cameByKeyboard(static_cast<QFocusEvent*>(event)->reason());
            m_widget->update();
            return false;
        case QEvent::FocusOut:
            m_keyboard = false;
            m_widget->update();
            return false;
        case QEvent::Paint: {
            if (!shows())
                return false;
            static_cast<QObject*>(m_widget)->event(event);
            QPainter painter(m_widget);
            KeyboardFocus::paintRing(painter, QRectF(m_widget->rect()), m_radius);
            return true;
        }
        default:
            return false;
        }
    }

private:
    QWidget* m_widget;
    qreal m_radius;
    bool m_keyboard = false;
};

RingPainter* ringOf(const QWidget* widget)
{
    return widget ? widget->findChild<RingPainter*>(QStringLiteral("keyboardFocusRing"), Qt::FindDirectChildrenOnly) : nullptr;
}

} // namespace

namespace KeyboardFocus {

void paintRing(QPainter& painter, const QRectF& rect, qreal radius)
{
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(OnePalette::blue(), 2));
    painter.setBrush(Qt::NoBrush);
    painter.drawRoundedRect(rect.adjusted(1, 1, -1, -1), radius, radius);
    painter.restore();
}

void addRing(QWidget* widget, qreal radius)
{
    if (!widget)
        return;
    if (RingPainter* ring = ringOf(widget))
        ring->setRadius(radius);
    else
        new RingPainter(widget, radius);
}

bool showsRing(const QWidget* widget)
{
    const RingPainter* ring = ringOf(widget);
    return ring && ring->shows();
}

} // namespace KeyboardFocus
