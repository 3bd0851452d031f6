#include "ScreenTimeMonitor/Page/ScreenTimeDivider.h"

#include "UI/Appearance.h"
#include "UI/OnePalette.h"

#include <QPainter>

namespace {

Appearance current()
{
    return AppearanceManager::shared().current();
}

} // namespace

ScreenTimeDivider::ScreenTimeDivider(QWidget* parent) : QWidget(parent)
{
    setFixedHeight(1);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    connect(&AppearanceManager::shared(), &AppearanceManager::changed, this, qOverload<>(&QWidget::update));
}

void ScreenTimeDivider::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    QColor color = OnePalette::text().resolve(current());
    // A separator line (about 12 % of the text colour) at 0.4 opacity.
    color.setAlphaF(0.12f * 0.4f);
    painter.fillRect(rect(), color);
}
