#include "UI/SegmentedControl.h"

#include "UI/AppearanceColors.h"
#include "UI/CardSurface.h"
#include "UI/UiFonts.h"

#include <QMouseEvent>
#include <QPainter>

SegmentedControl::SegmentedControl(const QStringList& options, QWidget* parent)
    : QWidget(parent), m_options(options)
{
    setFont(UiFonts::sans(11, QFont::Medium));
    setCursor(Qt::PointingHandCursor);
    setFixedSize(sizeHint());
}

void SegmentedControl::setCurrentIndex(int index)
{
    if (index < -1 || index >= m_options.size() || index == m_current)
        return;
    m_current = index;
    update();
}

QRect SegmentedControl::segmentRect(int index) const
{
    if (m_options.isEmpty())
        return {};
    const int w = width() / int(m_options.size());
    return {index * w, 0, index == m_options.size() - 1 ? width() - index * w : w, height()};
}

void SegmentedControl::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    CardSurface::fillRounded(painter, rect(), 7, AppearanceColors::resolve(AppearanceColors::primary(), 0.06));
    for (int i = 0; i < m_options.size(); ++i) {
        const QRectF segment = QRectF(segmentRect(i)).adjusted(2, 2, -2, -2);
        if (i == m_current)
            CardSurface::fillRounded(painter, segment, 5, AppearanceColors::resolve(OnePalette::card()));
        painter.setPen(AppearanceColors::resolve(i == m_current ? OnePalette::text() : OnePalette::muted()));
        painter.drawText(segment, Qt::AlignCenter, m_options.at(i));
    }
}

void SegmentedControl::mouseReleaseEvent(QMouseEvent* event)
{
    for (int i = 0; i < m_options.size(); ++i) {
        if (segmentRect(i).contains(event->position().toPoint()) && i != m_current) {
            m_current = i;
            update();
            Q_EMIT activated(i);
            return;
        }
    }
}
