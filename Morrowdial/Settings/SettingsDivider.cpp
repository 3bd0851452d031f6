#include "Settings/SettingsDivider.h"

#include "UI/AppearanceColors.h"

#include <QPainter>

SettingsDivider::SettingsDivider(qreal leading, QWidget* parent) : QWidget(parent), m_leading(leading)
{
    setFixedHeight(1);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

void SettingsDivider::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.fillRect(QRectF(m_leading, 0, width() - m_leading, 1), AppearanceColors::resolve(AppearanceColors::primary(), 0.065));
}
